#pragma once
// Copy with expansion of SZDD-compressed files, and a delete that tries harder and tells
// the operator why a file resists. Both take paths with "$" folder tokens.
#include <QString>

namespace runtime {

// A source made by compress.exe/mscompress (SZDD) is expanded, any other file copied byte
// for byte; an existing target is replaced. The target is written beside itself first, so a
// failed copy leaves it as it was.
bool CopyFileExpanded(const QString &source, const QString &target);

// True if the file is gone; each failed stage is reported through Notice().
bool DeleteFileForce(const QString &path);

// The file's attributes in the Windows bit layout, mapped from POSIX: read-only (bit 0) when
// the owner may not write, hidden (bit 1) for a leading dot, directory (bit 4), archive
// (bit 5) for a regular file, reparse point (bit 10) for a symbolic link; 0xFFFF when the
// file cannot be examined.
quint16 FileAttributeWord(const QString &path);

} // namespace runtime
