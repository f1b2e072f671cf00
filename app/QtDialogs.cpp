/*
 * Connects the platform layer to Qt: a multi-file open dialog returning the chosen paths, and an
 * opener sending existing paths to the file manager and http or https URLs to the browser.
 */
#include "app/QtDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "platform/FileAttributes.h"
#include "platform/FileNames.h"
#include "platform/Shell.h"

QStringList TQtFileDialogProvider::GetOpenFileNames(const QString& title) {
  QFileDialog dialog(nullptr, title);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setSizeGripEnabled(true);
  // Cancel yields an empty list.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void OpenWithDesktop(const QString& text) {
  const QString target = text.trimmed();
  if (target.isEmpty()) return;
  // Folders and files that exist go to the file manager; anything else must
  // be a web page with its scheme.
  if (PathKindOf(target) != pkNothing) {
    QDesktopServices::openUrl(LocalFileUrlOf(target));
    return;
  }
  const QUrl url(target, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Other schemes, and text without one, are ignored.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
  QDesktopServices::openUrl(url);
}

void InstallDesktopServices() {
  // Static, so the registered pointer stays valid for the whole program.
  static TQtFileDialogProvider provider;
  SetFileDialogProvider(&provider);
  SetShellHandler(OpenWithDesktop);
}
