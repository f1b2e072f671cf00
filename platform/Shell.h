#pragma once
#include <QString>
#include <functional>

// Hands a web address or a folder to the desktop ("open"). Blank text does
// nothing; failures are ignored. The window layer may install Qt's desktop
// services; tests install a recorder.
void OpenWithShell(const QString& text);
void SetShellHandler(std::function<void(const QString&)> handler);
