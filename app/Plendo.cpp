#include "app/Plendo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSessionManager>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <clocale>
#include <cstdio>

#include "app/PlendoApplication.h"
#include "app/PlendoLayout.h"
#include "app/PlendoLook.h"
#include "app/TrayIcon.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "platform/Shell.h"
#include "service/ServiceRequests.h"
#include "settings/SettingsFile.h"
#include "ui/AboutDlg.h"
#include "ui/EzRgnBtn.h"
#include "ui/GradientPanel.h"
#include "ui/LinkLabel.h"
#include "ui/LoginDlg.h"
#include "ui/Pictures.h"
#include "ui/TBXAthenTheme.h"
#include "ui/UiDialogProvider.h"
#include "ui/ixCustomTree.h"

namespace {

using namespace PlendoLook;

QFont LabelFont(int pixelSize, bool bold = false, bool underline = false) {
  QFont font = Pictures::UiFont(pixelSize, bold);
  font.setUnderline(underline);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, const QFont& font, const QColor& color) {
  auto* label = new QLabel(caption, parent);
  label->setFont(font);
  SetTextColor(label, color);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

std::unique_ptr<TDialogProvider> gDialogs;

// While the program ends no dialog may hold it up: messages go to standard
// error and questions are answered as if nobody were there.
class TEndingDialogs : public TDialogProvider {
 public:
  bool ShowErrorDlg(const QString& title, const QString& text, const QString&) override {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    return false;
  }
  bool ShowConfirmDlg(const QString& title, const QString& text, const QString&, const QString&) override {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    return false;
  }
};

}  // namespace

// --- Construction and design -------------------------------------------------------

TfrmPlendo::TfrmPlendo(QWidget* parent) : TNCForm(bsSizeable, biSystemMenu, parent) {
  // The session manager asks to save before the session may end; the end
  // itself comes later (or never, when the user cancels the logout).
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionQuery(); });
  BuildDesign();
  BuildTray();
  NameControls();
  ShowSession();
  SetMainForm(this);
}

TfrmPlendo::~TfrmPlendo() {
  if (FEndingDialogs) {
    SetDialogProvider(FDialogsBeforeEnding);
    FEndingDialogs.reset();
  }
  Session.Scheduler->Timer().stop();
  try {
    SaveSettingsNow();
  } catch (const EPlendoError& error) {
    ShowApplicationError(error.Message());
  }
  // The list shows the queue; it goes before the queue does.
  delete UploadList;
  UploadList = nullptr;
}

