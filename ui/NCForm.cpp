/*
 * Implements the skinned window frame shared by the program's forms, and how those forms run
 * modally. Without the native frame the window is frameless: UpdateMargins places the client
 * widget below a caption band of FCaptionHeight rows and inside two-pixel side and bottom borders.
 * UpdateWindowShape masks the outline from the caption pictures, and paintEvent draws the borders
 * and, through PaintCaptionBand, the caption pictures, the title and the button glyphs. NCHitTest
 * turns a pointer position into a hit code, which the mouse handlers use to start moves and
 * resizes or to track caption-button presses. ShowModal runs a local event loop that
 * SetModalResult ends through the Finished signal.
 */
#include "ui/NCForm.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <QtMath>

#include "ui/EzRgnBtn.h"
#include "ui/GradientPanel.h"
#include "ui/Pictures.h"

namespace {

// Shared by all forms; set by SetMainForm and read by OpenModal to find the transient parent.
QPointer<QWidget>& MainFormPointer() {
  static QPointer<QWidget> form;
  return form;
}

// Empty means the built-in resource folder is used.
QString& ImagesFolderOverride() {
  static QString folder;
  return folder;
}

// Loads one caption button strip; magenta is its transparent colour. A missing
// or unreadable file gives an empty strip: the button is then not drawn.
QImage LoadStrip(const QString& path) {
  // Converting to ARGB32 first makes each scan line an array of QRgb. The low 24 bits are compared
  // so that the alpha byte is ignored, and a zero pixel is fully transparent.
  QImage strip(path);
  if (strip.isNull()) return strip;
  strip = strip.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < strip.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
    for (int x = 0; x < strip.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
  }
  return strip;
}

// The off-screen platform has no window shapes or stacking and warns on every attempt.
bool WindowMasksIgnored() {
  // Computed once, on the first call.
  static const bool ignored = QGuiApplication::platformName() == QLatin1String("offscreen");
  return ignored;
}

// Relies on the eight sizing codes running consecutively from htLeft to htBottomRight in THitTest.
bool IsSizingCode(THitTest code) {
  return code >= htLeft && code <= htBottomRight;
}

bool IsButtonCode(THitTest code) {
  return code == htClose || code == htMinButton || code == htMaxButton;
}

// Codes that are not sizing codes give no edges.
Qt::Edges EdgesOf(THitTest code) {
  switch (code) {
    case htLeft:
      return Qt::LeftEdge;
    case htRight:
      return Qt::RightEdge;
    case htTop:
      return Qt::TopEdge;
    case htBottom:
      return Qt::BottomEdge;
    case htTopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    case htTopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case htBottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case htBottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    default:
      return {};
  }
}

// Copies a logical rectangle of an off-screen image (which carries the window's
// pixel ratio) to a logical position on the window.
void CopyPart(QPainter& window, const QPoint& to, const QImage& from, const QRect& part) {
  // Example: at ratio 2, part (12, 0, 12, 10) reads source pixels (24, 0, 24, 20) and draws them
  // into a 12 by 10 logical box.
  const qreal dpr = from.devicePixelRatio();
  const QRectF source(part.x() * dpr, part.y() * dpr, part.width() * dpr, part.height() * dpr);
  window.drawImage(QRectF(to, part.size()), from, source);
}

}  // namespace

bool ModernTray() {
  return true;
}

// The active, inactive and disabled groups get the same colours, except that disabled text, button
// text and highlight turn grey and disabled fields take the face colour.
QPalette SkinPalette() {
  const QColor face(0xF0, 0xF0, 0xF0);
  const QColor window(0xF5, 0xF5, 0xF5);
  QPalette palette(face, window);
  const QColor ink(Qt::black);
  const QColor grey(0x80, 0x80, 0x80);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::WindowText, disabled ? grey : ink);
    palette.setColor(group, QPalette::Base, disabled ? face : QColor(Qt::white));
    palette.setColor(group, QPalette::AlternateBase, window);
    palette.setColor(group, QPalette::Text, disabled ? grey : ink);
    palette.setColor(group, QPalette::PlaceholderText, grey);
    palette.setColor(group, QPalette::Button, face);
    palette.setColor(group, QPalette::ButtonText, disabled ? grey : ink);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::Highlight, disabled ? grey : QColor(0x33, 0x66, 0xCC));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    palette.setColor(group, QPalette::ToolTipText, ink);
    palette.setColor(group, QPalette::Link, QColor(Qt::blue));
    palette.setColor(group, QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
  }
  return palette;
}

