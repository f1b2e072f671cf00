#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "net/HttpException.h"
#include "net/SslContext.h"
#include "net/TlsFailure.h"

class QIODevice;

enum THttpAuth : quint8 { httpAuthNone, httpAuthBasic, httpAuthNtlm, httpAuthDigest };

// Bits of TSslHttpCli::Options.
enum THttpOption : quint32 {
  httpoNoBasicAuth = 1u << 0,
  httpoNoNTLMAuth = 1u << 1,
  httpoBandwidthControl = 1u << 2,
  httpoEnableContentCoding = 1u << 3,
  httpoUseQuality = 1u << 4,
  httpoNoDigestAuth = 1u << 5,
};

enum THttpRequest : quint8 { httpGET, httpPOST };

// Error codes of the request-done event.
enum THttpError : quint16 {
  httperrNoError = 0,  // the HTTP exchange completed, whatever its status
  httperrBusy = 1,
  httperrAborted = 3,        // Abort, or the application is terminating
  httperrSslHandShake = 7,   // TLS failed, the server's certificate among others
  httperrCustomTimeOut = 8,  // nothing sent or received for Timeout seconds
  httperrSocket = 10,        // name resolution, connection, send or receive failed
  httperrProtocol = 11,      // a scheme other than http and https
  httperrSendStream = 12,    // the body could not be read (or changed) while sent
};

// An HTTP/1.0 client with TLS on libcurl, driven by the Qt event loop
// through the program's one TCurlEngine.
//
// Get and Post are synchronous: they run a nested event loop until the
// request is done, so timers, repaints, input and posted events are handled
// inside them, and a handler running there may call Abort. One request at a
// time: starting another one on a busy client raises EPlendoError. The client
// is never destroyed under its running request: deleteLater waits until the
// request has ended, and a direct delete aborts it first (the call then
// raises "Connection aborted on request" without touching the dead object).
//
// Outcomes: status and reason of the final answer; below HTTP status 404 with
// the client's own reason; an unknown scheme 501. When the call ends with a
// status of 400 or more other than 401 and 407 it raises EHttpException.
// Redirections are followed by the client itself, at most
// LocationChangeMaxCount times, reissuing the same request (a POST sends its
// body again), except from https to anything else, which ends the request
// (404, error httperrProtocol); credentials go to one origin only (see
// CredentialsOrigin).
class TSslHttpCli : public QObject {
  Q_OBJECT
 public:
  explicit TSslHttpCli(QObject* parent = nullptr);
  ~TSslHttpCli() override;

  // Configuration (read when a request starts).
  QString URL;
  QString Accept = "*/*";
  QString ContentTypePost = "application/x-www-form-urlencoded";
  QString Agent;
  QString Username;
  QString Password;
  THttpAuth ServerAuth = httpAuthNone;  // only Basic is offered, sent preemptively
  // The origin (scheme, host and port of an address) that may receive the
  // credentials; empty: that of URL. Requests elsewhere, redirected ones
  // included, go without them; only the same host over https also gets them
  // when the origin is plain http.
  QString CredentialsOrigin;
  bool NoCache = false;
  bool FollowRelocation = true;
  int LocationChangeMaxCount = 5;
  QString RequestVer = "1.0";  // "1.0" or "1.1"
  int Timeout = 30;            // seconds without any byte sent or received; 0 = none
  // Seconds from the start of a request to its end, redirections included,
  // read on the program's Clock(); 0 = none. Ends like Timeout.
  int Deadline = 0;
  // Seconds to connect, TLS handshake included; 0 = the library's default.
  // A TLS handshake that does not finish in time counts as cfNoTls.
  int ConnectTimeout = 0;
  int BandwidthLimit = 10000;  // bytes per second, applied with httpoBandwidthControl
  quint32 Options = 0;
  TSslContext* SslContext = nullptr;
  // The body of a POST: read from its current position to its end, in blocks.
  // Not owned. Must be seekable for a redirection to send it again.
  QIODevice* SendStream = nullptr;
  // Receives the response body at its current position. Not owned; may be null.
  QIODevice* RcvdStream = nullptr;
  // Bytes of the answer RcvdStream may receive; 0 = no limit. A longer
  // answer ends the request (404, error httperrProtocol).
  qint64 MaxAnswerSize = 0;

  // Events. OnSendData reports the body bytes handed to the connection since
  // the previous report. None of them runs inside libcurl.
  std::function<void(TSslHttpCli* sender)> OnSendBegin;
  std::function<void(TSslHttpCli* sender, qint64 length)> OnSendData;
  std::function<void(TSslHttpCli* sender)> OnSendEnd;
  std::function<void(TSslHttpCli* sender, THttpRequest request, int errorCode)> OnRequestDone;
  std::function<void(TSslHttpCli* sender)> OnLocationChange;

  void Get();
  void Post();
  // Ends the running request (404, "Connection aborted on request", error 3)
  // once control is back in its call; on an idle client sets 200 "OK".
  void Abort();

  bool Busy() const { return FRun != nullptr; }
  int StatusCode() const { return FStatusCode; }
  QString ReasonPhrase() const { return FReasonPhrase; }
  // The status line of the last answer, or the failure's reason.
  QString LastResponse() const { return FLastResponse; }
  // The location of the last redirection followed (may carry credentials).
  QString Location() const { return FLocation; }
  int RequestDoneError() const { return FRequestDoneError; }
  // The last request's TLS handshake resumed an earlier session.
  bool TlsSessionResumed() const { return FTlsResumed; }
  // Why the last request got no answer, when the connection or TLS failed.
  TConnectFailure ConnectFailure() const { return FConnectFailure; }

 protected:
  bool event(QEvent* e) override;

 private:
  struct TRun;

  void Run(THttpRequest kind);
  bool StartHop(const QString& url);
  void Pump();
  bool PumpOnce();
  bool Complete(int result);
  void Finish(int status, const QString& reason, int errorCode);
  void ReleaseHandle();
  void DropEasy();
  bool CallHandler(const std::function<void()>& call);
  void OnIdleTimeout();

  static int SslCtxCallback(void* easy, void* sslctx, void* userp);
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* userp);
  static size_t WriteCallback(char* buffer, size_t size, size_t count, void* userp);
  static size_t HeaderCallback(char* buffer, size_t size, size_t count, void* userp);

  std::unique_ptr<TRun> FRun;
  std::shared_ptr<bool> FAlive;
  QTimer FIdleTimer;
  bool FDeleteWhenDone = false;
  int FStatusCode = 0;
  QString FReasonPhrase;
  QString FLastResponse;
  QString FLocation;
  int FRequestDoneError = 0;
  bool FTlsResumed = false;
  TConnectFailure FConnectFailure = cfNone;
};
