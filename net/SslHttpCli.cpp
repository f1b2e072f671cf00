#include "net/SslHttpCli.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIODevice>
#include <QRegularExpression>
#include <QUrl>
#include <cstring>

#include "net/CaStore.h"
#include "net/CurlEngine.h"
#include "net/TlsFailure.h"
#include "platform/Clock.h"

namespace {

// Body blocks of half a megabyte: far fewer calls than the default 64 KiB,
// and on loopback faster than the library's largest (2 MiB), whose blocks
// fall out of the CPU caches between reading the file and sending.
constexpr long UploadBufferSize = 512 * 1024;

// How long the engine keeps a CA store it has read before reading it again.

// "ftp" for "ftp://host/", "http" when the address names no scheme.
QString SchemeOf(const QString& url) {
  static const QRegularExpression scheme("^([A-Za-z][A-Za-z0-9+.-]*)://");
  const QRegularExpressionMatch m = scheme.match(url);
  return m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("http");
}

// Where an address leads: scheme, host and port (the scheme's default when
// none is written).
struct TOrigin {
  QString Scheme;
  QString Host;
  int Port = -1;
};

TOrigin OriginOf(const QString& url) {
  TOrigin o;
  o.Scheme = SchemeOf(url);
  const QString withScheme = url.contains(QLatin1String("://")) ? url : QStringLiteral("http://") + url;
  const QUrl parsed(withScheme, QUrl::TolerantMode);
  o.Host = parsed.host().toLower();
  o.Port = parsed.port(o.Scheme == QLatin1String("https") ? 443 : 80);
  return o;
}

// The credentials go to their own origin only, and to the same host over
// TLS when their origin is plain HTTP (a redirection to the service's https
// address): never to another port in clear, never from TLS down to clear.
bool MayCarryCredentials(const TOrigin& hop, const TOrigin& origin) {
  if (hop.Host.isEmpty() || hop.Host != origin.Host) return false;
  if (hop.Scheme == origin.Scheme) return hop.Port == origin.Port;
  return origin.Scheme == QLatin1String("http") && hop.Scheme == QLatin1String("https");
}

// Addresses are built by plain concatenation; bytes the request line cannot
// carry (controls, spaces, non-ASCII) go percent-encoded.
QByteArray WireUrl(const QString& url) {
  const QByteArray utf8 = url.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    } else {
      out += c;
    }
  }
  return out;
}

QString CurlText(const char* errorBuffer, int result) {
  if (errorBuffer && *errorBuffer) return QString::fromUtf8(errorBuffer);
  return QString::fromUtf8(curl_easy_strerror(CURLcode(result)));
}

}  // namespace

struct TSslHttpCli::TRun : TCurlTransfer {
  explicit TRun(TSslHttpCli* owner) : Owner(owner) {}
  void CurlActivity() override { Owner->Pump(); }
  void CurlDone(CURL* easy, CURLcode result) override {
    if (easy != Easy) return;
    EasyDone = true;
    EasyResult = result;
  }

