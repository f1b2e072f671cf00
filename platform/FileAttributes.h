#pragma once
#include <QString>
#include <QtGlobal>
#include <vector>

// File attributes with the values the upload intake reasons in. Linux has no
// such bits; FileAttributesOf and ListFolder derive them from the file type.
constexpr quint32 faReadOnly = 0x1;
constexpr quint32 faHidden = 0x2;
constexpr quint32 faSystem = 0x4;
constexpr quint32 faDirectory = 0x10;
constexpr quint32 faArchive = 0x20;
constexpr quint32 faDevice = 0x40;
constexpr quint32 faNormal = 0x80;
constexpr quint32 faTemporary = 0x100;
constexpr quint32 faSparseFile = 0x200;
constexpr quint32 faReparsePoint = 0x400;
// Sockets, FIFOs and device nodes: reading one could block an upload for ever,
// so they carry a bit of their own that no attribute filter admits.
constexpr quint32 faSpecialFile = 0x80000000u;

// Paths here are file names as DecodeFileName (platform/FileNames) makes them
// text, so a name that is not UTF-8 still reaches the file it names.

// A folder carries faDirectory, a regular file faArchive, a name starting with
// "." adds faHidden; a symbolic link is a reparse point and is not followed.
// Permissions never give faReadOnly. Returns 0 when nothing is at path.
quint32 FileAttributesOf(const QString& path);

struct TFolderEntry {
  QString Name;
  quint32 Attributes = 0;
};

// The folder's entries in the order the file system returns them, "." and ".."
// included, as a directory search reports them. Empty when the folder cannot
// be read; readable (when given) tells that case from an empty folder.
std::vector<TFolderEntry> ListFolder(const QString& folder, bool* readable = nullptr);

// What is at path, symbolic links followed.
enum TPathKind { pkNothing, pkFile, pkFolder, pkOther };
TPathKind PathKindOf(const QString& path);

// The size of what is at path (links followed), 0 when nothing is there.
qint64 PathSizeOf(const QString& path);

// path with every link, "." and ".." resolved; empty when it cannot be.
QString CanonicalPathOf(const QString& path);
