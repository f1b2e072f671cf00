/*
 * Forwards the dialog provider's error and confirmation requests to TfrmMsgDlg's static Execute
 * functions and returns their results unchanged.
 */
#include "ui/UiDialogProvider.h"

#include "ui/MsgDlg.h"

bool TMsgDlgProvider::ShowErrorDlg(const QString& title, const QString& text, const QString& secondButton) {
  return TfrmMsgDlg::ExecuteError(title, text, secondButton);
}

bool TMsgDlgProvider::ShowConfirmDlg(const QString& title, const QString& text, const QString& okCaption,
                                     const QString& cancelCaption) {
  return TfrmMsgDlg::ExecuteConfirm(title, text, okCaption, cancelCaption);
}
