// Renders the program's pictures, a skinned frame and each dialog into PNG files
// for review by eye (scripts/screenshots runs it under Xvfb).
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cstdio>

#include "ui/AboutDlg.h"
#include "ui/EzRgnBtn.h"
#include "ui/GradientPanel.h"
#include "ui/MsgDlg.h"
#include "ui/NCForm.h"
#include "ui/Pictures.h"
#include "ui/TBXAthenTheme.h"
#include "ui/tools/DarkPalette.h"
#include "ui/tools/ShapedGrab.h"

namespace {

// Target folder for every Save; main sets it before the first picture is written.
QDir OutDir;

// The PNG format follows from the suffix. A failed write is only reported on stderr, so the
// remaining pictures are still tried.
void Save(const QImage& img, const QString& name) {
  const QString path = OutDir.filePath(name + QStringLiteral(".png"));
  if (!img.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

using TRows = QList<QList<QImage>>;

// Each row builder returns one group's pictures as rows for Sheet, made at the given device pixel
// ratio. The middle caption picture appears twice so that Sheet lays it edge to edge as a tiled
// row.
TRows FrameRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  rows << QList<QImage>{CaptionLeft(dpr), CaptionMiddle(dpr), CaptionMiddle(dpr), CaptionRight(dpr)};
  QList<QImage> strips;
  for (auto g : {cgClose, cgMinimize, cgMaximize}) strips << CaptionButtonStrip(g);
  rows << strips;
  return rows;
}

// One row per bottom button, holding its idle, hot, down and disabled looks in that order, then
// the footer tile alone.
TRows BottomRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  for (auto b : {bbAdd, bbStop, bbRestart}) {
    QList<QImage> r;
    for (auto l : {blIdle, blHot, blDown, blDisabled}) r << BottomButton(b, l, dpr);
    rows << r;
  }
  rows << QList<QImage>{FooterTile(dpr)};
  return rows;
}

// The twelve file icons are split into four rows of three: row g holds icons 3g to 3g+2, one file
// group with its three background variants. The progress stripe is repeated three times so that it
// shows as tiled.
TRows ListRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  for (auto a : {abOpen, abStop, abClear, abRetry}) rows << ActionButtonImages(a, dpr);
  const QList<QImage> icons = FileIconImages(dpr);
  for (int g = 0; g < 4; ++g) rows << icons.mid(g * 3, 3);
  rows << QList<QImage>{ProgressStripe(dpr), ProgressStripe(dpr), ProgressStripe(dpr)};
  return rows;
}

// The first row joins both tray picture sets: the ones made with true, then the ones made with
// false.
TRows OtherRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  rows << TrayImages(true, dpr) + TrayImages(false, dpr);
  rows << QList<QImage>{ErrorPicture(dpr), WarningPicture(dpr), AboutPicture(dpr)};
  rows << QList<QImage>{StdLogo(dpr)};
  return rows;
}

// Pictures laid out in rows on a dark sheet, magnified by zoom; rows of one
// repeated picture are laid edge to edge to show the tiling.
QImage Sheet(const TRows& rows, qreal dpr, int zoom) {
  // The first pass sizes the sheet in logical pixels. A row is a gap plus, per picture, its
  // logical width times zoom and a gap, and the sheet takes the widest row. The height adds each
  // row's tallest picture and a gap. For example, two 16-pixel pictures at zoom 8 give
  // 6+128+6+128+6 = 274.
  const int gap = 6;
  int w = 0, h = gap;
  for (const auto& r : rows) {
    int rw = gap, rh = 0;
    for (const auto& i : r) {
      rw += i.deviceIndependentSize().width() * zoom + gap;
      rh = qMax<int>(rh, i.deviceIndependentSize().height() * zoom);
    }
    w = qMax(w, rw);
    h += rh + gap;
  }
  // The backing image is dpr times the logical size. Setting its device pixel ratio lets the
  // painter below use the same logical coordinates as the first pass.
  QImage sheet(w * dpr, h * dpr, QImage::Format_RGB32);
  sheet.setDevicePixelRatio(dpr);
  sheet.fill(QColor(0x55, 0x55, 0x55));
  QPainter p(&sheet);
  int y = gap;
  for (const auto& r : rows) {
    int x = gap, rh = 0;
    // A row counts as tiled when its first two pictures have the same size and contents. Its
    // pictures are then drawn with no gap between them. Only the first two are compared.
    bool tileRow = r.size() > 1 && r[0].size() == r[1].size() && r[0] == r[1];
    for (const auto& i : r) {
      const QSizeF s = i.deviceIndependentSize() * zoom;
      p.drawImage(QRectF(QPointF(x, y), s), i);
      x += s.width() + (tileRow ? 0 : gap);
      rh = qMax<int>(rh, s.height());
    }
    y += rh + gap;
  }
  return sheet;
}

