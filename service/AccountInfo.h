#pragma once
#include <QString>

// Texts of the service's answers as the header shows them.

// The XML reader keeps every byte of character data as one character. Reads
// those bytes as UTF-8 when they are valid UTF-8, else as Latin-1. Text that
// already holds characters beyond one byte is returned unchanged.
QString DecodeAnswerText(const QString& stored);

// Replaces the HTML character references &amp; &lt; &gt; &quot; and &#n;
// (n decimal, or hexadecimal after "$" or "x"). An "&" followed by a
// character other than a, g, l, q or # raises EPlendoError "Invalid HTML
// encoded character (%s) at position %d" (1-based position of the "&");
// references that start like one of the forms but are incomplete stay as
// they are.
QString HtmlDecode(const QString& text);
// The same, but an "&" that begins no reference stays as it is.
QString HtmlDecodeLenient(const QString& text);

// The user caption: first name, a space, last name; both decoded.
QString UserCaption(const QString& firstName, const QString& lastName);

// The window caption for the account's title as the reader stored it:
// decoded like the user's name (without its error), then BrandedCaption.
QString TitleCaption(const QString& storedTitle);

// SizeText(freeSpace) followed by " available —".
QString FreeSpaceCaption(qint64 freeSpace);
