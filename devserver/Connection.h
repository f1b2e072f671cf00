#pragma once
#include <httplib.h>
#include <openssl/ssl.h>

#include <functional>
#include <string>
#include <vector>

#include "Json.h"

// One accepted connection, plain or TLS. It is the stream cpp-httplib parses
// requests from, and it keeps the raw request head so the request log can show
// the headers byte for byte and in the order they came (httplib's header map
// sorts them). Upload handlers read the body straight from it.
class TConnStream : public httplib::Stream {
 public:
  TConnStream(int fd, SSL* ssl);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return FFd; }

  // Waits until a whole request head is buffered; false when the peer closed,
  // went quiet for idleMs, or a stop was requested.
  bool WaitForHead(int idleMs);
  const std::string& Head() const { return FHead; }
  bool Tls() const { return FSsl != nullptr; }

  // Ends the connection at once, unread data and all (the peer sees a reset).
  void Drop();
  bool Dropped() const { return FDropped; }
  void Close();

  // Fewer bytes in the socket's receive buffer, so a stalled read stalls the
  // sender soon instead of after megabytes of kernel buffering.
  void ShrinkReceiveBuffer(int bytes);
  // Gives a shrunk buffer room again once the stall is over (a 4 KiB window
  // costs a delayed ACK per few KiB).
  void RestoreReceiveBuffer();

  static void SetIdleTimeoutMs(int ms) { FIdleTimeoutMs = ms; }

  // What the handlers add to the request log record of the current request;
  // emptied when the next request head arrives.
  TJsonObject Extra;
  // The handler could not read the body to its end: no further request on it.
  bool CloseAfterAnswer = false;
  // The handler wants the connection reset instead of answered, after the
  // request has been logged.
  bool DropAfterLog = false;

 private:
  int FFd;
  SSL* FSsl;
  std::vector<char> FBuf;
  size_t FPos = 0, FLen = 0;
  std::string FHead;
  bool FDropped = false;
  bool FEof = false;
  bool FShrunk = false;
  static inline int FIdleTimeoutMs = 120000;

  // Reads more bytes into dst; >0 bytes, 0 end of stream, -1 error/timeout.
  ssize_t Receive(char* dst, size_t size, int timeoutMs);
  bool WaitFor(short events, int timeoutMs) const;
};

// The connection being served by this thread (set for the lifetime of one
// connection by TLoopbackServer), so handlers can reach the raw stream.
TConnStream* CurrentConnection();

// cpp-httplib server whose connections are served by TConnStream. With an
// SSL_CTX the port speaks TLS.
class TLoopbackServer : public httplib::Server {
 public:
  explicit TLoopbackServer(SSL_CTX* tls = nullptr) : FTls(tls) {}
  bool IsTls() const { return FTls != nullptr; }
  // Called for every new connection before its first request is read.
  void SetConnectionHook(std::function<void(TConnStream&)> hook) { FHook = std::move(hook); }

 private:
  SSL_CTX* FTls;
  std::function<void(TConnStream&)> FHook;
  bool process_and_close_socket(socket_t sock) override;
};