  TSslHttpCli* Owner;
  THttpRequest Kind = httpGET;
  CURL* Easy = nullptr;
  bool EasyDone = false;
  CURLcode EasyResult = CURLE_OK;
  qint64 StartedMs = 0;  // for the overall deadline
  QString CAFile, CAPath;
  QString StoreFile;  // the CA file of the store: CAFile or the system's bundle
  bool TlsResumed = false;
  qint64 AnswerBytes = 0;  // of the answer kept in RcvdStream
  bool AnswerTooLarge = false;
  curl_slist* Headers = nullptr;
  QEventLoop* Loop = nullptr;
  TOrigin Origin;  // where credentials may go
  QString HopUrl;
  int Hops = 0;
  // The body: where it starts in SendStream and how long it is.
  qint64 BodyStart = 0;
  qint64 BodySize = 0;
  qint64 BodyRead = 0;
  qint64 BodyReported = 0;
  bool SendEnded = false;
  QString BodyError;
  // Bytes seen on the wire, for the inactivity time-out.
  qint64 Received = 0;
  qint64 LastActivity = -1;
  // The answer of the current hop.
  int HopStatus = 0;
  bool HopLocation = false;
  QString HopLocationText;  // as the server wrote it
  int DiscardBody = -1;     // unknown until the first body byte
  bool InPump = false;
  bool PumpAgain = false;
  bool Finished = false;
  int ErrorCode = httperrNoError;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

TSslHttpCli::TSslHttpCli(QObject* parent) : QObject(parent), FAlive(std::make_shared<bool>(true)) {
  FIdleTimer.setSingleShot(true);
  connect(&FIdleTimer, &QTimer::timeout, this, &TSslHttpCli::OnIdleTimeout);
}

TSslHttpCli::~TSslHttpCli() {
  *FAlive = false;
  if (FRun) {
    // Deleted from a handler inside its own request: end the request here;
    // the call it runs in sees the flag and returns without touching us.
    if (FRun->Loop) FRun->Loop->quit();
    ReleaseHandle();
  }
}

bool TSslHttpCli::event(QEvent* e) {
  if (e->type() == QEvent::DeferredDelete && FRun) {
    FDeleteWhenDone = true;  // after the request, see Run
    return true;
  }
  return QObject::event(e);
}

void TSslHttpCli::Get() {
  Run(httpGET);
}

void TSslHttpCli::Post() {
  Run(httpPOST);
}

void TSslHttpCli::Abort() {
  if (!FRun) {
    FStatusCode = 200;
    FReasonPhrase = QStringLiteral("OK");
    FRequestDoneError = httperrNoError;
    return;
  }
  if (!FRun->Finished) Finish(404, QStringLiteral("Connection aborted on request"), httperrAborted);
}

void TSslHttpCli::Run(THttpRequest kind) {
  if (FRun) throw EPlendoError(QStringLiteral("HTTP client is busy with another request"));
  FStatusCode = 0;
  FReasonPhrase.clear();
  FLastResponse.clear();
  FLocation.clear();
  FRequestDoneError = httperrNoError;
  FTlsResumed = false;
  FConnectFailure = cfNone;

  FRun = std::make_unique<TRun>(this);
  FRun->Kind = kind;
  FRun->StartedMs = Clock().NowMs();
  {
    // libcurl ignores SSL_CERT_FILE and SSL_CERT_DIR; the context reads them.
    TSslContext defaults;
    const TSslContext& tls = SslContext ? *SslContext : defaults;
    FRun->CAFile = tls.EffectiveCAFile();
    FRun->CAPath = tls.EffectiveCAPath();
  }
  FRun->Origin = OriginOf(CredentialsOrigin.isEmpty() ? URL : CredentialsOrigin);
  if (kind == httpPOST && SendStream) {
    FRun->BodyStart = SendStream->pos();
    FRun->BodySize = qMax<qint64>(0, SendStream->size() - FRun->BodyStart);
  }

  const std::shared_ptr<bool> alive = FAlive;
  if (StartHop(URL) && !FRun->Finished) {
    QEventLoop loop;
    FRun->Loop = &loop;
    loop.exec();
    if (!*alive) throw EHttpException(404, QStringLiteral("Connection aborted on request"));
    FRun->Loop = nullptr;
  }
  if (!*alive) throw EHttpException(404, QStringLiteral("Connection aborted on request"));
  if (!FRun->Finished) {
    // The event loop was told to end: the application is terminating.
    Finish(404, QStringLiteral("Request aborted"), httperrAborted);
  }
  ReleaseHandle();
  FTlsResumed = FRun->TlsResumed;
  const int errorCode = FRun->ErrorCode;
  FRun.reset();
  FRequestDoneError = errorCode;

  const int status = FStatusCode;
  const QString reason = FReasonPhrase;
  const bool raise = status >= 400 && status != 401 && status != 407;
  if (OnRequestDone) {
    OnRequestDone(this, kind, errorCode);
    if (!*alive) {
      if (raise) throw EHttpException(status, reason);
      return;
    }
  }
  if (FDeleteWhenDone) {
    FDeleteWhenDone = false;
    deleteLater();
  }
  if (raise) throw EHttpException(status, reason);
}

bool TSslHttpCli::StartHop(const QString& url) {
  TRun& run = *FRun;
  const QString scheme = SchemeOf(url);
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    Finish(501, QStringLiteral("Unsupported protocol \"%1\"").arg(scheme), httperrProtocol);
    return false;
  }
  if (run.Kind == httpPOST && SendStream && SendStream->pos() != run.BodyStart &&
      !SendStream->seek(run.BodyStart)) {
    Finish(404, QStringLiteral("The request body cannot be sent again"), httperrSendStream);
    return false;
  }
  run.BodyRead = 0;
  run.BodyReported = 0;
  run.SendEnded = false;
  run.HopStatus = 0;
  run.HopLocation = false;
  run.HopLocationText.clear();
  run.DiscardBody = -1;
  run.ErrorBuffer[0] = 0;
  run.HopUrl = url;

