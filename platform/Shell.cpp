/*
 * Opens text with the desktop, through the installed handler when one is set, else by starting
 * xdg-open detached without waiting for it.
 */
#include "platform/Shell.h"

#include <QProcess>

namespace {
std::function<void(const QString&)> gHandler;
}

void SetShellHandler(std::function<void(const QString&)> handler) { gHandler = std::move(handler); }

void OpenWithShell(const QString& text) {
  if (text.trimmed().isEmpty()) return;
  if (gHandler) {
    gHandler(text);
    return;
  }
  QProcess::startDetached(QStringLiteral("xdg-open"), {text});
}
