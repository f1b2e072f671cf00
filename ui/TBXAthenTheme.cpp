/*
 * Paints the program's popup menus on top of a Fusion base: this proxy style draws menu panels,
 * frames, items and separators itself and hands every other element to Fusion. UpdateColors
 * derives the text, hot, disabled and separator colours from the application palette. Each goes
 * through RaiseContrast so it keeps a minimum brightness gap from the white popup. The colours are
 * recomputed when the style polishes a palette or the application palette changes. AthenTheme
 * holds the one instance; SelectAthenTheme installs an application event filter that gives it to
 * each menu as that menu is polished, and ApplyAthenTheme gives it to a single menu.
 */
#include "ui/TBXAthenTheme.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <memory>

namespace {

const QColor kPopupBackground(0xFF, 0xFF, 0xFF);
const QColor kPopupBorder(0xC0, 0xC0, 0xC0);
const QColor kImageColumn(0xFF, 0xFF, 0xFF);
const QColor kHotOutline(0xC0, 0xC0, 0xC0);
// What this platform lacks of the classic system colours.
const QColor kWindow(0xFF, 0xFF, 0xFF);
const QColor kButtonShadow(0xA0, 0xA0, 0xA0);
// The image margin of the popup; the image column is two pixels wider.
constexpr int kImageMargin = 22;
constexpr int kTextGap = 9;

// Perceived brightness from 0 to 255, weighting the channels 299, 587 and 114 per mille; pure red
// gives 255 * 299 / 1000 = 76, white gives 255.
int Brightness(const QColor& c) {
  return (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000;
}

// With a margin of 22 the column is 24 pixels wide, so item text starts at 24 + kTextGap = 33.
int ImageColumnWidth() {
  return kImageMargin + 2;
}

// Selects the theme for every menu as it is first polished; follows palette changes.
class TAthenSelector : public QObject {
 public:
  using QObject::QObject;
  // Returns false on every path, so each event still reaches its target after the theme has been
  // applied.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      // Menus that already carry the theme are skipped, so a repeated Polish does not set the
      // style again.
      if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->style() != AthenTheme())
        ApplyAthenTheme(menu);
    } else if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
      AthenTheme()->UpdateColors();
    }
    return false;
  }
};

}  // namespace

// QProxyStyle takes ownership of the Fusion base. Colours are computed here so the first paint
// already has them.
TTBXAthenTheme::TTBXAthenTheme() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
  setObjectName(QString::fromLatin1(Name));
  UpdateColors();
}

