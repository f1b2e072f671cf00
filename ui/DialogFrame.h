#pragma once
#include <QImage>

class QKeyEvent;
class QPushButton;
class QWidget;
class TNCForm;
class TPicturePanel;

// What the message dialog and the About dialog share of their look and keys.

// The light panel that fills the dialog's client area, raised on the left,
// right and bottom edges so it meets the caption band above.
TPicturePanel* NewDialogPanel(QWidget* parent);

// The caption band drawn from the three pictures (its height is the middle
// one's) and the grey border lines.
void ApplyDialogCaption(TNCForm* form, const QImage& left, const QImage& middle, const QImage& right);

// Escape ends the dialog with mrCancel; Return and Enter press the focused
// button, or defaultButton when no button has the focus. False for other keys.
bool DialogKeyPress(TNCForm* form, QKeyEvent* event, QPushButton* defaultButton);