// A main-window-like frame: caption, header gradient, list area, footer with the
// three bottom buttons.
class TDemoFrame : public TNCForm {
 public:
  // The whole frame is built here. The client is 420 by 300: a 73-pixel header at the top, a
  // 51-pixel footer at the bottom, and the list panel filling the 176 pixels between them.
  TDemoFrame() : TNCForm(bsSizeable, biSystemMenu | biMinimize | biMaximize) {
    setWindowTitle(QStringLiteral("Plendo!"));
    SetCaptionLeft(Pictures::CaptionLeft(devicePixelRatioF()));
    SetCaptionMiddle(Pictures::CaptionMiddle(devicePixelRatioF()));
    SetCaptionRight(Pictures::CaptionRight(devicePixelRatioF()));
    SetCaptionHeight(22);
    SetOuterBorderColor(QColor(0xBB, 0xBB, 0xBB));
    SetInnerBorderColor(QColor(0xF5, 0xF5, 0xF5));
    SetClientSize(420, 300);
    QWidget* client = ClientArea();
    auto* header = new TGradientPanel(client);
    header->SetHorizontal(true);
    header->SetStartColor(QColor(0x44, 0x44, 0x44));
    header->SetEndColor(QColor(0x55, 0x55, 0x55));
    header->setGeometry(0, 0, 420, 73);
    auto* logo = new QLabel(header);
    logo->setPixmap(QPixmap::fromImage(Pictures::StdLogo(devicePixelRatioF())));
    // The logo is right-aligned with a 20-pixel margin: 420 - 20 - 150 = 250.
    logo->setGeometry(420 - 20 - 150, 14, 150, 44);
    auto* name = new QLabel(QStringLiteral("mycompany.corvana.example"), header);
    name->setFont(Pictures::UiFont(13, true));
    name->setStyleSheet(QStringLiteral("color: white; text-decoration: underline"));
    name->move(16, 14);
    auto* list = new TPicturePanel(client);
    list->SetColor(QColor(0xF5, 0xF5, 0xF5));
    list->setGeometry(0, 73, 420, 300 - 73 - 51);
    auto* footer = new TPicturePanel(client);
    footer->SetPicture(Pictures::FooterTile(devicePixelRatioF()));
    footer->setGeometry(0, 300 - 51, 420, 51);
    // The buttons start at x 29 and step by 60, so they sit at 29, 89 and 149. Only the restart
    // button is shown disabled.
    int x = 29;
    for (auto kind : {Pictures::bbAdd, Pictures::bbStop, Pictures::bbRestart}) {
      auto* button = new TEzRgnBtn(footer);
      QList<QImage> looks;
      for (auto look : {Pictures::blIdle, Pictures::blHot, Pictures::blDown, Pictures::blDisabled})
        looks << Pictures::BottomButton(kind, look, devicePixelRatioF());
      button->SetImageList(looks);
      button->SetPaintMode(pmCrop);
      button->move(x, 3);
      if (kind == Pictures::bbRestart) button->SetEnabled(false);
      x += 60;
    }
    SetHeaderPanel(header);
    SetFooterPanel(footer);
  }
};

