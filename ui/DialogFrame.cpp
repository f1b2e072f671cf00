/*
 * Gives the message and About dialogs one look and one key handling. They share a light raised
 * client panel, a caption band built from three pictures with fixed border colours, and a key
 * handler whose true result means the key was used.
 */
#include "ui/DialogFrame.h"

#include <QKeyEvent>
#include <QPushButton>

#include "ui/GradientPanel.h"
#include "ui/NCForm.h"

TPicturePanel* NewDialogPanel(QWidget* parent) {
  auto* panel = new TPicturePanel(parent);
  panel->SetColor(QColor(0xF5, 0xF5, 0xF5));
  panel->SetBorderWidth(1);
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelEdges(beLeft | beRight | beBottom);
  return panel;
}

void ApplyDialogCaption(TNCForm* form, const QImage& left, const QImage& middle, const QImage& right) {
  form->SetCaptionLeft(left);
  form->SetCaptionMiddle(middle);
  form->SetCaptionRight(right);
  // The height is in logical pixels: a middle picture 60 device pixels high at ratio 2 gives a 30
  // pixel band.
  form->SetCaptionHeight(middle.deviceIndependentSize().toSize().height());
  form->SetOuterBorderColor(QColor(0xBB, 0xBB, 0xBB));
  form->SetInnerBorderColor(QColor(0xD4, 0xD0, 0xC8));
}

bool DialogKeyPress(TNCForm* form, QKeyEvent* event, QPushButton* defaultButton) {
  switch (event->key()) {
    case Qt::Key_Escape:
      form->SetModalResult(mrCancel);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // defaultButton is dereferenced whenever the focus is not on a push button.
      if (auto* button = qobject_cast<QPushButton*>(form->focusWidget()))
        button->click();
      else
        defaultButton->click();
      return true;
    default:
      return false;
  }
}
