#pragma once
// The one conversion between the program's QString texts and the 8-bit Windows-1252
// text of files, INI, logs, language files and both serial lines.
#include <QByteArray>
#include <QString>

namespace runtime {

// Bytes 0x80..0x9F follow the Windows-1252 table; the five unassigned bytes map to the
// C1 control of the same value so that every byte survives a round trip.
QString fromCp1252(QByteArrayView bytes);

// Characters outside Windows-1252 become '?'.
QByteArray toCp1252(QStringView text);

// The Windows-1252 byte of one character, or -1 if it has none.
int cp1252Byte(QChar c);

} // namespace runtime