void TNCForm::SetImagesFolder(const QString& folder) {
  ImagesFolderOverride() = folder;
}

// The ':' prefix makes Qt read the images from the compiled-in resources.
QString TNCForm::ImagesFolder() {
  if (!ImagesFolderOverride().isEmpty()) return ImagesFolderOverride();
  // Built into the program, so a copy anywhere looks the same.
  return QStringLiteral(":/imgs");
}

// The frameless flag is set only for the skinned frame, which draws its own caption and borders.
// Mouse tracking delivers moves without a pressed button, which the hover looks and edge cursors
// need. The caption holder stays hidden: it only keeps the caption pictures and paints them into
// the band.
TNCForm::TNCForm(TFormBorderStyle borderStyle, int borderIcons, QWidget* parent)
    : QWidget(parent, Qt::Window), FBorderStyle(borderStyle) {
  // This platform always gets the skinned frame.
  FNativeFrame = false;
  if (!FNativeFrame) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFont(Pictures::UiFont(11));
  // Drawn for a light look: a dark desktop theme must not turn its texts light.
  setPalette(SkinPalette());
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);

  // Strips are loaded once per window. The strip container is indexed both by glyph values and by
  // caption button values, so the two enumerations must keep matching values.
  const QString folder = ImagesFolder() + QLatin1Char('/');
  for (auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize})
    FButtonStrips[glyph] = LoadStrip(folder + Pictures::CaptionButtonFileName(glyph));
  FCaptionHolder = new TPicturePanel(this);
  FCaptionHolder->hide();
  FShowCloseButton = true;
  FHasMinimizeButton = (borderIcons & biMinimize) != 0;
  FHasMaximizeButton = (borderIcons & biMaximize) != 0;

  FClientArea = new QWidget(this);
  // UpdateMargins needs the client widget, so it runs last.
  UpdateMargins();
}

// Quitting a running modal loop lets ShowModal's exec return; ShowModal then finds its QPointer
// cleared and answers mrCancel.
TNCForm::~TNCForm() {
  if (FModalLoop) FModalLoop->quit();
}

// Negative heights become zero. The client area and the mask both depend on the caption height, so
// both are rebuilt.
void TNCForm::SetCaptionHeight(int height) {
  FCaptionHeight = qMax(0, height);
  UpdateMargins();
  UpdateWindowShape();
  update();
}

void TNCForm::SetOuterBorderColor(const QColor& color) {
  FOuterBorderColor = color;
  update();
}

void TNCForm::SetInnerBorderColor(const QColor& color) {
  FInnerBorderColor = color;
  update();
}

// The left and right pictures shape the mask's caption corners; the middle picture only paints, so
// it needs no new shape.
void TNCForm::SetCaptionLeft(const QImage& picture) {
  FCaptionHolder->SetBorderLeft(picture);
  UpdateWindowShape();
  update();
}

void TNCForm::SetCaptionMiddle(const QImage& picture) {
  FCaptionHolder->SetPicture(picture);
  update();
}

void TNCForm::SetCaptionRight(const QImage& picture) {
  FCaptionHolder->SetBorderRight(picture);
  UpdateWindowShape();
  update();
}

void TNCForm::SetHeaderPanel(TGradientPanel* panel) {
  FHeaderPanel = panel;
  update();
}

void TNCForm::SetFooterPanel(TPicturePanel* panel) {
  FFooterPanel = panel;
  update();
}

void TNCForm::SetShowCloseButton(bool show) {
  FShowCloseButton = show;
  update();
}

void TNCForm::SetActive(bool active) {
  FActive = active;
  update();
}

QWidget* TNCForm::ClientArea() {
  // A hidden window gets its resize event only when shown; keep the client in step now.
  UpdateMargins();
  return FClientArea;
}

// Example: with a caption of 24 rows, 473 by 163 gives a 477 by 189 window, and UpdateMargins then
// puts the client area at (2, 24) with size 473 by 163.
void TNCForm::SetClientSize(int width, int height) {
  if (FNativeFrame)
    resize(width, height);
  else
    resize(width + 4, height + FCaptionHeight + 2);
  UpdateMargins();
}

