#include "upload/Post.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QIODevice>
#include <cerrno>
#include <cstring>

#include "platform/Errors.h"
#include "platform/FileNames.h"

// The request body as a stream: head, the file's bytes read from disk as the
// connection asks for them, tail. Seekable, so a redirection can send it again.
class TPostBody : public QIODevice {
 public:
  TPostBody(QByteArray head, QFile& file, QString fileName, qint64 fileSize, QByteArray tail)
      : FHead(std::move(head)),
        FFile(file),
        FFileName(std::move(fileName)),
        FFileSize(fileSize),
        FTail(std::move(tail)) {}

  bool isSequential() const override { return false; }
  qint64 size() const override { return FHead.size() + FFileSize + FTail.size(); }

  bool seek(qint64 pos) override {
    if (pos < 0 || pos > size()) return false;
    QIODevice::seek(pos);
    const qint64 inFile = qBound<qint64>(0, pos - FHead.size(), FFileSize);
    return FFile.seek(inFile);
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 done = 0;
    qint64 at = pos();
    while (done < maxSize && at < size()) {
      qint64 n = 0;
      if (at < FHead.size()) {
        n = qMin(maxSize - done, FHead.size() - at);
        memcpy(data + done, FHead.constData() + at, size_t(n));
      } else if (at < FHead.size() + FFileSize) {
        const qint64 fileLeft = FHead.size() + FFileSize - at;
        n = FFile.read(data + done, qMin(maxSize - done, fileLeft));
        if (n <= 0) return Changed();                                      // shorter than it was
        if (n == fileLeft && FFile.size() != FFileSize) return Changed();  // it grew
      } else {
        const qint64 inTail = at - FHead.size() - FFileSize;
        n = qMin(maxSize - done, FTail.size() - inTail);
        memcpy(data + done, FTail.constData() + inTail, size_t(n));
      }
      done += n;
      at += n;
    }
    return done;
  }

  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  qint64 Changed() {
    setErrorString(QStringLiteral("The file \"%1\" changed while it was sent").arg(FFileName));
    return -1;
  }

  QByteArray FHead;
  QFile& FFile;
  QString FFileName;
  qint64 FFileSize;
  QByteArray FTail;
};

namespace {

// The file to send, opened without blocking (a FIFO put in its place after
// the scheduler looked would wait for a writer for ever) and taken only when
// what was opened is a regular file.
std::unique_ptr<QFile> OpenRegularFile(const QString& fileName) {
  const auto refuse = [&](int error) {
    throw EPlendoError(QStringLiteral("Cannot open file \"%1\". %2")
                           .arg(fileName, QString::fromLocal8Bit(std::strerror(error))));
  };
  const int fd = ::open(EncodeFileName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) refuse(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    refuse(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) refuse(EISDIR);
    throw EPlendoError(QStringLiteral("Cannot open file \"%1\". It is not a regular file").arg(fileName));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    refuse(EBADF);
  }
  return file;
}

}  // namespace

QByteArray PostHead(const QString& fileName) {
  // '"', CR and LF can be part of a file name here and would end the
  // parameter or the header line: they go percent-encoded. Everything else
  // goes as the file name's own bytes.
  QByteArray path = EncodeFileName(fileName);
  path.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
  return QByteArray("--") + PostBoundary + "\r\n" +
         "Content-Disposition: form-data; name=\"file\"; filename=\"" + path + "\"\r\n" +
         "Content-Type: application/octet-stream\r\n" + "\r\n";
}

QByteArray PostTail() {
  return QByteArray("\r\n--") + PostBoundary + "--\r\n";
}

TPost::TPost() = default;

TPost::~TPost() {
  if (FClient && !FDone) {
    try {
      FClient->Abort();
    } catch (...) {
    }
  }
  // The client first: it may still hold the body while it ends its request.
  FClient.reset();
  FBody.reset();
  FFile.reset();
}

void TPost::PrepareClient(TSslContext* context, const TUploadTarget& target) {
  FClient = std::make_unique<TSslHttpCli>();
  TSslHttpCli& client = *FClient;
  client.SslContext = context;
  client.BandwidthLimit = 0;
  client.Accept = QStringLiteral("application/xml");
  client.ContentTypePost = QStringLiteral("text/xml; charset=\"utf-8\"");
  client.ServerAuth = httpAuthBasic;
  client.Username = target.User;
  client.Password = target.Password;
  client.NoCache = false;
  client.Agent = target.Agent;
  client.FollowRelocation = true;
  client.OnRequestDone = [this](TSslHttpCli* sender, THttpRequest request, int errorCode) {
    HandleRequestDone(sender, request, errorCode);
  };
  client.Options = 0;
  FUrl = target.Url;
}

void TPost::HandleRequestDone(TSslHttpCli* sender, THttpRequest, int errorCode) {
  FDoneText = sender->LastResponse();
  FDoneCode = errorCode;
  FDone = true;
}

void TPost::Execute() {
  FDone = false;
  TSslHttpCli& client = *FClient;
  client.URL = FUrl;
  client.ContentTypePost = QStringLiteral("multipart/form-data; boundary=") + PostBoundary;

  // Opened before anything goes on the network; read unbuffered, straight
  // into the connection's buffer.
  auto file = OpenRegularFile(FFileName);
  const qint64 fileSize = file->size();
  // Read once, front to back: let the kernel read ahead generously.
  ::posix_fadvise(file->handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  FBody.reset();
  FFile = std::move(file);  // the old body (if any) went first: it refers to the old file
  FBody = std::make_unique<TPostBody>(PostHead(FFileName), *FFile, FFileName, fileSize, PostTail());
  FBody->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  FBodySize = FBody->size();

  client.SendStream = FBody.get();
  client.RcvdStream = nullptr;
  client.Post();
  FDone = true;
}

void TPost::Abort() {
  if (FClient) FClient->Abort();
  FDone = true;
}