void TfrmPlendo::BuildDesign() {
  setWindowTitle(QStringLiteral("Plendo!"));
  setFont(Pictures::UiFont(11));
  setMinimumSize(200, 200);
  // The client size counts below the caption band, so the band's height is
  // known before the window is sized.
  if (!NativeFrame()) SetCaptionHeight(Pictures::CaptionMiddle().height());
  SetClientSize(DesignClientWidth, DesignClientHeight);
  move(50, 55);
  QWidget* client = ClientArea();

  PanelatTop = new QWidget(client);
  PanelatTop->setAutoFillBackground(true);
  QPalette black = PanelatTop->palette();
  black.setColor(QPalette::Window, Qt::black);
  PanelatTop->setPalette(black);

  PanelTop = new TGradientPanel(PanelatTop);
  // Horizontal lines: the colour runs from the top of the band to its bottom.
  PanelTop->SetHorizontal(true);
  PanelDomain = new QWidget(PanelTop);
  PanelDomain->resize(400, 45);
  LabAccountName = MakeLabel(PanelDomain, QStringLiteral("Domain"), LabelFont(13, true, true), Qt::white);
  LabAccountName->setCursor(Qt::PointingHandCursor);
  LabUserName = MakeLabel(PanelDomain, QStringLiteral("Username"), LabelFont(11), Qt::white);
  labSpace = MakeLabel(PanelTop, QStringLiteral("space available"), LabelFont(11), Qt::white);
  labSpace->setObjectName(QStringLiteral("labSpace"));
  auto* preferences = new TLinkLabel(QStringLiteral("Preferences"), PanelTop);
  Preferences = preferences;
  Preferences->setFont(LabelFont(11, false, true));
  SetTextColor(Preferences, Qt::white);
  Preferences->setAttribute(Qt::WA_TranslucentBackground);
  Preferences->setToolTip(QStringLiteral("Edit account and login settings"));
  Preferences->adjustSize();
  connect(preferences, &TLinkLabel::Clicked, this, [this] { Guarded([this] { PreferencesClick(); }); });
  PrefPanel = new QWidget(PanelTop);
  ImageLogo = new QLabel(PrefPanel);
  ImageLogo->setAttribute(Qt::WA_TranslucentBackground);
  LabAccountName->installEventFilter(this);

  PanelMain = new QWidget(client);
  PanelMain->setAutoFillBackground(true);
  QPalette main = PanelMain->palette();
  main.setColor(QPalette::Window, MainColor);
  PanelMain->setPalette(main);
  StdLogo = Pictures::StdLogo(devicePixelRatioF());

  BottomPanel = new TPicturePanel(client);
  BottomPanel->SetPicture(Pictures::FooterTile(devicePixelRatioF()));
  BottomPanel->SetColor(Pictures::FooterFaceColor());

  auto makeButton = [this](Pictures::TBottomButton which, const QString& hint) {
    auto* button = new TEzRgnBtn(BottomPanel);
    // Drawn for the screen's pixel density, so they stay sharp on HiDPI screens.
    const qreal dpr = devicePixelRatioF();
    button->SetImageList({Pictures::BottomButton(which, Pictures::blIdle, dpr),
                          Pictures::BottomButton(which, Pictures::blHot, dpr),
                          Pictures::BottomButton(which, Pictures::blDown, dpr),
                          Pictures::BottomButton(which, Pictures::blDisabled, dpr)});
    button->SetPaintMode(pmCrop);
    button->setToolTip(hint);
    button->resize(32, 32);
    return button;
  };
  btnAddfile = makeButton(Pictures::bbAdd, QStringLiteral("Add one or mulitple files"));
  btnStopAll = makeButton(Pictures::bbStop, QStringLiteral("Stop uploading all listed files"));
  btnRestartall = makeButton(Pictures::bbRestart, QStringLiteral("Restart uploading all listed files"));
  btnRestartall->hide();
  const QColor captionColor(0x55, 0x55, 0x55);
  LabAddfile = MakeLabel(BottomPanel, QStringLiteral("Add"), LabelFont(11), captionColor);
  LabStopall = MakeLabel(BottomPanel, QStringLiteral("Stop"), LabelFont(11), captionColor);
  LabRestartAll = MakeLabel(BottomPanel, QStringLiteral("Restart"), LabelFont(11), captionColor);
  LabRestartAll->hide();
  for (QLabel* caption : {LabAddfile, LabStopall, LabRestartAll}) caption->adjustSize();
  // A picture button is known by its caption.
  btnAddfile->setAccessibleName(LabAddfile->text());
  btnStopAll->setAccessibleName(LabStopall->text());
  btnRestartall->setAccessibleName(LabRestartAll->text());

  connect(btnAddfile, &TEzRgnBtn::OnClick, this, [this] { Guarded([this] { btnAddfileClick(); }); });
  connect(btnStopAll, &TEzRgnBtn::OnClick, this, [this] { Guarded([this] { Session.StopAll(); }); });
  connect(btnRestartall, &TEzRgnBtn::OnClick, this, [this] { Guarded([this] { Session.RestartAll(); }); });
  Session.Scheduler->Timer().setInterval(100);

  LayoutPanels();
}

