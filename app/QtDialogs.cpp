#include "app/QtDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include "platform/Shell.h"

QStringList TQtFileDialogProvider::GetOpenFileNames(const QString& title) {
  QFileDialog dialog(nullptr, title);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void OpenWithDesktop(const QString& text) {
  const QString target = text.trimmed();
  if (target.isEmpty()) return;
  QUrl url;
  if (QFileInfo::exists(target))
    url = QUrl::fromLocalFile(target);
  else if (target.contains(QLatin1String("://")))
    url = QUrl(target, QUrl::TolerantMode);
  else
    url = QUrl(QStringLiteral("http://") + target, QUrl::TolerantMode);
  // Only web pages and local places are handed on; anything else is ignored.
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
    return;
  QDesktopServices::openUrl(url);
}

void InstallDesktopServices() {
  static TQtFileDialogProvider provider;
  SetFileDialogProvider(&provider);
  SetShellHandler(OpenWithDesktop);
}