void TNCForm::UpdateMargins() {
  // The client area sits inside the two border lines, right below the caption band.
  if (FNativeFrame)
    FClientArea->setGeometry(rect());
  else
    FClientArea->setGeometry(2, FCaptionHeight, qMax(0, width() - 4), qMax(0, height() - FCaptionHeight - 2));
}

void TNCForm::PaintFrame() {
  update();
}

// Uses the global cursor position, so it works when no mouse event is at hand.
void TNCForm::RefreshCaptionHover() {
  if (UpdateCaptionHover(QCursor::pos())) update();
}

bool TNCForm::ButtonExists(TCaptionButton button) const {
  switch (button) {
    case cbClose:
      return FShowCloseButton;
    case cbMinimize:
      return FHasMinimizeButton;
    case cbMaximize:
      return FHasMaximizeButton;
  }
  return false;
}

// Buttons are 9 pixels wide on a 10-pixel pitch, measured from the right picture's inner edge.
// Example: width 477 and a right picture 6 wide put close at x 462, maximize at 452 and minimize
// at 442; without maximize, minimize takes 452. The rectangle is empty for the native frame, for
// an absent button and when there is no caption.
QRect TNCForm::LocalButtonRect(TCaptionButton button) const {
  if (FNativeFrame || !ButtonExists(button) || FCaptionHeight <= 0) return QRect();
  // Slots count from the right: close, then maximize (or minimize), then minimize.
  int slot = 1;
  if (button == cbMaximize)
    slot = 2;
  else if (button == cbMinimize)
    slot = FHasMaximizeButton ? 3 : 2;
  const int rw = FCaptionHolder->BorderRight().isNull()
                     ? 0
                     : FCaptionHolder->BorderRight().deviceIndependentSize().toSize().width();
  const int r = width() - rw - (slot - 1) * 10;
  return QRect(r - 9, 0, 9, FCaptionHeight);
}

// An empty local rectangle stays empty instead of being moved to screen coordinates.
QRect TNCForm::CaptionButtonRect(TCaptionButton button) const {
  const QRect local = LocalButtonRect(button);
  if (local.isEmpty()) return QRect();
  return local.translated(mapToGlobal(QPoint(0, 0)));
}

// Returns whether a button's look changed; the button values index FButtonStates. Example: moving
// from close onto maximize clears close's hot state, marks maximize hot and returns true. Staying
// on maximize returns false, and leaving all buttons returns true only if one had been hot.
bool TNCForm::UpdateCaptionHover(const QPoint& globalPos) {
  // A press being tracked owns the button looks until it is released.
  if (FTrackedButton >= 0) return false;
  int previousHot = -1;
  for (int i = 0; i < 3; ++i) {
    if (FButtonStates[i] == cbsHot) {
      FButtonStates[i] = cbsNormal;
      previousHot = i;
    }
  }
  const QPoint local = mapFromGlobal(globalPos);
  for (auto button : {cbClose, cbMinimize, cbMaximize}) {
    if (LocalButtonRect(button).contains(local)) {
      FButtonStates = {cbsNormal, cbsNormal, cbsNormal};
      FButtonStates[button] = cbsHot;
      return previousHot != button;
    }
  }
  return previousHot != -1;
}

// Order matters: edge codes come first, button rectangles then override them, and any other code
// in the top FCaptionHeight + 3 rows becomes htCaption, so a strip three pixels below the band
// also drags the window. A minimized window skips the button and caption tests. As a side effect
// the hover state is refreshed, and repainted when it changed.
THitTest TNCForm::NCHitTest(const QPoint& globalPos) {
  const QPoint p = mapFromGlobal(globalPos);
  // What an ordinary window answers: sizing codes at the edges of a sizeable one.
  THitTest code = htNowhere;
  if (rect().contains(p)) {
    code = htClient;
    if (!FNativeFrame && FBorderStyle == bsSizeable && !isMaximized()) {
      // SizingBorder pixels at each edge resize the window; at the corners both directions
      // combine.
      const bool left = p.x() < SizingBorder, right = p.x() >= width() - SizingBorder;
      const bool top = p.y() < SizingBorder, bottom = p.y() >= height() - SizingBorder;
      if (top)
        code = left ? htTopLeft : right ? htTopRight : htTop;
      else if (bottom)
        code = left ? htBottomLeft : right ? htBottomRight : htBottom;
      else if (left)
        code = htLeft;
      else if (right)
        code = htRight;
    }
  }
  if (FNativeFrame || isMinimized()) return code;
  if (LocalButtonRect(cbClose).contains(p))
    code = htClose;
  else if (LocalButtonRect(cbMinimize).contains(p))
    code = htMinButton;
  else if (LocalButtonRect(cbMaximize).contains(p))
    code = htMaxButton;
  if (!IsSizingCode(code) && !IsButtonCode(code) && code != htNowhere && p.y() < FCaptionHeight + 3)
    code = htCaption;
  if (UpdateCaptionHover(globalPos)) update();
  return code;
}