// Rounded per-channel mix: (x * w + y * (100 - w) + 50) / 100. With w = 20, x = 0 and y = 255 this
// gives (0 + 20400 + 50) / 100 = 204.
QColor TTBXAthenTheme::Blend(const QColor& a, const QColor& b, int w) {
  auto mix = [w](int x, int y) { return (x * w + y * (100 - w) + 50) / 100; };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor TTBXAthenTheme::RaiseContrast(const QColor& color, const QColor& against, int amount) {
  const int background = Brightness(against);
  if (std::abs(Brightness(color) - background) >= amount) return color;
  // Move towards the far end of the scale in small steps, so the colour keeps
  // as much of its hue as the contrast allows.
  const QColor darker(0, 0, 0), lighter(0xFF, 0xFF, 0xFF);
  // On a light background (brightness 128 or more) it first blends towards black in 1% steps, then
  // towards white. It returns the first blend that reaches the gap.
  for (const QColor& target :
       background >= 128 ? QList<QColor>{darker, lighter} : QList<QColor>{lighter, darker}) {
    for (int w = 1; w <= 100; ++w) {
      const QColor c = Blend(target, color, w);
      if (std::abs(Brightness(c) - background) >= amount) return c;
    }
  }
  // Reached when neither extreme is far enough. For example, amount 180 against a background of
  // brightness 128 fails with both black (gap 128) and white (gap 127), so black is returned.
  return background >= 128 ? darker : lighter;
}

void TTBXAthenTheme::UpdateColors() {
  const QPalette palette = QApplication::palette();
  const QColor buttonText = palette.color(QPalette::ButtonText);
  const QColor menuText = palette.color(QPalette::WindowText);
  const QColor highlight = palette.color(QPalette::Highlight);
  // On the white popup (brightness 255) a gap of 180 means menu text has a brightness of at most
  // 75.
  FMenuText = RaiseContrast(buttonText, kPopupBackground, 180);
  FDisabledText = RaiseContrast(Blend(kButtonShadow, kWindow, 90), kPopupBackground, 80);
  FHotColor = RaiseContrast(Blend(highlight, kWindow, 20), kPopupBackground, 50);
  // Hot text is measured against the hot colour, not against the popup white, because it is drawn
  // on the hot item.
  FHotText = RaiseContrast(menuText, FHotColor, 180);
  FSeparator = RaiseContrast(Blend(kButtonShadow, kWindow, 70), kPopupBackground, 50);
}

// Qt calls this when the style is set up or a palette is polished, so the colours follow the new
// palette.
void TTBXAthenTheme::polish(QPalette& palette) {
  QProxyStyle::polish(palette);
  UpdateColors();
}

// Splits the height into thirds of s = max(1, (height - 1) / 3) rows and interpolates linearly
// within each: 248 down to 216, up to 240, then up to 248. For height 22, s = 7; row 3 gives 248 -
// 32 * 3 / 7 = 248 - 13 = 235. Rows past the last third keep climbing, and qBound caps the value
// at 255.
int TTBXAthenTheme::HotGradientValue(int row, int height) {
  const int c = height - 1;
  const int s = qMax(1, c / 3);
  int start, end, first;
  if (row < s) {
    start = 248, end = 216, first = 0;
  } else if (row < 2 * s) {
    start = 216, end = 240, first = s;
  } else {
    start = 240, end = 248, first = 2 * s;
  }
  return qBound(0, start + (end - start) * (row - first) / s, 255);
}

void TTBXAthenTheme::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  switch (element) {
    // The panel gets a white fill and then falls through to the same outline as the frame.
    case PE_PanelMenu:
      painter->fillRect(option->rect, kPopupBackground);
      [[fallthrough]];
    case PE_FrameMenu: {
      // A one-pixel outline on the border rectangle; the rest of the border is white.
      const QRect r = option->rect;
      // The intersection keeps the inner fill inside r; it becomes empty for rectangles under 3
      // pixels.
      painter->fillRect(r.adjusted(1, 1, -1, -1).intersected(r), kPopupBackground);
      painter->fillRect(r.left(), r.top(), r.width(), 1, kPopupBorder);
      painter->fillRect(r.left(), r.bottom(), r.width(), 1, kPopupBorder);
      painter->fillRect(r.left(), r.top(), 1, r.height(), kPopupBorder);
      painter->fillRect(r.right(), r.top(), 1, r.height(), kPopupBorder);
      return;
    }
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void TTBXAthenTheme::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  // The area below the last item is painted white like the items.
  if (element == CE_MenuEmptyArea) {
    painter->fillRect(option->rect, kPopupBackground);
    return;
  }
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // Anything other than a menu item, or an option that is not a menu item option, is left to
  // Fusion.
  if (element != CE_MenuItem || !item) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const QRect r = item->rect;
  // Every return after this point calls restore, so pen, brush and font changes do not leak to
  // later painting.
  painter->save();
  painter->fillRect(r, kPopupBackground);
  painter->fillRect(r.left(), r.top(), ImageColumnWidth(), r.height(), kImageColumn);

  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    // The separator is a one-pixel line at mid height, running from where item text starts to the
    // right edge.
    const int y = r.top() + r.height() / 2;
    const int x = r.left() + ImageColumnWidth() + kTextGap;
    painter->fillRect(x, y, r.right() + 1 - x, 1, FSeparator);
    painter->restore();
    return;
  }

  const bool enabled = item->state & State_Enabled;
  // Disabled items are never drawn hot, even when selected.
  const bool hot = enabled && (item->state & State_Selected);
  if (hot) {
    // The frame is inset one pixel at the sides, and the gradient fills one more pixel inside it,
    // row by row.
    const QRect frame = r.adjusted(1, 0, -1, 0);
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    for (int row = 0; row < inner.height(); ++row) {
      const int v = HotGradientValue(row, inner.height());
      painter->fillRect(inner.left(), inner.top() + row, inner.width(), 1, QColor(v, v, v));
    }
    // Outline with its four corner pixels left out.
    painter->fillRect(frame.left() + 1, frame.top(), frame.width() - 2, 1, kHotOutline);
    painter->fillRect(frame.left() + 1, frame.bottom(), frame.width() - 2, 1, kHotOutline);
    painter->fillRect(frame.left(), frame.top() + 1, 1, frame.height() - 2, kHotOutline);
    painter->fillRect(frame.right(), frame.top() + 1, 1, frame.height() - 2, kHotOutline);
  }

  // Disabled takes precedence over hot.
  const QColor text = !enabled ? FDisabledText : hot ? FHotText : FMenuText;
  painter->setPen(text);
  painter->setFont(item->font);
  QString caption = item->text;
  QString shortcut;
  // Text after a tab is the shortcut. It shares the caption's rectangle but is right-aligned.
  if (const int tab = caption.indexOf(QLatin1Char('\t')); tab >= 0) {
    shortcut = caption.mid(tab + 1);
    caption.truncate(tab);
  }
  // The right side keeps kTextGap + 8 pixels free, where a submenu arrow is drawn.
  const QRect textRect = r.adjusted(ImageColumnWidth() + kTextGap, 0, -kTextGap - 8, 0);
  const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  painter->drawText(textRect, flags | Qt::AlignLeft, caption);
  if (!shortcut.isEmpty()) painter->drawText(textRect, flags | Qt::AlignRight, shortcut);

  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
    const int checkWidth = proxy()->pixelMetric(PM_IndicatorWidth, option, widget);
    // The arrow is a 3-pixel-wide, 7-pixel-high triangle pointing right, placed two thirds of the
    // indicator width from the right edge.
    const int x = r.right() + 1 - checkWidth * 2 / 3 - 1;
    const int y = r.top() + r.height() / 2;
    const QPoint arrow[3] = {QPoint(x, y - 3), QPoint(x, y + 3), QPoint(x + 3, y)};
    painter->setPen(Qt::NoPen);
    painter->setBrush(text);
    painter->drawPolygon(arrow, 3);
  }
  painter->restore();
}

