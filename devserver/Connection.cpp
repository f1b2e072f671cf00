/*
 * Wraps one accepted socket, plain or TLS, in a buffered stream and serves HTTP requests on it.
 * process_and_close_socket makes the socket non-blocking, runs the TLS handshake or turns away a
 * TLS greeting on the plain port, then loops: WaitForHead gathers one request head into the shared
 * buffer, and process_request reads it back through read(). Every wait polls in slices of at most
 * 100 ms, so StopRequested ends it promptly. GCurrent exposes the stream being served to code
 * running inside a request, and Drop and Close end the connection by reset or by half-close.
 */
#include "Connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "Stopping.h"

namespace {

// Per thread, so each serving thread sees only its own connection; it is null outside the request
// loop of process_and_close_socket.
thread_local TConnStream* GCurrent = nullptr;

constexpr size_t kBufferSize = 256 * 1024;
constexpr size_t kMaxHead = 64 * 1024;
constexpr int kSliceMs = 100;

// Other address families leave ip empty and port unchanged.
void AddressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TConnStream* CurrentConnection() {
  return GCurrent;
}

TConnStream::TConnStream(int fd, SSL* ssl) : FFd(fd), FSsl(ssl), FBuf(kBufferSize) {}

// Polls in slices until the deadline, so 250 ms becomes polls of 100, 100 and 50 ms. Any returned
// event counts as ready, error flags included. Returns false on stop, on timeout or on a poll
// error other than EINTR.
bool TConnStream::WaitFor(short events, int timeoutMs) const {
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    if (StopRequested()) return false;
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{FFd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Returns bytes read, 0 at end of stream (kept in FEof so later calls return 0 at once), and -1 on
// error, on timeout or after Drop. Each wait gets a fresh timeoutMs, so a slow trickle never runs
// out of time.
ssize_t TConnStream::Receive(char* dst, size_t size, int timeoutMs) {
  if (FDropped || FEof) return FEof ? 0 : -1;
  for (;;) {
    if (FSsl) {
      ERR_clear_error();
      // SSL_read takes an int length, so the request is capped at 1 GiB.
      int n = SSL_read(FSsl, dst, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (n > 0) return n;
      int err = SSL_get_error(FSsl, n);
      if (err == SSL_ERROR_ZERO_RETURN) return FEof = true, 0;
      if (err == SSL_ERROR_WANT_READ) {
        if (!WaitFor(POLLIN, timeoutMs)) return -1;
        continue;
      }
      if (err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(POLLOUT, timeoutMs)) return -1;
        continue;
      }
      // A peer that closes without close_notify: end of stream for our purposes.
      if (err == SSL_ERROR_SYSCALL && n == 0) return FEof = true, 0;
      return -1;
    }
    ssize_t n = ::recv(FFd, dst, size, 0);
    if (n > 0) return n;
    if (n == 0) return FEof = true, 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!WaitFor(POLLIN, timeoutMs)) return -1;
  }
}

// Bytes already in FBuf or already decrypted inside OpenSSL are invisible to poll, so they count
// as readable before the socket is polled.
bool TConnStream::is_readable() const {
  if (FPos < FLen) return true;
  if (FSsl && SSL_pending(FSsl) > 0) return true;
  return WaitFor(POLLIN, FIdleTimeoutMs);
}

bool TConnStream::is_writable() const {
  if (FDropped) return false;
  pollfd p{FFd, POLLOUT, 0};
  return ::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// Buffered bytes are served first, and only as many as are there, even when size asks for more.
ssize_t TConnStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (FPos < FLen) {
    size_t n = std::min(size, FLen - FPos);
    std::memcpy(ptr, FBuf.data() + FPos, n);
    FPos += n;
    return static_cast<ssize_t>(n);
  }
  // Large reads skip the buffer; small ones (httplib reads the head a byte at
  // a time) are served from it.
  if (size >= 16 * 1024) return Receive(ptr, size, FIdleTimeoutMs);
  ssize_t n = Receive(FBuf.data(), FBuf.size(), FIdleTimeoutMs);
  if (n <= 0) return n;
  FPos = 0;
  FLen = static_cast<size_t>(n);
  // Recurses only once, because FPos < FLen now holds.
  return read(ptr, size);
}

// Loops until every byte is sent and returns size. Any failure returns -1, even after part of the
// data went out.
ssize_t TConnStream::write(const char* ptr, size_t size) {
  if (FDropped) return -1;
  size_t done = 0;
  while (done < size) {
    if (FSsl) {
      ERR_clear_error();
      int n = SSL_write(FSsl, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      int err = SSL_get_error(FSsl, n);
      if (err == SSL_ERROR_WANT_WRITE && WaitFor(POLLOUT, FIdleTimeoutMs)) continue;
      // A TLS write may need incoming data first.
      if (err == SSL_ERROR_WANT_READ && WaitFor(POLLIN, FIdleTimeoutMs)) continue;
      return -1;
    }
    ssize_t n = ::send(FFd, ptr + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT, FIdleTimeoutMs)) continue;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

// If getpeername fails, ip and port are left as the caller passed them.
void TConnStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(FFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressOf(addr, ip, port);
}

void TConnStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressOf(addr, ip, port);
}

// Moves the unread bytes to the front of FBuf, keeping any pipelined data. It then receives until
// a head terminator appears. The head stays in FBuf, so the following read() calls return it again
// from position 0.
bool TConnStream::WaitForHead(int idleMs) {
  FHead.clear();
  Extra = TJsonObject();
  if (FPos > 0) {
    std::memmove(FBuf.data(), FBuf.data() + FPos, FLen - FPos);
    FLen -= FPos;
    FPos = 0;
  }
  for (;;) {
    std::string_view have(FBuf.data(), FLen);
    // Blank lines before a request line are allowed and skipped by httplib too.
    size_t end = have.find("\r\n\r\n");
    size_t endLf = have.find("\n\n");
    if (end != std::string_view::npos || endLf != std::string_view::npos) {
      size_t stop = end != std::string_view::npos ? end + 4 : endLf + 2;
      // The earlier terminator wins: with a bare "\n\n" at 5 and "\r\n\r\n" at 20, stop is 7, not
      // 24.
      if (endLf != std::string_view::npos && endLf + 2 < stop) stop = endLf + 2;
      FHead.assign(FBuf.data(), stop);
      return true;
    }
    if (FLen >= kMaxHead) {
      // Too long a head: let httplib see it and answer the error itself.
      FHead.assign(FBuf.data(), FLen);
      return true;
    }
    // FBuf (256 KiB) is larger than kMaxHead, so FLen never exceeds 64 KiB. Only the first wait
    // uses idleMs; later waits use FIdleTimeoutMs.
    ssize_t n = Receive(FBuf.data() + FLen, std::min(FBuf.size(), kMaxHead) - FLen, idleMs);
    if (n <= 0) {
      // End of stream or a timeout after some bytes still hands those bytes on as the head.
      if (FLen > 0) {
        FHead.assign(FBuf.data(), FLen);
        return true;
      }
      return false;
    }
    FLen += static_cast<size_t>(n);
    idleMs = FIdleTimeoutMs;
  }
}

// Runs only once. Afterwards Receive and write return -1 and is_writable returns false.
void TConnStream::Drop() {
  if (FDropped) return;
  FDropped = true;
  // Zero linger turns the close into a reset, like a server that died mid-body.
  linger l{1, 0};
  ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::shutdown(FFd, SHUT_RDWR);
}

// Sends the TLS close_notify, then half-closes the write side. Both are skipped after Drop, which
// has already shut the socket down. The caller closes the descriptor.
void TConnStream::Close() {
  if (FSsl && !FDropped) {
    ERR_clear_error();
    SSL_shutdown(FSsl);
  }
  if (!FDropped) ::shutdown(FFd, SHUT_WR);
}

// FShrunk records success, so RestoreReceiveBuffer acts only after a shrink took effect.
void TConnStream::ShrinkReceiveBuffer(int bytes) {
  FShrunk = ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

void TConnStream::RestoreReceiveBuffer() {
  if (!FShrunk) return;
  int bytes = 4 << 20;  // the kernel caps it at its own maximum
  ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  FShrunk = false;
}

namespace {

// Retries SSL_accept on the non-blocking socket under one 10 s deadline for the whole handshake.
bool Handshake(int fd, SSL* ssl) {
  long long deadline = NowMs() + 10000;
  for (;;) {
    ERR_clear_error();
    int r = SSL_accept(ssl);
    if (r == 1) return true;
    int err = SSL_get_error(ssl, r);
    short events;
    if (err == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (err == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else
      return false;
    for (;;) {
      if (StopRequested() || NowMs() > deadline) return false;
      pollfd p{fd, events, 0};
      int n = ::poll(&p, 1, kSliceMs);
      if (n > 0) break;
      if (n < 0 && errno != EINTR) return false;
    }
  }
}

// A TLS greeting on the plain port gets the answer a plain HTTP server gives
// it at once (clients read it as "no TLS here"), instead of waiting for a
// request head that never comes.
bool RefusedTlsGreeting(int fd) {
  long long deadline = NowMs() + 30000;
  while (!StopRequested() && NowMs() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, kSliceMs);
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket. On any byte other than 0x16, or when no byte arrives
    // within 30 s, the caller goes on to read the request as plain HTTP.
    if (::recv(fd, &first, 1, MSG_PEEK) != 1 || first != 0x16) return false;
    static const char answer[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    (void)!::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
    return true;
  }
  return false;
}

// "HTTP/1.0" requests (and anything without a version) get one request per
// connection and an answer with "Connection: close".
bool IsHttp10(const std::string& head) {
  // "\r\nPOST /a HTTP/1.1" gives the line "POST /a HTTP/1.1", whose last word is HTTP/1.1, so the
  // result is false. "GET /" ends in "/", and an empty head has no line at all; both give true.
  size_t start = head.find_first_not_of("\r\n");
  if (start == std::string::npos) return true;
  size_t eol = head.find('\n', start);
  std::string line = head.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t sp = line.rfind(' ');
  return sp == std::string::npos || line.substr(sp + 1) != "HTTP/1.1";
}

}  // namespace

bool TLoopbackServer::process_and_close_socket(socket_t sock) {
  // Non-blocking, so every wait below goes through poll with stop checks.
  int flags = ::fcntl(sock, F_GETFL, 0);
  ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  SSL* ssl = nullptr;
  bool ok = true;
  if (FTls) {
    ssl = SSL_new(FTls);
    ok = ssl && SSL_set_fd(ssl, sock) == 1 && Handshake(sock, ssl);
  } else if (RefusedTlsGreeting(sock)) {
    ok = false;
  }
  if (ok) {
    TConnStream strm(sock, ssl);
    // Set before the hook runs and cleared only after Close, so the hook and every request see
    // this stream.
    GCurrent = &strm;
    if (FHook) FHook(strm);
    // At most 1000 requests per connection. The first head may take 30 s to arrive, each later one
    // 5 s.
    for (int served = 0; served < 1000 && !StopRequested(); ++served) {
      if (!strm.WaitForHead(served == 0 ? 30000 : 5000)) break;
      // A pending stop forces closeAfter as well, so the current request is the last one on this
      // connection.
      bool closeAfter = IsHttp10(strm.Head()) || StopRequested();
      bool connectionClosed = false;
      bool processed = process_request(strm, closeAfter, connectionClosed, nullptr);
      if (!processed || connectionClosed || closeAfter || strm.Dropped() || strm.CloseAfterAnswer) break;
    }
    strm.Close();
    GCurrent = nullptr;
  }
  // The SSL object is freed before the descriptor it uses is closed.
  if (ssl) SSL_free(ssl);
  ::close(sock);
  return ok;
}