// The flag stops re-entry while the shape is being built or set. Caption corners come from
// RegionWithoutColor applied to the left and right pictures with white as the colour.
void TNCForm::UpdateWindowShape() {
  if (FNativeFrame || FBuildingShape) return;
  FBuildingShape = true;
  const int w = width(), h = height();
  const QImage left = FCaptionHolder->BorderLeft(), right = FCaptionHolder->BorderRight();
  const int lw = left.isNull() ? 0 : left.deviceIndependentSize().toSize().width();
  const int rw = right.isNull() ? 0 : right.deviceIndependentSize().toSize().width();
  // The body below the band is always wholly inside the mask.
  QRegion shape(0, FCaptionHeight, w, qMax(0, h - FCaptionHeight));
  if (FCaptionHeight > 0) {
    const QRgb white = qRgb(255, 255, 255);
    shape += RegionWithoutColor(left, white, FCaptionHeight);
    // The right picture's outline sits flush with the right edge, and the middle strip between the
    // two pictures is added whole.
    if (lw < w) shape += RegionWithoutColor(right, white, FCaptionHeight).translated(w - rw, 0);
    if (lw + rw < w) shape += QRegion(lw, 0, w - rw - lw, FCaptionHeight);
  }
  FWindowShape = shape;
  if (!WindowMasksIgnored()) setMask(shape);
  FBuildingShape = false;
}

void TNCForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateMargins();
  if (FNativeFrame) return;
  // Drop the outline before growing wider so the uncovered strip gets painted.
  if ((FLastWindowRect.isEmpty() || FLastWindowRect.width() < width()) && !WindowMasksIgnored()) clearMask();
  UpdateWindowShape();
  // The last geometry is kept to tell a widening resize from a narrowing one.
  FLastWindowRect = geometry();
}

// Only activation changes matter. With the skinned frame FActive, which greys the title, is
// updated only while the window is visible, and the frame is then repainted.
void TNCForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (FNativeFrame) {
    if (isActiveWindow())
      Activated();
    else
      Deactivated();
    return;
  }
  if (!isVisible()) return;
  FActive = isActiveWindow();
  if (FActive)
    Activated();
  else
    Deactivated();
  update();
}

// The band is painted off-screen at the screen's pixel density on white, then copied in one piece.
// Example: a 477-wide window with a 77-pixel title starts the title at x 200, and a title wider
// than the window starts at 0. Each strip holds 12 by 10 cells side by side, and the state value
// picks the cell, so state 2 starts at x 24. A caption of 24 rows starts the glyphs at row 7.
void TNCForm::PaintCaptionBand(QPainter& window) {
  const int w = width();
  const qreal dpr = devicePixelRatioF();
  QImage band(qCeil(w * dpr), qCeil(FCaptionHeight * dpr), QImage::Format_ARGB32_Premultiplied);
  band.setDevicePixelRatio(dpr);
  band.fill(Qt::white);
  QPainter p(&band);
  FCaptionHolder->PaintPicture(p, QRect(0, 0, w, FCaptionHeight), 0, 0, 0, 0);

  const QString title = windowTitle();
  if (!title.isEmpty()) {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int x = qMax(0, (w - fm.horizontalAdvance(title)) / 2);
    const int y = qMax(0, (FCaptionHeight - fm.height()) / 2);
    p.setFont(bold);
    p.setPen(FActive ? QColor(Qt::black) : QColor(0x7F, 0x7F, 0x7F));
    p.drawText(x, y + fm.ascent(), title);
  }

  const int top = (FCaptionHeight - 10) / 2;
  for (auto button : {cbMinimize, cbMaximize, cbClose}) {
    const QImage& strip = FButtonStrips[button];
    const QRect r = LocalButtonRect(button);
    if (strip.isNull() || r.isEmpty()) continue;
    // At ratio 1 the loaded strip is drawn as it is.
    if (dpr == 1) {
      p.drawImage(QPoint(r.left(), top), strip, QRect(FButtonStates[button] * 12, 0, 12, 10));
      continue;
    }
    // On a HiDPI screen the glyphs are drawn at its density, not scaled up.
    const QImage sharp = GlyphStrip(button, dpr);
    CopyPart(p, QPoint(r.left(), top), sharp, QRect(FButtonStates[button] * 12, 0, 12, 10));
  }
  p.end();
  CopyPart(window, QPoint(0, 0), band, QRect(0, 0, w, FCaptionHeight));
}