  CURL* easy = curl_easy_init();
  run.Easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, WireUrl(url).constData());
  curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   RequestVer == QLatin1String("1.1") ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0);
  // A fresh connection per request: reused HTTP/1.0 connections that the
  // server had closed made redirected requests fail now and then.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, run.ErrorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TSslHttpCli::HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TSslHttpCli::WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

  // TLS: always verified, TLS 1.2 or newer, the library's default ciphers.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const bool tls13 = SslContext && SslContext->SslVersionMethod == sslTLS_V1_3_CLIENT;
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, tls13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2);
  // The CAs: our file (or the system's bundle) and folders, in the store
  // CaStore keeps for the whole run, put in place by SslCtxCallback. It reads
  // the file only when a certificate is to be checked; libcurl itself would
  // read it for every new TLS context, before the server has said a word.
  run.StoreFile = run.CAFile;
  if (run.StoreFile.isEmpty()) {
    char* bundle = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
    run.StoreFile = QString::fromLocal8Bit(bundle);
  }
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // libcurl would otherwise keep the first store it saw and put it back into
  // every later context, over ours.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // A resumed session skips the certificate check, so sessions are kept per
  // set of trusted CAs: the engine gives each set a share handle of its own.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TSslHttpCli::SslCtxCallback);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, FRun.get());

  if (ConnectTimeout > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(ConnectTimeout));

  if ((Options & httpoBandwidthControl) && BandwidthLimit > 0) {
    curl_easy_setopt(easy, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(BandwidthLimit));
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(BandwidthLimit));
  }

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Accept: " + Accept.toUtf8()).constData());
  if (!Agent.isEmpty()) headers = curl_slist_append(headers, ("User-Agent: " + Agent.toUtf8()).constData());
  if (NoCache) headers = curl_slist_append(headers, "Pragma: no-cache");
  if (ServerAuth == httpAuthBasic && !(Options & httpoNoBasicAuth) && !Username.isEmpty() &&
      !Password.isEmpty() && MayCarryCredentials(OriginOf(url), run.Origin)) {
    const QByteArray token = (Username + QLatin1Char(':') + Password).toUtf8().toBase64();
    headers = curl_slist_append(headers, ("Authorization: Basic " + token).constData());
  }
  headers = curl_slist_append(headers, "Expect:");
  if (run.Kind == httpPOST) {
    headers = curl_slist_append(headers, ("Content-Type: " + ContentTypePost.toUtf8()).constData());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(run.BodySize));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &TSslHttpCli::ReadCallback);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, UploadBufferSize);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  run.Headers = headers;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (Timeout > 0) FIdleTimer.start(Timeout * 1000);
  run.EasyDone = false;
  TCurlEngine::Instance().Add(easy, &run, run.StoreFile + QLatin1Char('\n') + run.CAPath);
  if (run.Kind == httpPOST && OnSendBegin) {
    if (!CallHandler([this] { OnSendBegin(this); })) return false;
  }
  return !FRun->Finished;
}

void TSslHttpCli::ReleaseHandle() {
  FIdleTimer.stop();
  if (FRun) DropEasy();
}

