#pragma once
#include <QImage>
#include <QString>

#include "ui/NCForm.h"

class QLabel;
class QPushButton;
class TPicturePanel;

// The program's themed message dialog. ExecuteError and ExecuteConfirm are the
// widget side of ShowErrorDlg / ShowConfirmDlg (platform/Dialogs.h), which reach
// them through the installed TMsgDlgProvider (ui/UiDialogProvider.h).
class TfrmMsgDlg : public TNCForm {
  Q_OBJECT
 public:
  explicit TfrmMsgDlg(QWidget* parent = nullptr);

  // Shows the error picture; one "Ok" button, or secondButton plus "Close".
  // True when the dialog ended with anything but OK (second button, Escape, close).
  static bool ExecuteError(const QString& title, const QString& text, const QString& secondButton);
  // Shows the warning picture; non-empty captions replace "Ok" / "Cancel".
  // True only when the OK button was pressed.
  static bool ExecuteConfirm(const QString& title, const QString& text, const QString& okCaption,
                             const QString& cancelCaption);

  // The steps before showing, for callers (and tests) that show the dialog
  // themselves with OpenModal and read ModalResult.
  void PrepareError(const QString& title, const QString& text, const QString& secondButton);
  void PrepareConfirm(const QString& title, const QString& text, const QString& okCaption,
                      const QString& cancelCaption);
  static bool ErrorResult(int modalResult) { return modalResult != mrOk; }
  static bool ConfirmResult(int modalResult) { return modalResult == mrOk; }

  TPicturePanel* PicturePanel1 = nullptr;
  QLabel* ImgWarning = nullptr;
  QLabel* ImgError = nullptr;
  QLabel* LabTitle = nullptr;
  QLabel* labText = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnOk = nullptr;
  QImage imleft, immiddle, imright;

 protected:
  void FormCreate();
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Centres a window on the screen it belongs to (the primary one when unplaced).
void CenterOnScreen(QWidget* window);
#include "ui/UiDialogProvider.h"
