#pragma once
#include <QString>
#include <QStringList>

// What the settings file carries. The main window maps its placement, its
// account record and its upload list into this and back.
struct TSettingsData {
  // Window placement. LoadSettings keeps the values passed in where the file
  // has none, so the caller fills in the window's current placement first.
  int PosX = 50;
  int PosY = 55;
  int Width = 0;
  int Height = 0;
  bool Visible = true;  // ShowOnNextStart

  QString Url;       // account address, without scheme
  QString User;      // login name
  QString Password;  // plain in memory; scrambled in the file
  bool SavePassword = false;

  // Pending uploads in list order (SaveSettings writes them; LoadSettings
  // returns the stored paths that are not empty). A path is kept as its file
  // name's bytes (platform/FileNames), and is read back the same, line breaks,
  // trailing blanks and bytes that are not UTF-8 included.
  QStringList Files;
  // FileCount as stored: it decides whether the start-up starts the scheduler,
  // whatever the number of paths that were actually found.
  int FileCount = 0;
};

// <settings folder>/Plendo!.ini; creates the folder (EPlendoError on failure).
QString SettingsFileName();

// Reads the file into data; an absent file leaves data as it was except that
// the account and file list are empty. A file that exists but cannot be read
// is reported to the user, read as empty and never written over in this run:
// the saves below then do nothing (SettingsReadOnly tells).
//
// The file is read once; what the saves keep of it (the sections they do not
// write, the encoding) is held in memory, and read again only when the file
// on disk was changed by someone else.
void LoadSettings(TSettingsData& data);

// True once the file was found unreadable in this run.
bool SettingsReadOnly();

// Replaces the "Files" section, keeping the other sections as they are on
// disk. files: the pending entries in list order.
// The file is replaced atomically, readable by its owner only; a symbolic link
// to it stays a link. A failure is reported to the user (ShowErrorDlg) and
// leaves the old file in place; the result tells whether the file was written.
bool SaveFileList(const QStringList& files);

// Rewrites the whole file from data, in the encoding the file had.
bool SaveSettings(const TSettingsData& data);
