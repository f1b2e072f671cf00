#pragma once
#include <QString>
#include <QStringList>

// The program's messages and questions. Logic calls the two free functions;
// the window layer installs the themed dialogs, tests install scripted answers.
class TDialogProvider {
 public:
  virtual ~TDialogProvider() = default;
  // True when the dialog ended with anything but its OK button.
  virtual bool ShowErrorDlg(const QString& title, const QString& text, const QString& secondButton) = 0;
  // True only when the OK button was pressed.
  virtual bool ShowConfirmDlg(const QString& title, const QString& text, const QString& okCaption,
                              const QString& cancelCaption) = 0;
};

// Installs a provider; nullptr restores the default, which writes the message
// to standard error and answers as if OK / No were pressed (nobody to ask).
void SetDialogProvider(TDialogProvider* provider);
TDialogProvider* DialogProvider();

bool ShowErrorDlg(const QString& title, const QString& text, const QString& secondButton = QString());
bool ShowConfirmDlg(const QString& title, const QString& text, const QString& okCaption = QString(),
                    const QString& cancelCaption = QString());

// The file dialog of the add-file button: several existing files, or none.
class TFileDialogProvider {
 public:
  virtual ~TFileDialogProvider() = default;
  virtual QStringList GetOpenFileNames(const QString& title) = 0;
};
void SetFileDialogProvider(TFileDialogProvider* provider);
QStringList GetOpenFileNames(const QString& title);
