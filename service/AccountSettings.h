#pragma once
#include <QString>

// The account the program works with. Url is the account address without
// scheme; Password is kept plain in memory (scrambled only on disk).
struct TAccountSettings {
  QString Url;
  QString User;
  QString Password;
  bool SavePassword = false;
};

// The program-wide account record. Defined here, inline, so the lower layers
// that read or fill it (settings, upload) need no link to the service library.
inline TAccountSettings& AccountSettings() {
  static TAccountSettings settings;
  return settings;
}
