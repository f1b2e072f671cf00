// corvana-devserver: a real HTTP and HTTPS server on loopback that behaves
// like one Corvana account (and the maker's build list), with switchable
// faults and a request log for tests, benchmarks and the demo.
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Connection.h"
#include "Options.h"
#include "Service.h"
#include "State.h"
#include "Stopping.h"
#include "TestCa.h"

namespace {

// Creates each prefix of dir in turn, as mkdir -p does, and judges success at the end by dir being
// a directory. For "a/b" the prefixes are "a" then "a/b"; searching from pos + 1 skips a leading
// slash, so "/x" gives just "/x".
bool MakeDirs(const std::string& dir) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// With port 0 the library picks a free port and returns it; the caller treats a result of 0 or
// below as failure.
int Bind(TLoopbackServer& server, int port) {
  if (port == 0) return server.bind_to_any_port("127.0.0.1");
  return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  bool help = false;
  std::string message;
  if (!ParseOptions(argc, argv, options, help, message)) {
    std::fprintf(stderr, "corvana-devserver: %s\n", message.c_str());
    return 2;
  }
  if (help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }

  // Signals are taken by sigwait in this thread only; every server thread
  // inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, a client closing mid-write gives a write error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Bad start-up controls are refused before anything is made.
  TServerState probe(TOptions{});
  for (const auto& [name, body] : options.Controls) {
    bool known = true;
    std::string error = probe.Control(name, body, known);
    if (!error.empty()) {
      std::fprintf(stderr, "corvana-devserver: --control %s: %s\n", name.c_str(), error.c_str());
      return 2;
    }
  }

  // What the server made up itself it also takes away at the end (an upload
  // folder only when nothing was stored in it).
  bool ownUploadDir = false, ownCaFile = false;
  if (!options.Discard) {
    if (options.UploadDir.empty()) {
      ownUploadDir = true;
      // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's name.
      std::string pattern = TempDir() + "/corvana-uploads-XXXXXX";
      if (!::mkdtemp(pattern.data())) {
        std::perror("corvana-devserver: cannot create an upload folder");
        return 1;
      }
      options.UploadDir = pattern;
    } else if (!MakeDirs(options.UploadDir)) {
      std::fprintf(stderr, "corvana-devserver: cannot create the upload folder %s\n",
                   options.UploadDir.c_str());
      return 1;
    }
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tlsOwner(nullptr, SSL_CTX_free);
  SSL_CTX* tls = nullptr;
  if (options.TlsPort >= 0) {
    if (options.CaOut.empty()) {
      // The process id keeps the CA files of servers running side by side apart.
      options.CaOut = TempDir() + "/corvana-devserver-ca-" + std::to_string(getpid()) + ".pem";
      ownCaFile = true;
    }
    std::string error;
    tls = MakeTestTlsContext(options.CaOut, error);
    // Owning the context from here frees it on every later early return.
    tlsOwner.reset(tls);
    if (!tls) {
      std::fprintf(stderr, "corvana-devserver: %s\n", error.c_str());
      return 1;
    }
  }

  TServerState state(options);
  for (const auto& [name, body] : options.Controls) {
    bool known = true;
    state.Control(name, body, known);
  }
  TService service(state, options);

  // Both servers use this factory, each getting its own pool of 32 worker threads.
  auto pool = [] { return new httplib::ThreadPool(32); };
  TLoopbackServer http;
  http.new_task_queue = pool;
  std::unique_ptr<TLoopbackServer> https;
  service.Install(http, false);
  int httpPort = Bind(http, options.HttpPort);
  if (httpPort <= 0) {
    std::fprintf(stderr, "corvana-devserver: cannot listen on 127.0.0.1:%d\n", options.HttpPort);
    return 1;
  }
  int tlsPort = -1;
  if (tls) {
    https = std::make_unique<TLoopbackServer>(tls);
    https->new_task_queue = pool;
    service.Install(*https, true);
    tlsPort = Bind(*https, options.TlsPort);
    if (tlsPort <= 0) {
      std::fprintf(stderr, "corvana-devserver: cannot listen on 127.0.0.1:%d\n", options.TlsPort);
      return 1;
    }
  }
  // Ports are reported only after binding, so a request for port 0 yields the chosen port.
  service.SetPorts(httpPort, tlsPort);

  // This first line tells a launcher the real ports and CA path, with https -1 when TLS is off.
  // Flushing makes it readable through a pipe at once.
  std::printf("corvana-devserver http=%d https=%d ca=%s\n", httpPort, tlsPort,
              tls ? options.CaOut.c_str() : "");
  std::printf("uploads=%s\n", options.Discard ? "" : options.UploadDir.c_str());
  std::fflush(stdout);

  // Each server listens on its own thread, which leaves this thread free for sigwait.
  std::thread httpThread([&] { http.listen_after_bind(); });
  std::thread httpsThread;
  if (https) httpsThread = std::thread([&] { https->listen_after_bind(); });

  int signal = 0;
  sigwait(&stopSignals, &signal);
  // The stop flag is raised first so stalls and keep-alive waits in handler threads end and stop()
  // can return.
  RequestStop();
  http.stop();
  if (https) https->stop();
  httpThread.join();
  if (httpsThread.joinable()) httpsThread.join();
  // The HTTPS server is destroyed before the TLS context it was built on is freed.
  https.reset();
  tlsOwner.reset();
  if (ownCaFile) ::unlink(options.CaOut.c_str());
  if (ownUploadDir) ::rmdir(options.UploadDir.c_str());  // fails, as meant, when not empty
  if (!options.Quiet) std::fprintf(stderr, "corvana-devserver: stopped on signal %d\n", signal);
  return 0;
}