// The press reports the left button as held. The release reports no buttons held, as a real
// release would.
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos) {
  QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// The cursor is parked at 0,0 so that no caption button is hot in the first grabs. For the hot
// close button, both the real cursor and the form's hover state are moved. The press is then
// released far outside the frame rather than over the button.
void Frames() {
  TDemoFrame frame;
  frame.move(40, 40);
  frame.show();
  QCursor::setPos(0, 0);
  frame.SetActive(true);
  Save(Shaped(&frame), QStringLiteral("frame-active"));
  // The keyboard focus on the first picture button.
  frame.activateWindow();
  frame.findChild<TEzRgnBtn*>()->setFocus(Qt::TabFocusReason);
  // Lets the focus change be processed and painted before the frame is grabbed.
  QCoreApplication::processEvents();
  Save(Shaped(&frame), QStringLiteral("frame-button-focus"));
  frame.setFocus();
  frame.SetActive(false);
  Save(Shaped(&frame), QStringLiteral("frame-inactive"));
  frame.SetActive(true);
  const QRect close = frame.CaptionButtonRect(cbClose);
  QCursor::setPos(close.center());
  frame.UpdateCaptionHover(close.center());
  Save(Shaped(&frame), QStringLiteral("frame-close-hot"));
  SendMouse(&frame, QEvent::MouseButtonPress, frame.mapFromGlobal(close.center()));
  Save(Shaped(&frame), QStringLiteral("frame-close-pressed"));
  SendMouse(&frame, QEvent::MouseButtonRelease, QPoint(-100, -100));
  QCursor::setPos(0, 0);

  // A second form whose caption height is 0, with a panel filling its client, to show the frame
  // without a caption.
  TNCForm login(bsSizeable, biSystemMenu);
  login.SetCaptionHeight(0);
  login.SetClientSize(300, 160);
  auto* panel = new TPicturePanel(login.ClientArea());
  panel->SetColor(QColor(0xF5, 0xF5, 0xF5));
  panel->setGeometry(login.ClientArea()->rect());
  login.show();
  Save(Shaped(&login), QStringLiteral("frame-no-caption"));
}

// Each dialog is shown, grabbed and hidden before the next one. The first two error dialogs differ
// in their third argument, which is empty in the first.
void Dialogs() {
  TfrmMsgDlg error;
  error.PrepareError(QStringLiteral("Connection error"),
                     QStringLiteral("Service not found! Please verify your Account URL"), QString());
  error.show();
  Save(Shaped(&error), QStringLiteral("dialog-error"));
  error.hide();

  TfrmMsgDlg expired;
  expired.PrepareError(
      QStringLiteral("Your Plendo! version is expired!"),
      QStringLiteral("The version of Plendo! you're using is no longer supported. Please download "
                     "the new version of Plendo!"),
      QStringLiteral("Go to download page"));
  expired.show();
  Save(Shaped(&expired), QStringLiteral("dialog-error-two-buttons"));
  expired.hide();

  TfrmMsgDlg confirm;
  confirm.PrepareConfirm(QStringLiteral("Sanity check"),
                         QStringLiteral("Do you really want to upload 250 files with 1.5 GB?"),
                         QStringLiteral("Yes"), QStringLiteral("No"));
  confirm.show();
  Save(Shaped(&confirm), QStringLiteral("dialog-confirm"));
  confirm.hide();

  TfrmAboutDlg about;
  about.show();
  about.SetActive(true);
  Save(Shaped(&about), QStringLiteral("dialog-about"));
  about.hide();
}

// The first entry is bold, and one entry is made active after the popup so the grab shows its
// highlight. The "&&" shows a single ampersand, because Qt reads a lone one as a mnemonic.
void TrayMenu() {
  QMenu menu;
  QAction* update = menu.addAction(QStringLiteral("New version available"));
  QFont bold = menu.font();
  bold.setBold(true);
  update->setFont(bold);
  menu.addSeparator();
  QAction* show = menu.addAction(QStringLiteral("Open Plendo!"));
  menu.addAction(QStringLiteral("Hide Plendo!"));
  menu.addAction(QStringLiteral("Go to my Account"));
  menu.addSeparator();
  menu.addAction(QStringLiteral("About Plendo!"));
  menu.addAction(QStringLiteral("Terms && Conditions"));
  menu.addSeparator();
  menu.addAction(QStringLiteral("Exit"));
  ApplyAthenTheme(&menu);
  menu.popup(QPoint(60, 60));
  menu.setActiveAction(show);
  Save(menu.grab().toImage(), QStringLiteral("tray-menu"));
  menu.hide();
}

}  // namespace

// Output goes to the first argument, or to "screenshots" when none is given. The dark palette is
// applied before any widget exists. Each picture group is saved three times: at actual size,
// magnified eight times, and at device pixel ratio 2.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  OutDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
  OutDir.mkpath(QStringLiteral("."));
  ApplyDarkPaletteIfAsked(QCoreApplication::arguments());
  const QList<QPair<QString, TRows (*)(qreal)>> groups = {{QStringLiteral("frame"), FrameRows},
                                                          {QStringLiteral("bottom"), BottomRows},
                                                          {QStringLiteral("list"), ListRows},
                                                          {QStringLiteral("other"), OtherRows}};
  for (const auto& [name, rows] : groups) {
    Save(Sheet(rows(1), 1, 1), QStringLiteral("pictures-%1").arg(name));
    Save(Sheet(rows(1), 1, 8), QStringLiteral("pictures-%1-zoom8").arg(name));
    Save(Sheet(rows(2), 2, 1), QStringLiteral("pictures-%1-dpr2").arg(name));
  }
  // The images folder is set relative to the executable before the frames and dialogs are built.
  TNCForm::SetImagesFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../imgs"));
  Frames();
  Dialogs();
  TrayMenu();
  return 0;
}
