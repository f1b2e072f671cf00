#pragma once
#include <QByteArray>
#include <QString>

// Builds shell-link (.lnk) files byte by byte from the documented format, so
// tests need no shortcut made on Windows. Header-only: the intake tests use it too.
struct TLinkFixture {
  bool Unicode = true;       // string data in UTF-16 (IsUnicode)
  bool IdList = false;       // a target ID list to skip
  bool LinkInfo = true;      // a LinkInfo block with a local path
  bool UnicodeInfo = false;  // LinkInfo also carries the Unicode paths
  bool NetworkOnly = false;  // LinkInfo flags say: network target, no local path
  bool ForceNoLinkInfo = false;
  QString LocalBasePath;  // as Windows stores it, backslashes allowed
  QString CommonPathSuffix;
  QString Name;          // description string, "" for none
  QString RelativePath;  // "" for none
};

namespace shelllinkfixture_detail {

inline void U16(QByteArray& out, quint32 v) {
  out.append(char(v & 0xFF));
  out.append(char((v >> 8) & 0xFF));
}

inline void U32(QByteArray& out, quint32 v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}

inline void PutU32(QByteArray& out, qsizetype at, quint32 v) {
  QByteArray bytes;
  U32(bytes, v);
  out.replace(at, 4, bytes);
}

inline QByteArray Utf16(const QString& text) {
  QByteArray out;
  for (QChar c : text) U16(out, c.unicode());
  return out;
}

// Counted in characters of the stored form: UTF-16 units, or bytes of the
// locale's code page.
inline void CountedString(QByteArray& out, const QString& text, bool unicode) {
  const QByteArray bytes = unicode ? Utf16(text) : text.toLocal8Bit();
  U16(out, quint32(unicode ? text.size() : bytes.size()));
  out.append(bytes);
}

inline QByteArray LinkInfoBlock(const TLinkFixture& link) {
  const quint32 headerSize = link.UnicodeInfo ? 0x24 : 0x1C;
  QByteArray info(headerSize, '\0');
  PutU32(info, 4, headerSize);
  PutU32(info, 8, link.NetworkOnly ? 0x2 : 0x1);
  // VolumeID: size, drive type (fixed), serial number, label offset, empty label.
  PutU32(info, 0x0C, quint32(info.size()));
  QByteArray volume;
  U32(volume, 0x11);
  U32(volume, 3);
  U32(volume, 0x1234ABCD);
  U32(volume, 0x10);
  volume.append('\0');
  info.append(volume);
  PutU32(info, 0x10, quint32(info.size()));
  info.append(link.LocalBasePath.toLocal8Bit()).append('\0');
  PutU32(info, 0x18, quint32(info.size()));
  info.append(link.CommonPathSuffix.toLocal8Bit()).append('\0');
  if (link.UnicodeInfo) {
    PutU32(info, 0x1C, quint32(info.size()));
    info.append(Utf16(link.LocalBasePath)).append(2, '\0');
    PutU32(info, 0x20, quint32(info.size()));
    info.append(Utf16(link.CommonPathSuffix)).append(2, '\0');
  }
  PutU32(info, 0, quint32(info.size()));
  return info;
}

}  // namespace shelllinkfixture_detail

inline QByteArray BuildLink(const TLinkFixture& link) {
  using namespace shelllinkfixture_detail;
  quint32 flags = 0;
  if (link.IdList) flags |= 0x1;
  if (link.LinkInfo) flags |= 0x2;
  if (!link.Name.isEmpty()) flags |= 0x4;
  if (!link.RelativePath.isEmpty()) flags |= 0x8;
  if (link.Unicode) flags |= 0x80;
  if (link.ForceNoLinkInfo) flags |= 0x100;

  QByteArray out;
  U32(out, 0x4C);
  out.append(QByteArray::fromHex("0114020000000000C000000000000046"));
  U32(out, flags);
  U32(out, 0x20);               // target attributes: archive
  out.append(3 * 8, '\0');      // creation, access, write times
  U32(out, 1234);               // target size
  U32(out, 0);                  // icon index
  U32(out, 1);                  // show normal
  U16(out, 0);                  // hot key
  out.append(2 + 4 + 4, '\0');  // reserved
  Q_ASSERT(out.size() == 0x4C);

  if (link.IdList) {
    QByteArray ids;
    U16(ids, 12);  // one item of 12 bytes, then the terminal zero
    ids.append(QByteArray::fromHex("1F50E04FD020EA3A6910"));
    U16(ids, 0);
    U16(out, quint32(ids.size()));
    out.append(ids);
  }
  if (link.LinkInfo) out.append(LinkInfoBlock(link));
  if (!link.Name.isEmpty()) CountedString(out, link.Name, link.Unicode);
  if (!link.RelativePath.isEmpty()) CountedString(out, link.RelativePath, link.Unicode);
  return out;
}
