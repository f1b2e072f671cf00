#pragma once
#include <QString>
#include <memory>

#include "net/SslHttpCli.h"

class QFile;
class TPostBody;

// Where and as whom an upload goes: the full address of the assets endpoint,
// the account's credentials and the program's user agent. Built by the
// service layer, which knows the account and the current scheme.
struct TUploadTarget {
  QString Url;
  QString User;
  QString Password;
  QString Agent;
};

// One upload attempt of one file: a multipart/form-data POST of the file to
// the account's /api/assets. The body (head, the file read from disk in
// blocks, tail) is streamed, never held in memory whole.
//
// Use: create, PrepareClient, SetFileName, bind the client's send events,
// Execute (raises EHttpException for failed exchanges and EPlendoError when
// the file cannot be opened or is not a regular file), destroy. Abort may be
// called at any time.
class TPost {
 public:
  TPost();
  ~TPost();
  TPost(const TPost&) = delete;
  TPost& operator=(const TPost&) = delete;

  // Creates and configures Client for the target.
  void PrepareClient(TSslContext* context, const TUploadTarget& target);
  void SetFileName(const QString& fileName) { FFileName = fileName; }
  const QString& FileName() const { return FFileName; }

  // Opens the file (raising before any network activity when it cannot be
  // read) and sends it; returns when the request is done. A file whose size
  // changes while it is sent abandons the request with an error.
  void Execute();
  void Abort();
  void HandleRequestDone(TSslHttpCli* sender, THttpRequest request, int errorCode);

  TSslHttpCli* Client() const { return FClient.get(); }
  bool Done() const { return FDone; }
  const QString& DoneText() const { return FDoneText; }
  int DoneCode() const { return FDoneCode; }
  qint64 BodySize() const { return FBodySize; }

 private:
  std::unique_ptr<TSslHttpCli> FClient;
  bool FDone = false;
  QString FFileName;
  QString FDoneText;
  int FDoneCode = 0;
  qint64 FBodySize = 0;
  QString FUrl;
  std::unique_ptr<QFile> FFile;
  std::unique_ptr<TPostBody> FBody;
};

// The multipart envelope around the file.
inline constexpr char PostBoundary[] = "0xKhTmLbOuNdArY";
// "--boundary" CRLF, the part's headers naming fileName, and the blank line.
QByteArray PostHead(const QString& fileName);
// CRLF "--boundary--" CRLF.
QByteArray PostTail();
