#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include "net/SslHttpCli.h"
#include "platform/ProgramVersion.h"
#include "upload/Post.h"

struct TAccountSettings;

// Paths on the account's host.
inline constexpr char AccountInfoPath[] = "/api/account.xml";
inline constexpr char UserInfoPath[] = "/api/user";
inline constexpr char AssetsPath[] = "/api/assets";

// The maker's web site and the pages the program opens.
inline constexpr char MakerSiteUrl[] = "http://www.plendo.example";
inline constexpr char BuildListPath[] = "/tools/plendo/windows/build.xml";
inline constexpr char BuildListUrl[] = "http://www.plendo.example/tools/plendo/windows/build.xml";
inline constexpr char DownloadPageUrl[] = "http://www.plendo.example/download";
inline constexpr char TermsPageUrl[] = "http://www.plendo.example/terms";
inline constexpr char BlogPageUrl[] = "http://www.plendo.example/blog";
inline constexpr char TwitterPageUrl[] = "https://twitter.com/plendo";
// The service's own pages.
inline constexpr char SignUpPageUrl[] = "https://www.corvana.example/pricing";
inline constexpr char StatusPageUrl[] = "https://status.corvana.example";
inline constexpr char SampleAccountAddress[] = "yourcompany.corvana.example";

// Seconds a service request may take in all, however steadily its answer
// trickles in (uploads have the scheduler's watchdog instead).
inline constexpr int ServiceDeadlineSeconds = 120;

// The largest answers kept: the XML documents, and the account's logo.
inline constexpr qint64 MaxXmlAnswerSize = 4 * 1024 * 1024;
inline constexpr qint64 MaxLogoAnswerSize = 8 * 1024 * 1024;

// Seconds the first TLS handshake with an account may take: a server that
// takes the connection but never answers the greeting speaks no TLS there.
inline constexpr int TlsProbeSeconds = 10;

// The user agent every request of the program sends.
QString AgentText(const QString& programVersion);

// The service requests of one run: the scheme that redirections switch, the
// program version the user agent names, and the one service client.
//
// A handler that runs while a request waits may prepare another request:
// the client still in use is then not destroyed but released once its
// request has ended, so keep the pointer PrepareServiceClient returned for
// the whole request instead of asking again.
class TServiceRequests : public QObject {
  Q_OBJECT
 public:
  TServiceRequests(TSslContext* sslContext, const TAccountSettings& account, QObject* parent = nullptr);
  ~TServiceRequests() override;

  // "https://" or "http://". Every account starts on TLS (ResetScheme);
  // FallBackToHttp and OnServiceLocationChange change it.
  QString ServiceScheme = QStringLiteral("https://");
  // Set by the version check; the user agent names it.
  QString ProgramVersion = QStringLiteral(PLENDO_VERSION_TEXT);

  // Destroys the previous service client (or lets it end its request first)
  // and creates a configured one. Credentials go to the account's origin
  // only (ServiceScheme + the account address): the build list on the
  // maker's site never receives them.
  TSslHttpCli* PrepareServiceClient();
  void DestroyServiceClient();

  // "https://" again, not yet known to answer: for a new account address.
  void ResetScheme();
  // After a request to the account failed: while https has never answered
  // for this account and the host cannot be reached over TLS at all
  // (nobody listens on the port, or no TLS is spoken there), switches to
  // "http://" and returns true. Certificate failures never fall back.
  bool FallBackToHttp(const TSslHttpCli& client);
  TSslHttpCli* ServiceClient() const { return FClient; }

  // Bound to every service client: a location beginning with "https:"
  // (exactly so) switches to "https://"; nothing switches back to "http://".
  void OnServiceLocationChange(TSslHttpCli* sender);

  // The service addresses: plain concatenation, nothing inserted or escaped.
  QString AccountInfoUrl() const;
  QString UserInfoUrl() const;
  QString LogoUrl(const QString& logoPath) const;
  QString UploadUrl() const;
  // Everything an upload needs to reach the account: UploadUrl, the
  // credentials and the user agent of every request.
  TUploadTarget UploadTarget() const;

 private:
  TSslContext* FSslContext;
  const TAccountSettings& FAccount;
  QPointer<TSslHttpCli> FClient;
  bool FTlsAnswered = false;  // an https request to the account got an answer
};
