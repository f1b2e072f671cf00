/*
 * Routes messages, questions and the file dialog to whatever providers are installed, held in two
 * file-level pointers. Without a dialog provider, each message goes to standard error and the
 * answer is false; without a file provider, no files are chosen.
 */
#include "platform/Dialogs.h"

#include <cstdio>

namespace {
TDialogProvider* gProvider = nullptr;
TFileDialogProvider* gFileProvider = nullptr;

void Report(const QString& title, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
}
}  // namespace

void SetDialogProvider(TDialogProvider* provider) { gProvider = provider; }
TDialogProvider* DialogProvider() { return gProvider; }

bool ShowErrorDlg(const QString& title, const QString& text, const QString& secondButton) {
  if (gProvider) return gProvider->ShowErrorDlg(title, text, secondButton);
  // false here means an error dialog ended with its OK button, and, for a confirmation, that OK
  // was not pressed.
  Report(title, text);
  return false;
}

bool ShowConfirmDlg(const QString& title, const QString& text, const QString& okCaption,
                    const QString& cancelCaption) {
  if (gProvider) return gProvider->ShowConfirmDlg(title, text, okCaption, cancelCaption);
  Report(title, text);
  return false;
}

void SetFileDialogProvider(TFileDialogProvider* provider) { gFileProvider = provider; }

QStringList GetOpenFileNames(const QString& title) {
  return gFileProvider ? gFileProvider->GetOpenFileNames(title) : QStringList();
}
