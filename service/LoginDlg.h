#pragma once
#include <QString>

#include "ui/NCForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAccount;
struct TAccountSettings;
class TPicturePanel;
class TLinkLabel;

// The login dialog: account address, login name, password and whether the
// password is kept. OK accepts the entries only after a sign-in with them
// succeeded; the entries reach the account settings through the preferences
// flow of the main window, never from here.
class TfrmLoginDlg : public TNCForm {
  Q_OBJECT
 public:
  TfrmLoginDlg(TAccount& account, TAccountSettings& settings, QWidget* parent = nullptr);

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

  // "Example: " and a sample account address.
  static QString ExampleText();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowMessage(const QString& text, const QColor& color);

  TAccount& FAccount;
  TAccountSettings& FSettings;
};
