#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh profile for one run of build/plendo: its own configuration folder
// (the settings file) and runtime folder (the single-instance lock), so a test
// never touches the user's settings or a copy the user runs.
class TPlendoProfile {
 public:
  TPlendoProfile();
  bool IsValid() const { return FDir.isValid(); }
  QString Root() const { return FDir.path(); }
  QString ConfigHome() const { return FDir.path() + QStringLiteral("/config"); }
  QString RuntimeDir() const { return FDir.path() + QStringLiteral("/run"); }
  QString SettingsPath() const;

  // Writes the settings file as the program keeps it: the account with the
  // password scrambled, the window shown, and the pending files in order.
  void WriteSettings(const QString& url, const QString& user, const QString& password,
                     const QStringList& files);
  QByteArray SettingsBytes() const;

  // The build list is read from the devserver at this address, never from the
  // maker's site.
  void SetBuildListServer(const QString& address);
  QString BuildListUrl() const { return FBuildListUrl; }

  // The environment of a headless run with this profile.
  QProcessEnvironment Environment() const;

 private:
  QTemporaryDir FDir;
  QString FBuildListUrl;
};

// The settings file read back: section -> key -> value (names in lower case).
using TIniValues = QMap<QString, QMap<QString, QString>>;
TIniValues ReadIni(const QString& path);

// The pending files FileCount/File1.. of a settings file.
QStringList PendingFiles(const TIniValues& ini);

// build/plendo.
QString PlendoProgram();

// A file of size bytes of varied content; returns its SHA-256 in hex.
QByteArray WriteTestFile(const QString& path, qint64 size, int seed);
QByteArray Sha256Hex(const QByteArray& data);

#include "platform/Dialogs.h"

// Answers every message and question of the program and records them.
class TRecordingDialogs : public TDialogProvider {
 public:
  struct TShown {
    QString Title;
    QString Text;
  };
  QList<TShown> Shown;
  bool ConfirmAnswer = false;

  TRecordingDialogs() { SetDialogProvider(this); }
  ~TRecordingDialogs() override { SetDialogProvider(nullptr); }
  bool ShowErrorDlg(const QString& title, const QString& text, const QString&) override {
    Shown.append({title, text});
    return false;
  }
  bool ShowConfirmDlg(const QString& title, const QString& text, const QString&, const QString&) override {
    Shown.append({title, text});
    return ConfirmAnswer;
  }
  QStringList Titles() const {
    QStringList titles;
    for (const TShown& shown : Shown) titles << shown.Title;
    return titles;
  }
};

// Keeps OpenWithShell from reaching the desktop; records what it was given.
class TRecordingShell {
 public:
  TRecordingShell();
  ~TRecordingShell();
  QStringList Opened;
};

// Points the program's settings folder and build list at a test profile for
// the life of the object (for a main window created in the test process).
class TProfileEnvironment {
 public:
  explicit TProfileEnvironment(const TPlendoProfile& profile);
  ~TProfileEnvironment();

 private:
  void Set(const char* name, const QString& value);
  QMap<QByteArray, QByteArray> FSaved;
};

// A control of the main window, found by its name in the object tree.
template <class T>
T* Control(QObject& form, const char* name) {
  T* control = form.findChild<T*>(QLatin1String(name));
  Q_ASSERT_X(control, "Control", name);
  return control;
}