void TfrmPlendo::BuildTray() {
  TrayPictures = Pictures::TrayImages(ModernTray(), devicePixelRatioF());
  TBXPopupMenu = new QMenu(this);
  TBUpdate = TBXPopupMenu->addAction(QStringLiteral("New version available"));
  QFont bold = TBUpdate->font();
  bold.setBold(true);
  TBUpdate->setFont(bold);
  TBUpdate->setVisible(false);
  TBXPopupMenu->addSeparator();
  btnShow = TBXPopupMenu->addAction(QStringLiteral("Open Plendo!"));
  btnHide = TBXPopupMenu->addAction(QStringLiteral("Hide Plendo!"));
  TBGotoAccount = TBXPopupMenu->addAction(QStringLiteral("Go to my Account"));
  TBXPopupMenu->addSeparator();
  TBAbout = TBXPopupMenu->addAction(QStringLiteral("About Plendo!"));
  // Qt shows "&&" as one "&", as the design's caption does.
  TBTerms = TBXPopupMenu->addAction(QStringLiteral("Terms && Conditions"));
  TBXPopupMenu->addSeparator();
  btnExit = TBXPopupMenu->addAction(QStringLiteral("Exit"));
  ApplyAthenTheme(TBXPopupMenu);

  auto bind = [this](QAction* action, void (TfrmPlendo::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  bind(TBUpdate, &TfrmPlendo::TBUpdateClick);
  bind(btnShow, &TfrmPlendo::btnShowClick);
  bind(btnHide, &TfrmPlendo::btnHideClick);
  bind(TBGotoAccount, &TfrmPlendo::TBGotoAccountClick);
  bind(TBAbout, &TfrmPlendo::TBAboutClick);
  bind(TBTerms, &TfrmPlendo::TBTermsClick);
  bind(btnExit, &TfrmPlendo::btnExitClick);

  TrayIcon = new TTrayIcon(TBXPopupMenu, this);
  TrayIcon->setToolTip(Session.TrayHint());
  TrayIcon->setIcon(TTrayIcon::PictureIcon(0, ModernTray()));
  // Shown even when no tray is there yet (a panel that starts later picks it
  // up); never without a display.
  if (!IsHeadless()) TrayIcon->show();

  // The menu's commands from the window itself, for desktops without a tray.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quit, &QShortcut::activated, this, [this] { Guarded([this] { btnExitClick(); }); });
  PanelatTop->setContextMenuPolicy(Qt::ActionsContextMenu);
  PanelatTop->addActions(TBXPopupMenu->actions());
}

bool TfrmPlendo::HasTray() const {
  return TrayIcon && TrayIcon->Available();
}

void TfrmPlendo::SetListPictures() {
  const qreal dpr = devicePixelRatioF();
  FListPictureRatio = dpr;
  UploadList->SetActionPictures(eaRestart, Pictures::ActionButtonImages(Pictures::abRetry, dpr).toVector());
  UploadList->SetActionPictures(eaCancel, Pictures::ActionButtonImages(Pictures::abStop, dpr).toVector());
  UploadList->SetActionPictures(eaRemove, Pictures::ActionButtonImages(Pictures::abClear, dpr).toVector());
  UploadList->SetActionPictures(eaReveal, Pictures::ActionButtonImages(Pictures::abOpen, dpr).toVector());
  UploadList->SetProgressPicture(Pictures::ProgressStripe(dpr));
  UploadList->SetFilePictures(Pictures::FileIconImages(dpr).toVector());
  UploadList->RepaintList();
}

void TfrmPlendo::LayoutPanels() {
  QWidget* client = ClientArea();
  const int width = client->width();
  const int height = client->height();
  PanelatTop->setGeometry(0, 0, width, TopBandHeight);
  PanelTop->setGeometry(0, 0, width, TopBandHeight);
  const int bottomTop = qMax(TopBandHeight, height - BottomBandHeight);
  BottomPanel->setGeometry(0, bottomTop, width, BottomBandHeight);
  PanelMain->setGeometry(0, TopBandHeight, width, bottomTop - TopBandHeight);
  if (UploadList) UploadList->setGeometry(PanelMain->rect());

  // Header: names on the left, the logo panel on the right.
  PrefPanel->setGeometry(qMax(0, width - PrefPanel->width()), 0, PrefPanel->width(), TopBandHeight);
  ImageLogo->move(0, qMax(0, (TopBandHeight - ImageLogo->height()) / 2));
  PanelDomain->setGeometry(12, 4, qMax(0, PrefPanel->x() - 12), PanelDomain->height());
  LabAccountName->setGeometry(0, 2, PanelDomain->width(), 20);
  LabUserName->setGeometry(0, 23, PanelDomain->width(), 16);
  labSpace->setGeometry(12, 49, labSpace->width(), 17);
  Preferences->move(Preferences->x(), labSpace->y());

  btnAddfile->move(29, 3);
  LabAddfile->move(45 - LabAddfile->width() / 2, 34);
  for (TEzRgnBtn* button : {btnStopAll, btnRestartall}) button->move(button->x(), 3);
  for (QLabel* caption : {LabStopall, LabRestartAll}) caption->move(caption->x(), 34);
  PlaceBottomButtons();
}

// --- Process-wide pieces -----------------------------------------------------------

void TfrmPlendo::SelectTheme() {
  SelectAthenTheme();
}

void TfrmPlendo::InstallDialogs() {
  if (IsHeadless()) return;
  gDialogs = std::make_unique<TMsgDlgProvider>();
  SetDialogProvider(gDialogs.get());
}

void TfrmPlendo::RemoveDialogs() {
  SetDialogProvider(nullptr);
  gDialogs.reset();
}

// --- Start-up ----------------------------------------------------------------------

void TfrmPlendo::Start() {
  Guarded([this] { FormCreate(); });
  // Without a tray the window is the only way in: shown whatever the settings
  // say, and their Visible kept for a desktop that has one.
  if (!HasTray()) ShowOnNextStart = FStartVisible;
  if ((FStartVisible || !HasTray()) && !ExitRequested) show();
  // Posted now, handled only by the main loop's first pass (or a loop nested in it).
  QTimer::singleShot(0, this, [this] { FMainLoopStarted = true; });
}

void TfrmPlendo::FormCreate() {
  // 1-2
  Session.ShowStandardLook();
  PanelTop->hide();
  // 3 (the tray pictures follow ModernTray, BuildTray); 4 (the session's start)
  // 5
  // A double click on a classic tray, one activation on a status-notifier panel.
  connect(TrayIcon, &TTrayIcon::Activated, this, [this] { Guarded([this] { FormDblClick(); }); });
  connect(TrayIcon, &TTrayIcon::MessageClicked, this,
          [this] { Guarded([this] { TrayIconBalloonHintClick(); }); });
  // 6
  std::setlocale(LC_NUMERIC, "C");
  // 7
  ImageLogo->setPixmap(PixmapOf(StdLogo));
  ImageLogo->adjustSize();
  PrefPanel->resize(PrefPanelRightMargin + ImageLogo->width(), TopBandHeight);
  // 8
  TSettingsData settings;
  settings.PosX = x();
  settings.PosY = y();
  settings.Width = width();
  settings.Height = height();
  LoadSettings(settings);
  move(settings.PosX, settings.PosY);
  resize(qMax(settings.Width, minimumWidth()), qMax(settings.Height, minimumHeight()));
  FStartVisible = settings.Visible;
  // 9
  setAcceptDrops(true);
  // 10
  SetHeaderPanel(PanelTop);
  if (!NativeFrame()) {
    SetCaptionLeft(Pictures::CaptionLeft(devicePixelRatioF()));
    SetCaptionMiddle(Pictures::CaptionMiddle(devicePixelRatioF()));
    SetCaptionRight(Pictures::CaptionRight(devicePixelRatioF()));
    SetCaptionHeight(Pictures::CaptionMiddle().height());
    SetOuterBorderColor(QColor(0xBB, 0xBB, 0xBB));
    SetInnerBorderColor(MainColor);
    SetFooterPanel(BottomPanel);
  }
  // 11
  UploadList = new TiXCustomTree(&Session.Queue, PanelMain);
  NameControls();
  UploadList->setGeometry(PanelMain->rect());
  UploadList->setMouseTracking(true);
  SetListPictures();
  UploadList->OnAction = [this](TiXCustomTree*, int index, EntryAction action) {
    Guarded([&] { Session.HandleEntryAction(index, action); });
  };
  UploadList->OnAddFiles = [this](TiXCustomTree*) { Guarded([this] { btnAddfileClick(); }); };
  UploadList->PostStartNextUpload = [this] { Session.PostStartNextUpload(); };
  UploadList->show();
  LayoutPanels();
  // 12-16: the account from the settings, the sign-in, the stored list, and
  // then the account editor or the first upload
  Session.Start(settings);
  // 17
  PanelTop->hide();
  PostMessage(WM_SHOW_TOP_PANEL);
}

template <typename F>
void TfrmPlendo::Guarded(F&& handler) {
  try {
    handler();
  } catch (const EPlendoError& error) {
    ShowApplicationError(error.Message());
  } catch (const std::exception& error) {
    ShowApplicationError(QString::fromUtf8(error.what()));
  }
}

// --- Posted requests -----------------------------------------------------------------

void TfrmPlendo::PostMessage(QEvent::Type message) {
  QCoreApplication::postEvent(this, new QEvent(message));
}

bool TfrmPlendo::event(QEvent* event) {
  switch (int(event->type())) {
    case WM_SHOW_TOP_PANEL:
      if (isVisible()) PanelTop->show();
      return true;
    case QEvent::ScreenChangeInternal:
      // Moved to a screen of another density: the rows would be scaled.
      if (UploadList && devicePixelRatioF() != FListPictureRatio) SetListPictures();
      return TNCForm::event(event);
    default:
      return TNCForm::event(event);
  }
}

bool TfrmPlendo::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == LabAccountName) {
      Guarded([this] { LabAccountNameClick(); });
      return true;
    }
  }
  return TNCForm::eventFilter(watched, event);
}