// The strips for one ratio are made once and reused until the ratio changes, for example on a
// screen of another density; this const method updates cache fields for that.
QImage TNCForm::GlyphStrip(TCaptionButton button, qreal dpr) const {
  if (FGlyphRatio != dpr) {
    for (auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize})
      FGlyphStrips[glyph] = Pictures::CaptionButtonStrip(glyph, dpr);
    FGlyphRatio = dpr;
  }
  return FGlyphStrips[button];
}

// True when the region touches the two-pixel frame edges beside a band
// from top to top + height.
bool TNCForm::EdgesDamaged(const QRegion& region, int top, int height) const {
  return region.intersects(QRect(0, top, 2, height)) || region.intersects(QRect(width() - 2, top, 2, height));
}

// From the outside in: the outer line sits on columns 0 and w-1 and row h-1, the inner line on
// columns 1 and w-2 and row h-2. Along a header panel, both columns on each side take its start
// colour, and the side lines begin below the header.
void TNCForm::paintEvent(QPaintEvent* event) {
  if (FNativeFrame) {
    QWidget::paintEvent(event);
    return;
  }
  QPainter window(this);
  const int w = width(), h = height(), ch = FCaptionHeight;
  const int t = FHeaderPanel ? FHeaderPanel->height() : 0;
  const qreal dpr = devicePixelRatioF();

  if (FHeaderPanel && t > 0) {
    window.fillRect(0, ch, 2, t, FHeaderPanel->StartColor());
    window.fillRect(w - 2, ch, 2, t, FHeaderPanel->StartColor());
  }
  const int sideTop = ch + t;
  window.fillRect(0, sideTop, 1, h - sideTop, FOuterBorderColor);
  window.fillRect(0, h - 1, w, 1, FOuterBorderColor);
  window.fillRect(w - 1, sideTop, 1, h - sideTop, FOuterBorderColor);
  window.fillRect(1, sideTop, 1, h - 1 - sideTop, FInnerBorderColor);
  window.fillRect(1, h - 2, w - 2, 1, FInnerBorderColor);
  window.fillRect(w - 2, sideTop, 1, h - 1 - sideTop, FInnerBorderColor);

  // A child (a label, a list row) repainted over the window's background asks
  // for its own small region only; the caption band and the edge copies below
  // cost whole-width pictures, so they are made only where the region needs them.
  const QRegion& damaged = event->region();
  if (ch > 0 && damaged.intersects(QRect(0, 0, w, ch))) {
    // Asking the display server where the pointer is costs a round trip:
    // only the caption band's buttons need it.
    UpdateCaptionHover(QCursor::pos());
    PaintCaptionBand(window);
  }

  // When this copy is skipped, the start-colour fill above remains.
  if (FHeaderPanel && t > 0 && EdgesDamaged(damaged, ch, t)) {
    // The border takes the header's exact gradient colours along the header.
    QImage header(qCeil(w * dpr), qCeil(t * dpr), QImage::Format_ARGB32_Premultiplied);
    header.setDevicePixelRatio(dpr);
    QPainter hp(&header);
    FHeaderPanel->PaintGradient(hp, QRect(0, 0, w, t), 0, 0);
    hp.end();
    CopyPart(window, QPoint(0, ch), header, QRect(0, 0, 2, t));
    CopyPart(window, QPoint(w - 2, ch), header, QRect(w - 2, 0, 2, t));
  }
  const int f = FFooterPanel ? FFooterPanel->height() : 0;
  // Example: with height 189 and a footer of 40 rows, columns 1 and w-2 take the footer's columns
  // 0 and w-2 over rows 147 to 186, and the bottom inner line takes the footer's last row.
  if (FFooterPanel && f > 0 &&
      (EdgesDamaged(damaged, h - f - 2, f) || damaged.intersects(QRect(0, h - 2, w, 1)))) {
    // The inner line takes the footer's colours along the footer; the outer line stays.
    QImage footer(qCeil(w * dpr), qCeil(f * dpr), QImage::Format_ARGB32_Premultiplied);
    footer.setDevicePixelRatio(dpr);
    footer.fill(FFooterPanel->Color());
    QPainter fp(&footer);
    FFooterPanel->PaintPicture(fp, QRect(0, 0, w, f), 0, 0, 0, 0);
    fp.end();
    CopyPart(window, QPoint(1, h - f - 2), footer, QRect(0, 0, 1, f));
    CopyPart(window, QPoint(w - 2, h - f - 2), footer, QRect(w - 2, 0, 1, f));
    CopyPart(window, QPoint(1, h - 2), footer, QRect(1, f - 1, w - 2, 1));
  }
}