int TTBXAthenTheme::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_MenuPanelWidth:
      // The reported panel width keeps items inside the 2-pixel border that drawPrimitive paints,
      // and the zero margins place items directly against it.
      return PopupBorder;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
      return 0;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize TTBXAthenTheme::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                       const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || !item) return QProxyStyle::sizeFromContents(type, option, size, widget);
  // Separators take SeparatorHeight rows, whatever size Qt proposed.
  if (item->menuItemType == QStyleOptionMenuItem::Separator) return QSize(size.width(), SeparatorHeight);
  const QFontMetrics fm(item->font);
  QString caption = item->text;
  const int tab = caption.indexOf(QLatin1Char('\t'));
  // Width is column + gap + caption + gap + 8; a 60-pixel caption without a shortcut needs 24 + 9
  // + 60 + 9 + 8 = 110.
  int width = ImageColumnWidth() + kTextGap + fm.horizontalAdvance(tab >= 0 ? caption.left(tab) : caption) +
              kTextGap + 8;
  if (tab >= 0) width += fm.horizontalAdvance(caption.mid(tab + 1)) + 2 * kTextGap;
  // Never narrower than Qt's proposed size, and at least 22 pixels or the font height + 8 tall.
  return QSize(qMax(width, size.width()), qMax(fm.height() + 8, 22));
}

TTBXAthenTheme* AthenTheme() {
  // Outlives every menu that uses it.
  static const std::unique_ptr<TTBXAthenTheme> theme(new TTBXAthenTheme());
  return theme.get();
}

void SelectAthenTheme() {
  static QPointer<TAthenSelector> selector;
  // QPointer turns null when the selector is destroyed with the application, so a later call can
  // install a new one. Calls made before an application exists do nothing.
  if (selector || !qApp) return;
  // Parented to qApp, so it is deleted together with the application.
  selector = new TAthenSelector(qApp);
  qApp->installEventFilter(selector);
}

void ApplyAthenTheme(QMenu* menu) {
  // A null menu is ignored.
  if (!menu) return;
  menu->setStyle(AthenTheme());
}
