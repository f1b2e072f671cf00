// A minimal HTTP sink for the upload benchmark: takes one request at a time
// on loopback, reads the body in large blocks and throws it away, answers
// 201. It does nothing else, so its own ceiling stays far above the clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t BlockSize = 4 * 1024 * 1024;

// Case-insensitive search for "Content-Length:" in the request head.
long long ContentLength(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : atoll(head.c_str() + at + 17);
}

void Serve(int fd, std::vector<char>& block) {
  std::string head;
  long long bodyBytes = 0;
  for (;;) {
    const ssize_t n = recv(fd, block.data(), block.size(), 0);
    if (n <= 0) return;
    head.append(block.data(), size_t(n));
    const size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      bodyBytes = (long long)(head.size() - end - 4);
      head.resize(end + 2);
      break;
    }
    if (head.size() > 65536) return;
  }
  const long long length = ContentLength(head);
  while (bodyBytes < length) {
    const ssize_t n = recv(fd, block.data(), block.size(), 0);
    if (n <= 0) return;
    bodyBytes += n;
  }
  static const char answer[] = "HTTP/1.0 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)!send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int port = argc > 1 ? atoi(argv[1]) : 0;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0) {
    perror("upload-sink");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  printf("upload-sink port=%d\n", ntohs(addr.sin_port));
  fflush(stdout);
  std::vector<char> block(BlockSize);
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const int size = int(BlockSize);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    Serve(fd, block);
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}
