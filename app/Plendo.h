#pragma once
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "session/PlendoSession.h"
#include "ui/NCForm.h"
#include "upload/UploadStatus.h"

class QAction;
class QLabel;
class QMenu;
class TEzRgnBtn;
class TGradientPanel;
class TiXCustomTree;
class TPicturePanel;
class TTrayIcon;
class TfrmLoginDlg;
class TDialogProvider;

// The deferred request of the main window: a posted event, handled once the
// current handler has returned (also inside a nested event loop).
inline constexpr QEvent::Type WM_SHOW_TOP_PANEL = QEvent::Type(0x800C);

// The main window: a view of the session. It builds the controls, forwards
// the user's actions to the session and applies what the session announces
// (header, look, status line, tray, bottom buttons, balloons). Lives in the
// tray; closing only hides it.
class TfrmPlendo : public TNCForm {
  Q_OBJECT
 public:
  explicit TfrmPlendo(QWidget* parent = nullptr);
  ~TfrmPlendo() override;

  // Start-up: FormCreate, then the window is shown unless the settings keep
  // it in the tray. An error during set-up is shown and the window stays with
  // the steps done so far.
  void Start();
  void FormCreate();

  // The process-wide look and the themed message dialogs (none when headless:
  // messages then go to standard error and questions are answered No).
  static void SelectTheme();
  static void InstallDialogs();
  static void RemoveDialogs();

  // The end of the session (a signal or the desktop's session manager):
  // ExitRequested, the upload in flight stopped, the settings saved, status 0.
  void SessionEnding();
  // The session manager asks to save: the session may end soon.
  void SessionQuery();

  void PostMessage(QEvent::Type message);

  // --- The program it shows -------------------------------------------------------
  TPlendoSession Session;

  // --- State -------------------------------------------------------------------
  bool ShowOnNextStart = false;
  bool ExitRequested = false;
  QPointer<TfrmLoginDlg> LoginDlg;
  // Ends the program once the window has closed for good; tests replace it.
  std::function<void()> OnQuit;

  // --- Handlers ------------------------------------------------------------------
  void btnExitClick();
  void btnHideClick();
  void btnShowClick();
  void FormDblClick();
  void TrayIconBalloonHintClick();
  void TBGotoAccountClick();
  void TBTermsClick();
  void TBAboutClick();
  void TBUpdateClick();
  void LabAccountNameClick();
  void btnAddfileClick();
  void WMDropFiles(const QStringList& paths);
  // Files and folders from the command line or handed over by a second start:
  // the window is shown and raised as by "Open Plendo!", then the paths are
  // queued exactly like a drop. With no paths it only shows the window.
  void QueuePathsAndShow(const QStringList& paths);
  void PreferencesClick();
  void PlaceBottomButtons();

  // --- What the session announces, applied to the controls --------------------------
  void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs);
  void HideBalloon();
  void ShowHeader(const THeaderContent& header);
  void ShowLook(const THeaderLook& look);
  void ApplyStatus(const TUploadStatus& status);
  void ApplyBottomButtons(const TBottomButtons& buttons);
  void ApplyTrayImage(int image);
  bool WindowVisible() const;

  // The whole settings file, as at exit.
  void SaveSettingsNow();
  bool HasTray() const;
  // The window has closed for good; the program ends once the stack unwinds.
  bool Quitting() const { return FQuitting; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void Activated() override;
  void Deactivated() override;

 private:
  // --- Controls (each named after its member, so tests find it in the object tree) ---
  TGradientPanel* PanelTop = nullptr;
  QLabel* LabUserName = nullptr;
  QLabel* Preferences = nullptr;  // a TLinkLabel
  TPicturePanel* BottomPanel = nullptr;
  TEzRgnBtn* btnAddfile = nullptr;
  TEzRgnBtn* btnStopAll = nullptr;
  TEzRgnBtn* btnRestartall = nullptr;
  TTrayIcon* TrayIcon = nullptr;
  QMenu* TBXPopupMenu = nullptr;
  QAction* TBUpdate = nullptr;
  QAction* TBAbout = nullptr;

  TiXCustomTree* UploadList = nullptr;
  qreal FListPictureRatio = 0;

  void NameControls();
  void BuildDesign();
  // Hands the list its row pictures drawn for the window's pixel density.
  void SetListPictures();
  void BuildTray();
  void LayoutPanels();
  void ShowWindow();
  void HideToTray();
  bool FormCloseQuery();
  // Ends the program once every nested loop has returned to the main one.
  void QuitWhenUnwound();
  // Cancels the login dialog and any other modal window.
  void EndModalLoops();
  // Connects the session's announcements to the controls.
  void ShowSession();
  // The login dialog over the window, filled with current; the accepted entries.
  std::optional<TAccountSettings> AskLogin(const TAccountSettings& current);
  template <typename F>
  void Guarded(F&& handler);

  // --- Design ----------------------------------------------------------------------
  QWidget* PanelatTop = nullptr;
  QWidget* PanelDomain = nullptr;
  QLabel* LabAccountName = nullptr;
  QLabel* labSpace = nullptr;
  // The free-space text last measured, in its font, and its width.
  QString FSpaceText;
  QFont FSpaceFont;
  int FSpaceTextWidth = 0;
  QWidget* PrefPanel = nullptr;
  QLabel* ImageLogo = nullptr;
  QWidget* PanelMain = nullptr;
  QLabel* LabAddfile = nullptr;
  QLabel* LabStopall = nullptr;
  QLabel* LabRestartAll = nullptr;
  QAction* btnShow = nullptr;
  QAction* btnHide = nullptr;
  QAction* TBGotoAccount = nullptr;
  QAction* TBTerms = nullptr;
  QAction* btnExit = nullptr;
  QImage StdLogo;
  QList<QImage> TrayPictures;

  bool FStartVisible = true;
  bool FMainLoopStarted = false;
  bool FQuitting = false;
  bool FForcedUnwind = false;
  QElapsedTimer FQuitClock;
  std::unique_ptr<TDialogProvider> FEndingDialogs;
  TDialogProvider* FDialogsBeforeEnding = nullptr;
};
