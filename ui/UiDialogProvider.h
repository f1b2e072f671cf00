#pragma once
#include "platform/Dialogs.h"

// Shows the program's messages and questions in the themed TfrmMsgDlg. The
// program installs it with SetDialogProvider; tests of logic install scripted ones.
class TMsgDlgProvider : public TDialogProvider {
 public:
  bool ShowErrorDlg(const QString& title, const QString& text, const QString& secondButton) override;
  bool ShowConfirmDlg(const QString& title, const QString& text, const QString& okCaption,
                      const QString& cancelCaption) override;
};
