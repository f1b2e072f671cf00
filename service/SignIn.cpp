#include "service/SignIn.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QTimer>

#include "net/HttpException.h"
#include "net/SslHttpCli.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "service/AccountInfo.h"
#include "service/AccountSettings.h"
#include "service/Branding.h"
#include "service/ServiceRequests.h"
#include "service/VersionCheck.h"
#include "xml/frxXML.h"

const char* const NoConnectionCaption = "no connection to server";
const char* const InvalidLoginText = "user/password invalid";
const char* const NotConnectedText = "not connected";

namespace {
const int RetryPauseMs = 50;
const int SignInAttempts = 2;

// GETs url into stream, which is emptied first so that an earlier answer
// (say, a failed attempt's error page) never lies in front of this one.
int ServiceGet(TSslHttpCli* client, const QString& url, QBuffer& stream) {
  stream.buffer().clear();
  stream.seek(0);
  client->URL = url;
  client->RcvdStream = &stream;
  client->Get();
  return client->StatusCode();
}

bool EmptyAccount(const TAccountSettings& settings) {
  return settings.User.trimmed().isEmpty() || settings.Password.isEmpty() || settings.Url.trimmed().isEmpty();
}

qint64 ParseFreeSpace(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok) throw EPlendoError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}
}  // namespace

TAccount::TAccount(TAccountSettings& settings, TServiceRequests& requests, TVersionCheck& versionCheck,
                   TAccountView* view)
    : FSettings(settings), FRequests(requests), FVersionCheck(versionCheck), FView(view) {}

TAccount::~TAccount() = default;

bool TAccount::SignIn(TfrxXMLDocument* userInfo, TfrxXMLDocument* accountInfo, bool withUser) {
  // The service client of the running sign-in must outlive its request.
  if (FBusy) return false;
  FBusy = true;
  auto idle = qScopeGuard([this] { EndBusy(); });
  return SignInNow(userInfo, accountInfo, withUser);
}

bool TAccount::TryCredentials(const QString& url, const QString& user, const QString& password) {
  const TAccountSettings kept = FSettings;
  auto restore = qScopeGuard([&] {
    FSettings.Url = kept.Url;
    FSettings.User = kept.User;
    FSettings.Password = kept.Password;
  });
  FSettings.Url = url;
  FSettings.User = user;
  FSettings.Password = password;
  return SignIn(nullptr, nullptr, false);
}

void TAccount::RefreshAccount(bool withUser) {
  if (FBusy) {
    FPendingRefresh = FPendingRefresh.value_or(false) || withUser;
    return;
  }
  FBusy = true;
  auto idle = qScopeGuard([this] { EndBusy(); });
  RefreshNow(withUser);
}

void TAccount::EndBusy() {
  FBusy = false;
  if (!FPendingRefresh || FRefreshPosted) return;
  // Run it from the event loop, once the handler that started the busy
  // operation has finished (the login dialog restores the settings first).
  FRefreshPosted = true;
  QTimer::singleShot(0, &FContext, [this] {
    FRefreshPosted = false;
    if (!FPendingRefresh) return;
    const bool withUser = *FPendingRefresh;
    FPendingRefresh.reset();
    RefreshAccount(withUser);
  });
}

bool TAccount::SignInNow(TfrxXMLDocument* userInfo, TfrxXMLDocument* accountInfo, bool withUser) {
  if (FView) FView->Repaint();
  // A new account address is tried over TLS first, whatever the last one spoke.
  if (FSettings.Url != FSchemeUrl) {
    FSchemeUrl = FSettings.Url;
    FRequests.ResetScheme();
    FLogoFailed = false;
  }
  bool hideBalloon = true;

  ++SignInCount;
  if ((SignInCount % 500 == 0) == Connected && !FVersionCheck.CheckVersion()) {
    if (FView) {
      FView->SetNewVersionAvailable();
      FView->ShowBalloon(BalloonTitle, QStringLiteral("New program version available."), bkInformation,
                         BalloonTimeoutMs);
    }
    hideBalloon = false;
  }

  Connected = false;
  SignInErrorText.clear();
  bool success = false;
  QBuffer accountStream, userStream;
  accountStream.open(QIODevice::ReadWrite);
  userStream.open(QIODevice::ReadWrite);
  auto release = qScopeGuard([this] { FRequests.DestroyServiceClient(); });

  for (int attempts = 0; attempts < SignInAttempts;) {
    TSslHttpCli* client = FRequests.PrepareServiceClient();
    if (EmptyAccount(FSettings)) break;
    try {
      if (ServiceGet(client, FRequests.AccountInfoUrl(), accountStream) == 401) {
        throw EHttpException(401, client->ReasonPhrase());
      }
      if (withUser) ServiceGet(FRequests.PrepareServiceClient(), FRequests.UserInfoUrl(), userStream);
      success = true;
      break;
    } catch (const EHttpException& e) {
      if (e.StatusCode() == 401) {
        ShowErrorDlg(QStringLiteral("Login unsuccessful"),
                     QStringLiteral("Make sure you don't have the caps lock key enabled."));
        SignInErrorText = InvalidLoginText;
        break;
      }
      // The client whose request failed (the user request has its own).
      const TSslHttpCli* failed = FRequests.ServiceClient();
      if (e.StatusCode() == 404 && failed && FRequests.FallBackToHttp(*failed)) continue;
      if (e.StatusCode() == 404) {
        // The dialog is the same; the error line says what went wrong with TLS.
        const int error = failed ? failed->RequestDoneError() : httperrNoError;
        if (error == httperrSslHandShake || error == httperrProtocol) SignInErrorText = e.Message();
        ShowErrorDlg(QStringLiteral("Connection error"),
                     QStringLiteral("Service not found! Please verify your Account URL"));
        break;
      }
      SignInErrorText = e.Message();
      if (++attempts < SignInAttempts) Clock().Sleep(RetryPauseMs);
    }
  }

  if (success && accountInfo) {
    if (hideBalloon && FView) FView->HideBalloon();
    if (withUser && userInfo && !userStream.buffer().isEmpty()) userInfo->ParseStream(userStream.buffer());
    accountInfo->ParseStream(accountStream.buffer());
  }
  Connected = success;

  if (!Connected && OnNotConnected) OnNotConnected();
  return Connected;
}