// --- Showing, hiding, closing ----------------------------------------------------------

void TfrmPlendo::ShowWindow() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmPlendo::HideToTray() {
  if (HasTray()) {
    hide();
    TrayIcon->show();
  } else {
    // Without a tray a hidden window could not be reached again.
    showMinimized();
  }
}

bool TfrmPlendo::WindowVisible() const {
  return isVisible() && !isMinimized();
}

void TfrmPlendo::btnExitClick() {
  ShowOnNextStart = WindowVisible();
  ExitRequested = true;
  if (LoginDlg) LoginDlg->SetModalResult(mrCancel);
  close();
}

void TfrmPlendo::btnHideClick() {
  ShowOnNextStart = false;
  HideToTray();
}

void TfrmPlendo::btnShowClick() {
  ShowOnNextStart = true;
  ShowWindow();
}

void TfrmPlendo::FormDblClick() {
  if (Session.NewVersionAvailable) {
    OpenWithShell(QString::fromLatin1(DownloadPageUrl));
  } else {
    ShowWindow();
    ShowOnNextStart = true;
  }
  Session.NewVersionAvailable = false;
}

void TfrmPlendo::TrayIconBalloonHintClick() {
  if (Session.NewVersionAvailable) OpenWithShell(QString::fromLatin1(DownloadPageUrl));
  Session.NewVersionAvailable = false;
}

