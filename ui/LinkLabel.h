#pragma once
#include <QLabel>

// A text link ("Preferences", "Sign up here"): clicked with the mouse, or
// reached with Tab and activated with Enter or Space. Shows a dotted focus
// frame while it has the keyboard focus.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

  // What a click does; also the accessible press action.
  void Activate();

 signals:
  void Clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
