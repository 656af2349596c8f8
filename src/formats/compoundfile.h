#pragma once
// A compound file (the container of Excel 97-2003 workbooks) holding one stream: version 3,
// 512-byte sectors, the stream padded to a multiple of 4096 bytes so that it never lives in
// the mini stream. Pure: bytes in, bytes out.
#include <QByteArray>
#include <QString>

namespace formats
{

// An empty result means the stream is too large for a file without extra FAT index
// sectors (over about 6.8 MB), which a series never reaches.
QByteArray BuildCompoundFile(const QString &streamName, const QByteArray &stream);

} // namespace formats
