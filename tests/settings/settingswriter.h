#pragma once
#include <QString>

#include "settings/SettingsFile.h"

// The crash test's child: the test executable started with this switch
// rewrites the settings file for ever (until killed), alternating a full
// rewrite with SettingsWriterData(0) and a list rewrite with the files of
// SettingsWriterData(1). It writes the line "ready" to stdout just before it
// starts and "written" after each write.
inline const QString SettingsWriterSwitch = QStringLiteral("--rewrite-settings-until-killed");

// Two distinct settings records sharing one account.
TSettingsData SettingsWriterData(int which);