// Any other code unsets the cursor, so the inherited one shows again.
void TNCForm::ApplyEdgeCursor(THitTest code) {
  switch (code) {
    case htLeft:
    case htRight:
      setCursor(Qt::SizeHorCursor);
      break;
    case htTop:
    case htBottom:
      setCursor(Qt::SizeVerCursor);
      break;
    case htTopLeft:
    case htBottomRight:
      setCursor(Qt::SizeFDiagCursor);
      break;
    case htTopRight:
    case htBottomLeft:
      setCursor(Qt::SizeBDiagCursor);
      break;
    default:
      unsetCursor();
  }
}

// Only the left button on the skinned frame is handled here. A caption button press is only
// recorded and drawn pressed; the button acts on release. Caption and edge presses go to the
// window system first, with a self-run drag as the fallback.
void TNCForm::mousePressEvent(QMouseEvent* event) {
  if (FNativeFrame || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  const THitTest code = NCHitTest(global);
  if (IsButtonCode(code)) {
    FTrackedButton = code == htClose ? cbClose : code == htMinButton ? cbMinimize : cbMaximize;
    FButtonStates = {cbsNormal, cbsNormal, cbsNormal};
    FButtonStates[FTrackedButton] = cbsPressed;
    update();
    return;
  }
  if (code == htCaption || IsSizingCode(code)) {
    QWindow* handle = windowHandle();
    const bool system =
        handle && (code == htCaption ? handle->startSystemMove() : handle->startSystemResize(EdgesOf(code)));
    if (!system) {
      // The platform refused (no window manager): follow the pointer ourselves.
      FDragCode = code;
      FDragStartGlobal = global;
      FDragStartGeometry = geometry();
    }
    return;
  }
  QWidget::mousePressEvent(event);
}

// While a press is tracked, the button looks pressed only while the pointer is over it, and no
// drag or hover handling runs.
void TNCForm::mouseMoveEvent(QMouseEvent* event) {
  if (FNativeFrame) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  if (FTrackedButton >= 0) {
    const bool inside = LocalButtonRect(TCaptionButton(FTrackedButton)).contains(mapFromGlobal(global));
    const TCaptionButtonState state = inside ? cbsPressed : cbsNormal;
    if (FButtonStates[FTrackedButton] != state) {
      FButtonStates[FTrackedButton] = state;
      update();
    }
    return;
  }
  if (FDragCode != htNowhere) {
    const QPoint d = global - FDragStartGlobal;
    if (FDragCode == htCaption) {
      move(FDragStartGeometry.topLeft() + d);
      return;
    }
    QRect g = FDragStartGeometry;
    const Qt::Edges edges = EdgesOf(FDragCode);
    // Each moved edge is clamped so the size stays at least the minimum size, and never below 1 by
    // 1. Example: from x 100 to 576 with a minimum width of 200, dragging the left edge 400 pixels
    // right stops it at x 377, leaving width 200.
    const QSize min = minimumSize().expandedTo(QSize(1, 1));
    if (edges & Qt::LeftEdge) g.setLeft(qMin(g.left() + d.x(), g.right() + 1 - min.width()));
    if (edges & Qt::RightEdge) g.setRight(qMax(g.right() + d.x(), g.left() + min.width() - 1));
    if (edges & Qt::TopEdge) g.setTop(qMin(g.top() + d.y(), g.bottom() + 1 - min.height()));
    if (edges & Qt::BottomEdge) g.setBottom(qMax(g.bottom() + d.y(), g.top() + min.height() - 1));
    setGeometry(g);
    return;
  }
  // Without a press or a drag, a move updates the hover look, inside NCHitTest, and the edge
  // cursor.
  const THitTest code = NCHitTest(global);
  ApplyEdgeCursor(code);
  QWidget::mouseMoveEvent(event);
}

// Any left release ends a self-run drag. A tracked button acts only when released over its own
// rectangle. The states are reset and repainted before the action, because the action may close or
// hide the window.
void TNCForm::mouseReleaseEvent(QMouseEvent* event) {
  if (FNativeFrame || event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  FDragCode = htNowhere;
  if (FTrackedButton < 0) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const auto button = TCaptionButton(FTrackedButton);
  FTrackedButton = -1;
  const bool counted = LocalButtonRect(button).contains(mapFromGlobal(event->globalPosition().toPoint()));
  FButtonStates = {cbsNormal, cbsNormal, cbsNormal};
  update();
  if (counted) ActOnButton(button);
}

// close goes through closeEvent, so a modal window ends as cancelled.
void TNCForm::ActOnButton(TCaptionButton button) {
  switch (button) {
    case cbMinimize:
      showMinimized();
      break;
    case cbMaximize:
      if (isMaximized())
        showNormal();
      else
        showMaximized();
      break;
    case cbClose:
      close();
      break;
  }
}

// With no tracked press, leaving the window clears the hover look.
void TNCForm::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!FNativeFrame && FTrackedButton < 0 && UpdateCaptionHover(QCursor::pos())) update();
}

