#pragma once
#include "ui/LoginDlg.h"

class TAccount;

// The login dialog of the program: its OK tries the entries with a sign-in
// of the account (whose record keeps its values), its example and sign-up
// link are the service's.
class TAccountLoginDlg : public TfrmLoginDlg {
  Q_OBJECT
 public:
  explicit TAccountLoginDlg(TAccount& account, QWidget* parent = nullptr);
};
