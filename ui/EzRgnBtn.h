#pragma once
#include <QImage>
#include <QList>
#include <QRegion>
#include <QTimer>
#include <QWidget>

class QMouseEvent;

enum TPaintMode { pmNormal, pmCrop, pmTransparent };

// The region of a picture's first maxRows rows (all rows when negative) without
// the pixels of colour cut, in logical pixels; built from horizontal runs.
QRegion RegionWithoutColor(const QImage& picture, QRgb cut, int maxRows = -1);

// A button drawn entirely from pictures (normal, hot, pressed, disabled),
// optionally shaped to the outline of its normal picture.
class TEzRgnBtn : public QWidget {
  Q_OBJECT
 public:
  explicit TEzRgnBtn(QWidget* parent = nullptr);

  bool AutoRepeat() const { return FAutoRepeat; }
  void SetAutoRepeat(bool autoRepeat);
  // The button's own enabled state: a disabled button shows PicDsbld and does not
  // click, but still tracks the pointer.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  bool Disabled() const { return !FEnabled; }
  QImage PicIdle() const { return FPicIdle; }
  void SetPicIdle(const QImage& picture);
  QImage PicDown() const { return FPicDown; }
  void SetPicDown(const QImage& picture);
  QImage PicUp() const { return FPicUp; }
  void SetPicUp(const QImage& picture);
  QImage PicDsbld() const { return FPicDsbld; }
  void SetPicDsbld(const QImage& picture);
  TPaintMode PaintMode() const { return FPaintMode; }
  void SetPaintMode(TPaintMode mode);
  // Images 0, 1, 2, 3 (as far as present) become PicIdle, PicUp, PicDown, PicDsbld.
  void SetImageList(const QList<QImage>& images);

  // The picture the button shows now (may be null).
  QImage CurrentPicture() const;
  bool MouseOver() const { return FMouseOver; }
  bool ButtonDown() const { return FButtonDown; }
  bool OutlineApplied() const { return FOutlineApplied; }
  bool Repeating() const { return FRepeatTimer.isActive(); }

  // The pointer-over flag becomes whether the pointer lies on the button's window
  // rectangle; repaints when it changed. The main window calls this on its timer
  // because a leave is not always reported.
  void RefreshHover();
  void RefreshHoverAt(const QPoint& globalPos);
  // A click from the keyboard or an assistive tool: OnClick when enabled.
  void Press();

 signals:
  void OnClick();
  void OnMouseDown(QMouseEvent* event);
  void OnMouseUp(QMouseEvent* event);
  void OnMouseEnter();
  void OnMouseLeave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void LookChanged();
  void UpdateRepeat();
  void ApplyOutline();
  void RemoveOutline();

  bool FAutoRepeat = false;
  bool FEnabled = true;
  QImage FPicIdle, FPicDown, FPicUp, FPicDsbld;
  TPaintMode FPaintMode = pmNormal;
  bool FMouseOver = false;
  bool FButtonDown = false;
  bool FPressedHere = false;
  bool FSpaceDown = false;
  bool FOutlineApplied = false;
  QTimer FRepeatTimer;
};
