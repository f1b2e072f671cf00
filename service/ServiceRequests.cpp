#include "service/ServiceRequests.h"

#include <QUrl>

#include "net/SslHttpCli.h"
#include "service/AccountSettings.h"

QString AgentText(const QString& programVersion) {
  return QStringLiteral("Plendo!(") + programVersion + QStringLiteral(") pc");
}

TServiceRequests::TServiceRequests(TSslContext* sslContext, const TAccountSettings& account, QObject* parent)
    : QObject(parent), FSslContext(sslContext), FAccount(account) {}

TServiceRequests::~TServiceRequests() {
  DestroyServiceClient();
}

TSslHttpCli* TServiceRequests::PrepareServiceClient() {
  DestroyServiceClient();
  auto* client = new TSslHttpCli(this);
  client->SslContext = FSslContext;
  // Both callbacks capture this; the client is a child of this object, so it cannot outlive it.
  client->OnLocationChange = [this](TSslHttpCli* sender) { OnServiceLocationChange(sender); };
  client->OnRequestDone = [this](TSslHttpCli* sender, THttpRequest, int errorCode) {
    // Only an answered https request whose URL starts at the account origin counts, so answers
    // from other hosts never prove TLS for the account.
    if (errorCode == httperrNoError && ServiceScheme == QLatin1String("https://") &&
        sender->URL.startsWith(ServiceScheme + FAccount.Url))
      FTlsAnswered = true;
  };
  client->Accept = QStringLiteral("application/xml");
  client->ServerAuth = httpAuthBasic;
  client->Username = FAccount.User;
  client->Password = FAccount.Password;
  // Credentials are tied to this origin, fixed when the client is made; a later scheme change
  // needs a new client.
  client->CredentialsOrigin = ServiceScheme + FAccount.Url;
  client->NoCache = true;
  client->Agent = AgentText(ProgramVersion);
  client->FollowRelocation = true;
  client->Deadline = ServiceDeadlineSeconds;
  client->MaxAnswerSize = MaxXmlAnswerSize;
  // A short connect timeout applies only while https is unproven for the account.
  if (ServiceScheme == QLatin1String("https://") && !FTlsAnswered) client->ConnectTimeout = TlsProbeSeconds;
  FClient = client;
  return client;
}

void TServiceRequests::DestroyServiceClient() {
  if (!FClient) return;
  TSslHttpCli* client = FClient;
  // FClient is cleared before deleting, and as a QPointer it also becomes null if the client is
  // destroyed elsewhere.
  FClient = nullptr;
  if (client->Busy()) {
    // Its request is still running further down the stack: the client goes
    // once that request has ended.
    client->deleteLater();
  } else {
    delete client;
  }
}

void TServiceRequests::ResetScheme() {
  ServiceScheme = QStringLiteral("https://");
  FTlsAnswered = false;
}

bool TServiceRequests::FallBackToHttp(const TSslHttpCli& client) {
  // Once https has answered, failures never lower the scheme.
  if (ServiceScheme != QLatin1String("https://") || FTlsAnswered) return false;
  if (client.ConnectFailure() != cfRefused && client.ConnectFailure() != cfNoTls) return false;
  ServiceScheme = QStringLiteral("http://");
  return true;
}

void TServiceRequests::OnServiceLocationChange(TSslHttpCli* sender) {
  // Only ever up to TLS: the client refuses a redirection from https down,
  // and one to "http:" elsewhere (the build list's) must not lower the
  // account's scheme.
  if (sender->Location().startsWith(QLatin1String("https:"))) {
    ServiceScheme = QStringLiteral("https://");
    FTlsAnswered = true;  // the service itself sent us there
  }
}

QString TServiceRequests::AccountInfoUrl() const {
  return ServiceScheme + FAccount.Url + AccountInfoPath;
}

QString TServiceRequests::UserInfoUrl() const {
  return ServiceScheme + FAccount.Url + UserInfoPath;
}

QString TServiceRequests::LogoUrl(const QString& logoPath) const {
  return ServiceScheme + FAccount.Url + logoPath;
}

QString TServiceRequests::UploadUrl() const {
  return ServiceScheme + FAccount.Url + AssetsPath;
}

TUploadTarget TServiceRequests::UploadTarget() const {
  return {UploadUrl(), FAccount.User, FAccount.Password, AgentText(ProgramVersion)};
}
