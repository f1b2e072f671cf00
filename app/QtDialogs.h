#pragma once
#include <QString>
#include <QStringList>

#include "platform/Dialogs.h"

// The desktop's own services behind the program's platform layer: the add-file
// dialog and "open" for web addresses and folders.
class TQtFileDialogProvider : public TFileDialogProvider {
 public:
  QStringList GetOpenFileNames(const QString& title) override;
};

// A web address (with or without scheme) opens in the browser, an existing
// folder or file in the file manager.
void OpenWithDesktop(const QString& text);

// Installs both for the running program.
void InstallDesktopServices();
