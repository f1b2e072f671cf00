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
