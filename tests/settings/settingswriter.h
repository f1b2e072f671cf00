#pragma once
#include <QString>

#include "settings/SettingsFile.h"

// The crash test's child: the test executable started with this switch
// rewrites the settings file for ever (until killed), alternating a full
// rewrite with SettingsWriterData(0) and a list rewrite with the files of
// SettingsWriterData(1). It writes the line "ready" to stdout just before it
// starts and "written" after each write.
inline const QString SettingsWriterSwitch = QStringLiteral("--rewrite-settings-until-killed");
// Given after the switch, the child instead saves short lists one after the
// other as fast as it can: the first 1 to 40 files of SettingsWriterData(1).
inline const QString SettingsWriterSmallSaves = QStringLiteral("small-saves");

// Two distinct settings records sharing one account.
TSettingsData SettingsWriterData(int which);