void TSslHttpCli::DropEasy() {
  TRun& run = *FRun;
  if (run.Easy) {
    if (TCurlEngine* engine = TCurlEngine::Existing()) engine->Remove(run.Easy);
    curl_easy_cleanup(run.Easy);
    run.Easy = nullptr;
  }
  curl_slist_free_all(run.Headers);
  run.Headers = nullptr;
}

bool TSslHttpCli::CallHandler(const std::function<void()>& call) {
  const std::shared_ptr<bool> alive = FAlive;
  call();
  return *alive;
}

void TSslHttpCli::Pump() {
  if (!FRun || FRun->Finished) return;
  TRun& run = *FRun;
  curl_off_t sent = 0;
  curl_easy_getinfo(run.Easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  const qint64 activity = qint64(sent) + run.Received;
  if (activity != run.LastActivity) {
    run.LastActivity = activity;
    if (Timeout > 0) FIdleTimer.start(Timeout * 1000);
  }
  // Activity keeps the idle timer off, not the deadline: a server that
  // drips its answer byte by byte still ends here.
  if (Deadline > 0 && Clock().NowMs() - run.StartedMs >= qint64(Deadline) * 1000) {
    Finish(404, QStringLiteral("Request aborted on timeout"), httperrCustomTimeOut);
    return;
  }
  // Handlers may run event loops; a pump that arrives meanwhile is done by
  // the one already running, after the handler has returned.
  if (run.InPump) {
    run.PumpAgain = true;
    return;
  }
  run.InPump = true;
  do {
    run.PumpAgain = false;
    if (!PumpOnce()) return;  // destroyed by a handler
  } while (FRun && !FRun->Finished && FRun->PumpAgain);
  if (FRun) FRun->InPump = false;
}

bool TSslHttpCli::PumpOnce() {
  TRun& run = *FRun;
  if (run.Kind == httpPOST) {
    curl_off_t sent = 0;
    curl_easy_getinfo(run.Easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent > run.BodyReported) {
      const qint64 length = sent - run.BodyReported;
      run.BodyReported = sent;
      if (OnSendData && !CallHandler([this, length] { OnSendData(this, length); })) return false;
      if (run.Finished) return true;
    }
    curl_off_t requestSize = 0;
    curl_easy_getinfo(run.Easy, CURLINFO_REQUEST_SIZE, &requestSize);
    if (!run.SendEnded && requestSize > 0 && run.BodyReported >= run.BodySize) {
      run.SendEnded = true;
      if (OnSendEnd && !CallHandler([this] { OnSendEnd(this); })) return false;
      if (run.Finished) return true;
    }
  }
  if (run.EasyDone) {
    run.EasyDone = false;
    return Complete(run.EasyResult);
  }
  return true;
}

bool TSslHttpCli::Complete(int result) {
  TRun& run = *FRun;
  const std::shared_ptr<bool> alive = FAlive;
  long code = 0;
  curl_easy_getinfo(run.Easy, CURLINFO_RESPONSE_CODE, &code);
  // An early answer (413 or 500 before the body was done) is the answer,
  // even when the server then closed the connection under the rest.
  const bool answered =
      code >= 400 && run.HopStatus == code && (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR);
  if (result == CURLE_OK || answered) {
    char* redirect = nullptr;
    curl_easy_getinfo(run.Easy, CURLINFO_REDIRECT_URL, &redirect);
    if (FollowRelocation && code >= 300 && code < 400 && redirect && run.Hops < LocationChangeMaxCount) {
      ++run.Hops;
      // The location as the server wrote it (handlers look at its exact
      // scheme text); a relative one made absolute. The request goes to
      // curl's normalised form.
      const QString target = QString::fromUtf8(redirect);
      if (SchemeOf(run.HopUrl) == QLatin1String("https") && SchemeOf(target) != QLatin1String("https")) {
        // What left over TLS never continues in clear.
        Finish(404, QStringLiteral("Redirection from https to %1 refused").arg(SchemeOf(target)),
               httperrProtocol);
        return true;
      }
      static const QRegularExpression absolute("^[A-Za-z][A-Za-z0-9+.-]*:");
      FLocation = absolute.match(run.HopLocationText).hasMatch() ? run.HopLocationText : target;
      DropEasy();
      if (OnLocationChange && !CallHandler([this] { OnLocationChange(this); })) return false;
      if (run.Finished) return true;
      StartHop(target);
      return *alive;
    }
    if (run.Kind == httpPOST && !run.SendEnded && run.BodyReported >= run.BodySize) {
      run.SendEnded = true;
      if (OnSendEnd && !CallHandler([this] { OnSendEnd(this); })) return false;
      if (run.Finished) return true;
    }
    FStatusCode = int(code);
    run.ErrorCode = httperrNoError;
    run.Finished = true;
    FIdleTimer.stop();
    if (run.Loop) run.Loop->quit();
    return true;
  }

  const QString detail = CurlText(run.ErrorBuffer, result);
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      Finish(404, QStringLiteral("can't resolve hostname to IP address"), httperrSocket);
      break;
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(run.Easy, CURLINFO_OS_ERRNO, &osError);
      const QString text = osError ? QString::fromLocal8Bit(std::strerror(int(osError))) : detail;
      FConnectFailure = cfRefused;
      Finish(404, QStringLiteral("can't connect: %1 (Error #%2)").arg(text).arg(osError), httperrSocket);
      break;
    }
    case CURLE_OPERATION_TIMEDOUT: {
      // Only ConnectTimeout ends a request here: the connection or its TLS
      // handshake took too long.
      curl_off_t connected = 0, tlsDone = 0;
      curl_easy_getinfo(run.Easy, CURLINFO_CONNECT_TIME_T, &connected);
      curl_easy_getinfo(run.Easy, CURLINFO_APPCONNECT_TIME_T, &tlsDone);
      const bool inHandshake =
          (connected > 0 && tlsDone == 0) || detail.contains(QLatin1String("SSL connection"));
      if (inHandshake && SchemeOf(run.HopUrl) == QLatin1String("https")) {
        // Something took the connection but never answered the TLS greeting.
        FConnectFailure = cfNoTls;
        Finish(404, TlsFailureText(cfNoTls, detail), httperrSslHandShake);
      } else {
        FConnectFailure = connected > 0 ? cfNone : cfRefused;
        Finish(404, QStringLiteral("can't connect: %1").arg(detail), httperrSocket);
      }
      break;
    }
    case CURLE_SSL_CACERT_BADFILE:
      FConnectFailure = cfTlsOther;
      Finish(404, QStringLiteral("the server's certificate could not be verified: %1").arg(detail),
             httperrSslHandShake);
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CONNECT_ERROR: {
      long verifyResult = 0;
      curl_easy_getinfo(run.Easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      FConnectFailure = ClassifyTlsFailure(result, verifyResult, detail);
      const bool certificate = result != CURLE_SSL_CONNECT_ERROR && FConnectFailure == cfTlsOther;
      Finish(404,
             certificate ? QStringLiteral("the server's certificate could not be verified: %1").arg(detail)
                         : TlsFailureText(FConnectFailure, detail),
             httperrSslHandShake);
      break;
    }
    case CURLE_WRITE_ERROR:
      if (run.AnswerTooLarge) {
        Finish(404, QStringLiteral("The server's answer is larger than %1 bytes").arg(MaxAnswerSize),
               httperrProtocol);
      } else {
        Finish(404, QStringLiteral("The answer could not be stored: %1").arg(detail), httperrSocket);
      }
      break;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
      Finish(404, run.BodyError.isEmpty() ? detail : run.BodyError, httperrSendStream);
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      Finish(501, QStringLiteral("Unsupported protocol: %1").arg(detail), httperrProtocol);
      break;
    default:
      Finish(404, QStringLiteral("connection failed: %1").arg(detail), httperrSocket);
      break;
  }
  return true;
}