// OpenModal resets the result, so a result set while the window is being shown skips the loop.
// FModalLoop points at the local loop only while it runs, so the destructor can quit it. Finished,
// emitted by SetModalResult, quits the loop.
int TNCForm::ShowModal() {
  OpenModal();
  if (FModalResult == mrNone) {
    const QPointer<TNCForm> self(this);
    QEventLoop loop;
    FModalLoop = &loop;
    connect(this, &TNCForm::Finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    // Destroyed while shown (the program is ending): count it as cancelled.
    if (!self) return mrCancel;
    FModalLoop = nullptr;
  }
  return FModalResult;
}

// Kept as a QPointer, so it reads as null once that form is destroyed.
void TNCForm::SetMainForm(QWidget* form) {
  MainFormPointer() = form;
}

QWidget* TNCForm::MainForm() {
  return MainFormPointer();
}

// A window with no parent gets the visible main form's native window as its transient parent;
// create() runs first so that windowHandle exists. raise is skipped on the off-screen platform.
void TNCForm::OpenModal() {
  FModalResult = mrNone;
  setWindowModality(Qt::ApplicationModal);
  QWidget* owner = MainForm();
  if (owner && owner != this && !parentWidget() && owner->isVisible() && owner->windowHandle()) {
    create();
    windowHandle()->setTransientParent(owner->windowHandle());
  }
  show();
  if (!WindowMasksIgnored()) raise();
  activateWindow();
}

// mrNone only stores the value. Any other result hides the window and emits Finished, which ends a
// running ShowModal loop.
void TNCForm::SetModalResult(int result) {
  FModalResult = result;
  if (result == mrNone) return;
  hide();
  emit Finished(result);
}

void TNCForm::closeEvent(QCloseEvent* event) {
  // Closing a modal window (system close, Alt+F4) ends it as cancelled.
  if (windowModality() != Qt::NonModal && isVisible() && FModalResult == mrNone) {
    // The close is refused, so SetModalResult hides the window rather than closing it, and
    // ShowModal returns mrCancel.
    event->ignore();
    SetModalResult(mrCancel);
    return;
  }
  QWidget::closeEvent(event);
}