void TfrmPlendo::TBUpdateClick() {
  Session.TBUpdateClick();
}

void TfrmPlendo::TBGotoAccountClick() {
  Session.GotoAccount();
}

void TfrmPlendo::TBTermsClick() {
  OpenWithShell(QString::fromLatin1(TermsPageUrl));
}

void TfrmPlendo::TBAboutClick() {
  QString version;
  GetVersionText(ProgramFilePath(), version);
  auto* dialog = new TfrmAboutDlg(version);
  dialog->ShowModal();
  dialog->deleteLater();
}

bool TfrmPlendo::FormCloseQuery() {
  if (!ExitRequested) {
    HideToTray();
    return false;
  }
  Session.StopForExit();
  return true;
}

void TfrmPlendo::closeEvent(QCloseEvent* event) {
  bool mayClose = false;
  Guarded([&] { mayClose = FormCloseQuery(); });
  if (!mayClose) {
    event->ignore();
    return;
  }
  event->accept();
  QuitWhenUnwound();
}

void TfrmPlendo::SessionEnding() {
  // The end of the session: ExitRequested, the settings saved by the
  // destructor, exit status 0. The upload in flight is stopped first, so its
  // entry is kept in the saved list instead of being dropped.
  ExitRequested = true;
  Guarded([this] { Session.FlushFileList(); });
  EndModalLoops();
  close();
  // Closing may have been refused while the window was still being set up;
  // ending is what was asked for.
  QuitWhenUnwound();
}

void TfrmPlendo::SessionQuery() {
  // The session may end: the next close ends the program, and what it would
  // save then is saved now, in case the end does not leave it the time.
  ExitRequested = true;
  Guarded([this] { SaveSettingsNow(); });
}