void TSslHttpCli::Finish(int status, const QString& reason, int errorCode) {
  TRun& run = *FRun;
  run.Finished = true;
  run.ErrorCode = errorCode;
  FStatusCode = status;
  FReasonPhrase = reason;
  FLastResponse = reason;
  FIdleTimer.stop();
  // Nothing more of this request may reach the streams or the handlers.
  // (Never called from inside libcurl: the program's code never runs there.)
  DropEasy();
  if (run.Loop) run.Loop->quit();
}

void TSslHttpCli::OnIdleTimeout() {
  if (FRun && !FRun->Finished)
    Finish(404, QStringLiteral("Request aborted on timeout"), httperrCustomTimeOut);
}

int TSslHttpCli::SslCtxCallback(void*, void* sslctx, void* userp) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  auto* run = static_cast<TRun*>(userp);
  SSL_CTX_set1_cert_store(ctx, CachedCaStore(run->StoreFile, run->CAPath));
  // Notes whether the handshake resumed a session. The context lives for
  // this one connection, which ends before the run does.
  SSL_CTX_set_app_data(ctx, userp);
  SSL_CTX_set_info_callback(ctx, [](const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
    if (auto* run = static_cast<TRun*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))))
      run->TlsResumed = SSL_session_reused(ssl) == 1;
  });
  return CURLE_OK;
}

