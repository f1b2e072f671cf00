#include "upload/Post.h"

#include <fcntl.h>

#include <QFile>
#include <QIODevice>

#include "platform/Clock.h"
#include "platform/ProgramVersion.h"
#include "service/AccountSettings.h"
#include "service/ServiceRequests.h"
#include "upload/TransferAccounting.h"

// The request body as a stream: head, the file's bytes read from disk as the
// connection asks for them, tail. Seekable, so a redirection can send it again.
class TPostBody : public QIODevice {
 public:
  TPostBody(QByteArray head, QFile& file, qint64 fileSize, QByteArray tail)
      : FHead(std::move(head)), FFile(file), FFileSize(fileSize), FTail(std::move(tail)) {}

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
    setErrorString(QStringLiteral("The file \"%1\" changed while it was sent").arg(FFile.fileName()));
    return -1;
  }

  QByteArray FHead;
  QFile& FFile;
  qint64 FFileSize;
  QByteArray FTail;
};

QByteArray PostHead(const QString& fileName) {
  // '"', CR and LF can be part of a file name here and would end the
  // parameter or the header line: they go percent-encoded.
  QByteArray path = fileName.toUtf8();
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

void TPost::PrepareClient(TSslContext* context, const TAccountSettings& account,
                          const QString& serviceScheme) {
  FClient = std::make_unique<TSslHttpCli>();
  TSslHttpCli& client = *FClient;
  client.SslContext = context;
  client.BandwidthLimit = 0;
  client.Accept = QStringLiteral("application/xml");
  client.ContentTypePost = QStringLiteral("text/xml; charset=\"utf-8\"");
  client.ServerAuth = httpAuthBasic;
  client.Username = account.User;
  client.Password = account.Password;
  client.NoCache = false;
  client.Agent = QStringLiteral("Plendo!(" PLENDO_VERSION_TEXT ") pc");
  client.FollowRelocation = true;
  client.OnRequestDone = [this](TSslHttpCli* sender, THttpRequest request, int errorCode) {
    HandleRequestDone(sender, request, errorCode);
  };
  client.Options = 0;
  FUrl = serviceScheme + account.Url + AssetsPath;
}

void TPost::HandleRequestDone(TSslHttpCli* sender, THttpRequest, int errorCode) {
  FDoneText = sender->LastResponse();
  FDoneCode = errorCode;
  FDone = true;
}

void TPost::Execute() {
  FDone = false;
  TTransferAccounting& transfer = TransferAccounting();
  transfer.TransferStart = Clock().NowMs();
  transfer.TransferredBytes = 0;

  TSslHttpCli& client = *FClient;
  client.URL = FUrl;
  client.ContentTypePost = QStringLiteral("multipart/form-data; boundary=") + PostBoundary;

  // Opened before anything goes on the network; read unbuffered, straight
  // into the connection's buffer.
  auto file = std::make_unique<QFile>(FFileName);
  if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw EPlendoError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file->errorString()));
  const qint64 fileSize = file->size();
  // Read once, front to back: let the kernel read ahead generously.
  ::posix_fadvise(file->handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  FBody.reset();
  FFile = std::move(file);  // the old body (if any) went first: it refers to the old file
  FBody = std::make_unique<TPostBody>(PostHead(FFileName), *FFile, fileSize, PostTail());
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