void TfrmPlendo::EndModalLoops() {
  if (LoginDlg) LoginDlg->SetModalResult(mrCancel);
  // Every modal loop must end for the stack to unwind to the main loop.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget == this || !widget->isVisible()) continue;
    if (auto* form = qobject_cast<TNCForm*>(widget))
      form->SetModalResult(mrCancel);
    else if (widget->isModal())
      widget->close();
  }
}

void TfrmPlendo::QuitWhenUnwound() {
  if (FQuitting) return;
  FQuitting = true;
  Session.SetEnding();  // no further upload starts
  TrayIcon->hide();
  FDialogsBeforeEnding = DialogProvider();
  FEndingDialogs = std::make_unique<TEndingDialogs>();
  SetDialogProvider(FEndingDialogs.get());
  // An expired version closes the window while the login dialog may be open.
  EndModalLoops();
  FQuitClock.start();
  // A request or dialog may still run its nested loop under us: the program
  // ends once control is back in the main loop, so each handler on the way
  // finishes normally. Requests to the service are cut short meanwhile, so
  // a slow sign-in (start-up included) does not keep the program waiting.
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this, poll] {
    Session.AbortServiceRequest();
    const bool unwound = FMainLoopStarted && QThread::currentThread()->loopLevel() <= 1;
    const bool late = FQuitClock.elapsed() > 20000;
    if (unwound || (late && FMainLoopStarted)) {
      poll->stop();
      if (OnQuit)
        OnQuit();
      else
        QCoreApplication::exit(0);
    } else if (late && !FForcedUnwind) {
      // Still in the set-up, before the main loop: leave the loops that hold
      // it up; the main loop is ended once it runs (an exit now would be
      // lost, and the main loop would run for ever).
      FForcedUnwind = true;
      if (!OnQuit) QCoreApplication::exit(0);
    }
  });
  poll->start(20);
}

// --- Activation and size -----------------------------------------------------------------

void TfrmPlendo::Activated() {
  if (PanelTop->isHidden()) PanelTop->show();
  if (Session.SetupDone() && !ExitRequested && UploadList) UploadList->setFocus();
}

void TfrmPlendo::Deactivated() {
  if (Session.LoginDialogOpen()) SetActive(true);
}

void TfrmPlendo::resizeEvent(QResizeEvent* event) {
  TNCForm::resizeEvent(event);
  LayoutPanels();
  Guarded([this] { Session.UpdateStatusText(); });
  PlaceBottomButtons();
}

void TfrmPlendo::PlaceBottomButtons() {
  const int panelWidth = BottomPanel->width();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{btnStopAll, btnRestartall, LabStopall, LabRestartAll})
    widget->move(BottomButtonLeft(panelWidth, widget->width()), widget->y());
}

// --- Drag and drop ---------------------------------------------------------------------------

void TfrmPlendo::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TfrmPlendo::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << QDir::cleanPath(LocalFileNameOf(url));
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  Guarded([&] { WMDropFiles(paths); });
}

void TfrmPlendo::WMDropFiles(const QStringList& paths) {
  Session.DropFiles(paths);
}

void TfrmPlendo::QueuePathsAndShow(const QStringList& paths) {
  if (ExitRequested) return;
  btnShowClick();
  if (!paths.isEmpty()) Guarded([&] { WMDropFiles(paths); });
}

void TfrmPlendo::btnAddfileClick() {
  Session.AddFilesByDialog();
}

// Each control the tests reach carries its member's name in the object tree.
void TfrmPlendo::NameControls() {
  const std::pair<QObject*, const char*> controls[] = {
      {PanelTop, "PanelTop"},           {LabUserName, "LabUserName"}, {Preferences, "Preferences"},
      {BottomPanel, "BottomPanel"},     {btnAddfile, "btnAddfile"},   {btnStopAll, "btnStopAll"},
      {btnRestartall, "btnRestartall"}, {TrayIcon, "TrayIcon"},       {TBXPopupMenu, "TBXPopupMenu"},
      {TBUpdate, "TBUpdate"},           {TBAbout, "TBAbout"},         {UploadList, "UploadList"}};
  for (const auto& [control, name] : controls)
    if (control) control->setObjectName(QLatin1String(name));
}
