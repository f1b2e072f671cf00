#pragma once
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "upload/UploadStatus.h"

struct TAccountSettings;
class TfrxXMLDocument;
class TServiceRequests;
class TVersionCheck;

// What the account part of the header shows after a refresh.
struct THeaderContent {
  bool Connected = false;
  // LabAccountName: the account address, or "no connection to server".
  QString AccountCaption;
  bool AccountUnderlined = false;
  // The font colour of the branded look on screen, which the account name
  // keeps on every later refresh; absent while the standard look is shown.
  std::optional<QColor> BrandFontColor;
  // LabUserName; absent when the refresh did not ask for the user (keep it).
  std::optional<QString> UserCaption;
  // Failure only: labSpace wraps its text and shows this line.
  std::optional<QString> ErrorLine;
};

// The header's look: the account's branding, or (not Branded) the program's
// own, whose colours and logo the window knows.
struct THeaderLook {
  bool Branded = false;
  // Branded only: font of LabAccountName, LabUserName, labSpace and Preferences.
  QColor FontColor;
  // Branded only: PanelTop gradient.
  QColor StartColor;
  QColor EndColor;
  // Branded only: ImageLogo.
  QImage Logo;
};

// The main window as the sign-in sees it. The window implements it; tests
// stand in for it.
class TAccountView {
 public:
  virtual ~TAccountView() = default;
  virtual void Repaint() = 0;
  // NewVersionAvailable := true and the tray item TBUpdate shown for good.
  virtual void SetNewVersionAvailable() = 0;
  virtual void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) = 0;
  virtual void HideBalloon() = 0;
  virtual void SetCaption(const QString& caption) = 0;
  virtual void ShowHeader(const THeaderContent& header) = 0;
  // Applies a look: PanelTop hidden while it changes; label fonts, logo,
  // gradient and the frame repainted. A branded look shows PanelTop again,
  // the standard look leaves it hidden.
  virtual void ShowLook(const THeaderLook& look) = 0;
  // Posts WM_SHOW_TOP_PANEL.
  virtual void PostShowTopPanel() = 0;
  virtual void UpdateStatusText() = 0;
  // The preferences flow with the login dialog.
  virtual void PreferencesClick() = 0;
  // Posts the next start of the queue.
  virtual void PostStartNextUpload() = 0;
};

// Sign-in, account information and branding of the one account of a run.
class TAccount {
 public:
  TAccount(TAccountSettings& settings, TServiceRequests& requests, TVersionCheck& versionCheck,
           TAccountView* view);
  ~TAccount();

  // Asks the service for the account information (and the user information
  // when withUser). Loads them into the documents when they are given and
  // the sign-in succeeded. Failures become a dialog, SignInErrorText,
  // Connected false and a call of OnNotConnected (whoever owns the queue
  // marks its waiting entries).
  // A sign-in asked for while another sign-in or refresh waits for the
  // network is refused: false, and nothing changes.
  bool SignIn(TfrxXMLDocument* userInfo, TfrxXMLDocument* accountInfo, bool withUser);
  // A sign-in shown in the header. Asked for while a sign-in or refresh
  // waits for the network, it runs once that one has ended.
  void RefreshAccount(bool withUser);
  void ResetBranding(bool force);
  // The account's web site when connected, else the preferences flow.
  void LabAccountNameClick();
  // True while a sign-in or refresh runs (it may be waiting for the network).
  bool Busy() const { return FBusy; }
  // The login dialog's test: a sign-in with these entries in place of the
  // account's (restored afterwards, whatever happens). Refused while busy.
  bool TryCredentials(const QString& url, const QString& user, const QString& password);

  // Called after every sign-in that ended not connected.
  std::function<void()> OnNotConnected;

  bool Connected = false;
  QString SignInErrorText;
  int SignInCount = 0;
  qint64 FreeSpace = 0;
  QString FreeSpaceText;
  bool BrandingApplied = false;
  bool LogoLoaded = false;
  QColor BrandFontColor;
  QColor BrandTopColor;
  QColor BrandBottomColor;
  QString LogoPath;

 private:
  void EndBusy();
  bool SignInNow(TfrxXMLDocument* userInfo, TfrxXMLDocument* accountInfo, bool withUser);
  void RefreshNow(bool withUser);
  void ApplyBranding(TfrxXMLDocument& accountInfo);
  QImage DownloadLogo();

  TAccountSettings& FSettings;
  TServiceRequests& FRequests;
  TVersionCheck& FVersionCheck;
  TAccountView* FView;
  QColor FShownFontColor;             // font colour of the branded look on screen
  std::optional<QString> FSchemeUrl;  // the address ServiceScheme was found for
  bool FLogoFailed = false;           // the logo failed since the last sign-in afresh
  bool FBusy = false;
  std::optional<bool> FPendingRefresh;  // withUser of a refresh asked for while busy
  bool FRefreshPosted = false;
  QObject FContext;  // owns the posted refresh, so it dies with the account
};

// Texts of the sign-in.
extern const char* const NoConnectionCaption;  // "no connection to server"
extern const char* const InvalidLoginText;     // "user/password invalid"
extern const char* const NotConnectedText;     // "not connected"