void TAccount::RefreshNow(bool withUser) {
  // Start-up and the preferences flow sign in afresh: a failed logo gets
  // another try then.
  if (withUser) FLogoFailed = false;
  TfrxXMLDocument account, user;
  THeaderContent header;
  if (!SignInNow(&user, &account, withUser)) {
    header.AccountCaption = NoConnectionCaption;
    header.UserCaption = QString();
    header.ErrorLine = SignInErrorText;
    ResetBranding(false);
    if (FView) {
      FView->ShowHeader(header);
      FView->PostShowTopPanel();
      FView->UpdateStatusText();
    }
    return;
  }

  header.Connected = true;
  header.AccountUnderlined = true;
  if (withUser) {
    TfrxXMLItem& root = user.Root();
    header.UserCaption =
        UserCaption(root.ChildByName("first-name").TextValue(), root.ChildByName("last-name").TextValue());
  }
  const QString space = account.Root().ChildByName("stats").Attribute("available_space");
  if (!space.isEmpty()) {
    FreeSpace = ParseFreeSpace(space);
    FreeSpaceText = FreeSpaceCaption(FreeSpace);
  }
  try {
    ApplyBranding(account);
  } catch (const std::exception&) {
    // Only the branding ends; the next refresh tries again.
  }
  header.AccountCaption = FSettings.Url;
  // A branded header keeps the font colour of its labels on every later
  // refresh; the standard colour would vanish on a light gradient.
  if (LogoLoaded) header.BrandFontColor = FShownFontColor;
  if (FView) {
    FView->ShowHeader(header);
    FView->UpdateStatusText();
  }
}

void TAccount::ApplyBranding(TfrxXMLDocument& accountInfo) {
  TfrxXMLItem& branding = accountInfo.Root().ChildByName("branding_info");
  if (FView) FView->SetCaption(TitleCaption(branding.ChildByName("title").TextValue()));
  BrandFontColor = HexToColor(branding.ChildByName("font_color").TextValue().mid(1));
  BrandTopColor = HexToColor(branding.ChildByName("top_color").TextValue().mid(1));
  BrandBottomColor = HexToColor(branding.ChildByName("bottom_color").TextValue().mid(1));
  const QString logoPath = branding.ChildByName("logo").TextValue();
  if (logoPath != LogoPath) FLogoFailed = false;  // another picture: worth a try
  LogoPath = logoPath;
  if (LogoLoaded || FLogoFailed) return;

  THeaderLook look;
  look.Branded = true;
  // One failed logo is not fetched again after every upload: only once the
  // account has been signed in afresh (or names another picture).
  FLogoFailed = true;
  look.Logo = DownloadLogo();
  FLogoFailed = false;
  look.FontColor = BrandFontColor;
  look.StartColor = BrandTopColor;
  look.EndColor = BrandBottomColor;
  if (FView) {
    FView->ShowLook(look);
    FView->PostShowTopPanel();
  }
  FShownFontColor = BrandFontColor;
  LogoLoaded = true;
  BrandingApplied = true;
}

QImage TAccount::DownloadLogo() {
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  auto release = qScopeGuard([this] { FRequests.DestroyServiceClient(); });
  TSslHttpCli* client = FRequests.PrepareServiceClient();
  client->MaxAnswerSize = MaxLogoAnswerSize;
  ServiceGet(client, FRequests.LogoUrl(LogoPath), stream);
  return DecodeLogo(stream.buffer());
}

void TAccount::ResetBranding(bool force) {
  FLogoFailed = false;
  if (!BrandingApplied && !force) return;
  LogoLoaded = false;
  if (!FView) return;
  FView->SetCaption(QStringLiteral("Plendo!"));
  FView->ShowLook(THeaderLook{});
}

void TAccount::LabAccountNameClick() {
  if (Connected) {
    OpenWithShell(FRequests.ServiceScheme + FSettings.Url);
    return;
  }
  if (FView) FView->PreferencesClick();
  if (Connected && FView) FView->PostStartNextUpload();
}
