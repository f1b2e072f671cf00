#pragma once
#include <QString>
#include <functional>

#include "ui/NCForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPicturePanel;
class TLinkLabel;

// What a test sign-in with the dialog's entries gave: success, or the
// reason to show under the address (none: the example is shown again).
struct TLoginAttempt {
  bool Success = false;
  QString ErrorText;
};
using TTryCredentials =
    std::function<TLoginAttempt(const QString& url, const QString& user, const QString& password)>;

// The login dialog: account address, login name, password and whether the
// password is kept. OK accepts the entries only after tryCredentials
// succeeded with them; the entries reach the account settings through the
// preferences flow of the main window, never from here. sampleAddress is
// shown as the example, signUpUrl opened by the sign-up link.
class TfrmLoginDlg : public TNCForm {
  Q_OBJECT
 public:
  TfrmLoginDlg(TTryCredentials tryCredentials, const QString& sampleAddress, const QString& signUpUrl,
               QWidget* parent = nullptr);

  TPicturePanel* PicturePanel = nullptr;
  QLabel* LabUserName = nullptr;
  QLabel* TBXLabel1 = nullptr;
  QLineEdit* efDomain = nullptr;
  QLabel* Labmsg = nullptr;
  QLabel* TBXLabel2 = nullptr;
  QLineEdit* efLogin = nullptr;
  QLabel* TBXLabel3 = nullptr;
  QLineEdit* efPassword = nullptr;
  QCheckBox* cbPassword = nullptr;
  QLabel* TBXLabel5 = nullptr;
  TLinkLabel* LabSignUp = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnOk = nullptr;

  void FormCreate();
  void btnOkClick();
  // Escape cancels and Enter acts like OK, whichever control has the focus;
  // true when the key was consumed.
  bool FormKeyDown(int key);
  void LabSignUpClick();

  // "Example: " and the sample account address.
  QString ExampleText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowMessage(const QString& text, const QColor& color);

  TTryCredentials FTryCredentials;
  QString FSampleAddress;
  QString FSignUpUrl;
};