size_t TSslHttpCli::ReadCallback(char* buffer, size_t size, size_t count, void* userp) {
  auto* self = static_cast<TSslHttpCli*>(userp);
  TRun& run = *self->FRun;
  const qint64 want = qMin<qint64>(qint64(size * count), run.BodySize - run.BodyRead);
  if (want <= 0) return 0;
  const qint64 got = self->SendStream ? self->SendStream->read(buffer, want) : -1;
  if (got <= 0) {
    run.BodyError = got < 0 && self->SendStream && !self->SendStream->errorString().isEmpty()
                        ? self->SendStream->errorString()
                        : QStringLiteral("The request body ended before its announced size");
    return CURL_READFUNC_ABORT;
  }
  run.BodyRead += got;
  return size_t(got);
}

size_t TSslHttpCli::HeaderCallback(char* buffer, size_t size, size_t count, void* userp) {
  auto* self = static_cast<TSslHttpCli*>(userp);
  TRun& run = *self->FRun;
  const size_t length = size * count;
  run.Received += qint64(length);
  const QByteArray line = QByteArray(buffer, qsizetype(length)).trimmed();
  if (line.startsWith("HTTP/")) {
    // "HTTP/1.0 200 OK": a new answer begins.
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    run.HopStatus = line.mid(first + 1, second < 0 ? -1 : second - first - 1).toInt();
    run.HopLocation = false;
    run.HopLocationText.clear();
    self->FStatusCode = run.HopStatus;
    self->FReasonPhrase = second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1));
    self->FLastResponse = QString::fromLatin1(line);
  } else if (line.size() > 9 && qstrnicmp(line.constData(), "location:", 9) == 0) {
    run.HopLocation = true;
    run.HopLocationText = QString::fromUtf8(line.mid(9).trimmed());
  }
  return length;
}

size_t TSslHttpCli::WriteCallback(char* buffer, size_t size, size_t count, void* userp) {
  auto* self = static_cast<TSslHttpCli*>(userp);
  TRun& run = *self->FRun;
  const size_t length = size * count;
  run.Received += qint64(length);
  if (run.DiscardBody < 0) {
    // The body of a redirection that will be followed is not the answer.
    run.DiscardBody = self->FollowRelocation && run.HopStatus >= 300 && run.HopStatus < 400 &&
                      run.HopLocation && run.Hops < self->LocationChangeMaxCount;
  }
  if (run.DiscardBody || !self->RcvdStream) return length;
  run.AnswerBytes += qint64(length);
  if (self->MaxAnswerSize > 0 && run.AnswerBytes > self->MaxAnswerSize) {
    run.AnswerTooLarge = true;
    return 0;  // ends the transfer; nothing more is kept
  }
  return self->RcvdStream->write(buffer, qint64(length)) == qint64(length) ? length : 0;
}
