#pragma once
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <array>

class QEventLoop;
class TGradientPanel;
class TPicturePanel;

// Whether the tray uses the modern picture set. Always true on this platform.
bool ModernTray();

// The light palette every skinned window is drawn for: dark text on light
// faces, whatever palette the desktop's theme hands the application.
QPalette SkinPalette();

enum TCaptionButton { cbClose = 0, cbMinimize = 1, cbMaximize = 2 };
enum TCaptionButtonState { cbsNormal = 0, cbsHot = 1, cbsPressed = 2 };
enum TFormBorderStyle { bsSizeable, bsDialog };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Hit-test answers, numbered as the platform numbers them.
enum THitTest {
  htNowhere = 0,
  htClient = 1,
  htCaption = 2,
  htMinButton = 8,
  htMaxButton = 9,
  htLeft = 10,
  htRight = 11,
  htTop = 12,
  htTopLeft = 13,
  htTopRight = 14,
  htBottom = 15,
  htBottomLeft = 16,
  htBottomRight = 17,
  htClose = 20
};

// Base of every window of the program: a frameless top-level window that draws
// its own caption band (three pictures, centred bold title, caption buttons) and
// a border of two one-pixel lines that blends into a header and a footer panel.
// Children go into ClientArea(), which sits inside the border, below the caption.
class TNCForm : public QWidget {
  Q_OBJECT
 public:
  explicit TNCForm(TFormBorderStyle borderStyle = bsSizeable, int borderIcons = biSystemMenu,
                   QWidget* parent = nullptr);
  ~TNCForm() override;

  // The program's main window: the windows opened modally stand on it (the
  // desktop places them by it and keeps them above it).
  static void SetMainForm(QWidget* form);
  static QWidget* MainForm();

  // Folder of the caption button bitmaps; default: ":/imgs", the program's own resources.
  static void SetImagesFolder(const QString& folder);
  static QString ImagesFolder();
  // Width of the zone at the edges of a sizeable window that resizes it.
  static constexpr int SizingBorder = 4;

  bool NativeFrame() const { return FNativeFrame; }
  int CaptionHeight() const { return FCaptionHeight; }
  void SetCaptionHeight(int height);
  QColor OuterBorderColor() const { return FOuterBorderColor; }
  void SetOuterBorderColor(const QColor& color);
  QColor InnerBorderColor() const { return FInnerBorderColor; }
  void SetInnerBorderColor(const QColor& color);
  void SetCaptionLeft(const QImage& picture);
  void SetCaptionMiddle(const QImage& picture);
  void SetCaptionRight(const QImage& picture);
  TGradientPanel* HeaderPanel() const { return FHeaderPanel; }
  void SetHeaderPanel(TGradientPanel* panel);
  TPicturePanel* FooterPanel() const { return FFooterPanel; }
  void SetFooterPanel(TPicturePanel* panel);
  bool ShowCloseButton() const { return FShowCloseButton; }
  void SetShowCloseButton(bool show);
  bool HasMinimizeButton() const { return FHasMinimizeButton; }
  bool HasMaximizeButton() const { return FHasMaximizeButton; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  bool Active() const { return FActive; }
  // Hooks may set this before the frame repaints (a window keeping its caption active).
  void SetActive(bool active);
  TCaptionButtonState ButtonState(TCaptionButton button) const { return FButtonStates[button]; }

  // The widget that holds the window's content, inside the border and below the caption.
  QWidget* ClientArea();
  // Sizes the window so the client area gets the given size.
  void SetClientSize(int width, int height);

  void PaintFrame();
  void RefreshCaptionHover();
  bool UpdateCaptionHover(const QPoint& globalPos);
  // The button's rectangle in screen coordinates; empty when the button does not exist.
  QRect CaptionButtonRect(TCaptionButton button) const;
  // The platform's hit-test answer for a screen point; also refreshes the hover look.
  THitTest NCHitTest(const QPoint& globalPos);
  // The outline last given to the window (window coordinates).
  QRegion WindowShape() const { return FWindowShape; }
  void UpdateWindowShape();

  // Modal use: ShowModal runs until ModalResult is set (buttons, Escape, close);
  // OpenModal shows the window modally without waiting (Finished tells the end).
  int ShowModal();
  void OpenModal();
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result);

 signals:
  void Finished(int modalResult);

 protected:
  virtual void Activated() {}
  virtual void Deactivated() {}

  void paintEvent(QPaintEvent* event) override;
  bool EdgesDamaged(const QRegion& region, int top, int height) const;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QRect LocalButtonRect(TCaptionButton button) const;
  bool ButtonExists(TCaptionButton button) const;
  void UpdateMargins();
  void PaintCaptionBand(QPainter& window);
  // The caption button strip drawn for a pixel ratio other than 1.
  QImage GlyphStrip(TCaptionButton button, qreal dpr) const;
  void ApplyEdgeCursor(THitTest code);
  void ActOnButton(TCaptionButton button);

  bool FNativeFrame = false;
  TFormBorderStyle FBorderStyle;
  int FCaptionHeight = 0;
  QColor FOuterBorderColor{0xBB, 0xBB, 0xBB};
  QColor FInnerBorderColor{0xD4, 0xD0, 0xC8};
  TPicturePanel* FCaptionHolder = nullptr;  // never shown; holds and paints the caption pictures
  TGradientPanel* FHeaderPanel = nullptr;
  TPicturePanel* FFooterPanel = nullptr;
  bool FShowCloseButton = true;
  bool FHasMinimizeButton = false;
  bool FHasMaximizeButton = false;
  bool FActive = false;
  std::array<TCaptionButtonState, 3> FButtonStates{cbsNormal, cbsNormal, cbsNormal};
  std::array<QImage, 3> FButtonStrips;
  mutable std::array<QImage, 3> FGlyphStrips;
  mutable qreal FGlyphRatio = 0;
  QRect FLastWindowRect;
  QRegion FWindowShape;
  bool FBuildingShape = false;
  QWidget* FClientArea = nullptr;

  // Pointer tracking: a pressed caption button, or a move/resize the frame does itself.
  int FTrackedButton = -1;
  THitTest FDragCode = htNowhere;
  QPoint FDragStartGlobal;
  QRect FDragStartGeometry;

  int FModalResult = mrNone;
  QEventLoop* FModalLoop = nullptr;
};
