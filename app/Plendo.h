#pragma once
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "service/AccountSettings.h"
#include "service/SignIn.h"
#include "service/VersionCheck.h"
#include "ui/NCForm.h"
#include "upload/FileIntake.h"
#include "upload/Scheduler.h"
#include "upload/UploadQueue.h"
#include "upload/UploadStatus.h"

class QAction;
class QLabel;
class QMenu;
class TEzRgnBtn;
class TGradientPanel;
class TiXCustomTree;
class TPicturePanel;
class TTrayIcon;
class TServiceRequests;
class TSslContext;
class TfrmLoginDlg;
class TDialogProvider;

// The three deferred requests of the main window: posted events, handled once
// the current handler has returned (also inside a nested event loop).
inline constexpr QEvent::Type WM_START_NEXT_UPLOAD = QEvent::Type(0x800A);
inline constexpr QEvent::Type WM_EDIT_ACCOUNT = QEvent::Type(0x800B);
inline constexpr QEvent::Type WM_SHOW_TOP_PANEL = QEvent::Type(0x800C);

// The main window: composes the upload queue, the scheduler, the account
// logic, the list view and the look, and applies what they compute to its
// controls. Lives in the tray; closing only hides it.
class TfrmPlendo : public TNCForm,
                   public TSchedulerHost,
                   public TIntakeHost,
                   public TAccountView,
                   public TVersionHost {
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

  // --- Design ------------------------------------------------------------------
  QWidget* PanelatTop = nullptr;
  TGradientPanel* PanelTop = nullptr;
  QWidget* PanelDomain = nullptr;
  QLabel* LabAccountName = nullptr;
  QLabel* LabUserName = nullptr;
  QLabel* labSpace = nullptr;
  QLabel* Preferences = nullptr;  // a TLinkLabel
  QWidget* PrefPanel = nullptr;
  QLabel* ImageLogo = nullptr;
  QWidget* PanelMain = nullptr;
  TPicturePanel* BottomPanel = nullptr;
  TEzRgnBtn* btnAddfile = nullptr;
  TEzRgnBtn* btnStopAll = nullptr;
  TEzRgnBtn* btnRestartall = nullptr;
  QLabel* LabAddfile = nullptr;
  QLabel* LabStopall = nullptr;
  QLabel* LabRestartAll = nullptr;
  TTrayIcon* TrayIcon = nullptr;
  QMenu* TBXPopupMenu = nullptr;
  QAction* TBUpdate = nullptr;
  QAction* btnShow = nullptr;
  QAction* btnHide = nullptr;
  QAction* TBGotoAccount = nullptr;
  QAction* TBAbout = nullptr;
  QAction* TBTerms = nullptr;
  QAction* btnExit = nullptr;
  QImage StdLogo;
  QList<QImage> TrayPictures;

  // --- What the window composes ----------------------------------------------
  TUploadQueue Queue;
  TiXCustomTree* UploadList = nullptr;
  TAccountSettings AccountSettings;
  std::unique_ptr<TSslContext> SslContext;
  std::unique_ptr<TServiceRequests> Requests;
  std::unique_ptr<TVersionCheck> VersionCheck;
  std::unique_ptr<TAccount> Account;
  std::unique_ptr<TScheduler> Scheduler;
  std::unique_ptr<TFileIntake> Intake;

  // --- State -------------------------------------------------------------------
  bool ShowOnNextStart = false;
  bool NewVersionAvailable = false;
  bool LoginDialogOpen = false;
  bool SetupDone = false;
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
  void UpdateBottomButtons() override;
  void PlaceBottomButtons() override;

  // --- TAccountView / TSchedulerHost / TIntakeHost -----------------------------
  void PreferencesClick() override;
  void Repaint() override;
  void SetNewVersionAvailable() override;
  void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) override;
  void HideBalloon() override;
  void SetCaption(const QString& caption) override;
  void ShowHeader(const THeaderContent& header) override;
  void ShowLook(const THeaderLook& look) override;
  void PostShowTopPanel() override;
  void UpdateStatusText() override;
  void PostStartNextUpload() override;
  void RefreshAccount(bool withUser) override;
  void SaveFileList() override;
  void PrepareUpload(TPost& post) override;
  void ProgressTick(int animationOffset) override;
  void RefreshHover() override;
  bool WindowVisible() const override;
  int TrayImage() const override { return FTrayImage; }
  void SetTrayImage(int image) override;
  QString TrayHint() const override { return FTrayHint; }
  void SetTrayHint(const QString& hint) override;
  void ApplyStatus(const TUploadStatus& status) override;
  void ApplyBottomButtons(const TBottomButtons& buttons) override;
  bool Connected() const override;
  void StartNextUpload() override;
  void ShowEntry(int index) override;
  void SetExitRequested() override { ExitRequested = true; }
  void PostClose() override;

  // The whole settings file, as at exit.
  void SaveSettingsNow();
  // Writes the pending list now if a change is still waiting to be written.
  void FlushFileList();
  // How often the pending list was written in this run (tests compare it).
  int FileListWrites() const { return FFileListWrites; }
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
  void BuildDesign();
  void BuildTray();
  void LayoutPanels();
  void ShowWindow();
  void HideToTray();
  bool FormCloseQuery();
  // Ends the program once every nested loop has returned to the main one.
  void QuitWhenUnwound();
  // Cancels the login dialog and any other modal window.
  void EndModalLoops();
  // Copies the account's outcome into the scheduler's flags.
  void SyncAccountState();
  QString ServiceScheme() const;
  template <typename F>
  void Guarded(F&& handler);

  int FTrayImage = 0;
  QString FTrayHint;
  bool FStartVisible = true;
  bool FMainLoopStarted = false;
  bool FQuitting = false;
  bool FForcedUnwind = false;
  QElapsedTimer FQuitClock;
  std::unique_ptr<TDialogProvider> FEndingDialogs;
  TDialogProvider* FDialogsBeforeEnding = nullptr;
  // Entries added to the queue by the last write of the pending list, and a
  // coalesced write of removals.
  quint64 FWrittenAdded = 0;
  bool FFileListDirty = false;
  QTimer* FFileListTimer = nullptr;
  QElapsedTimer FLastFileListWrite;
  int FFileListWrites = 0;
};
