#pragma once
// Adds one missing value to an INI file as it stands, without loading and rewriting it: every
// other line (comments, blank lines, odd spacing, duplicate keys, LF or CR line ends, lines
// before the first section, bytes outside the code page) stays byte for byte. The language
// files collect the texts the program lacks this way, so a translator's file is never
// reformatted and an entry the translator made meanwhile is never replaced.
//
// Pure: bytes in, bytes out, so a table and the fuzzer drive it directly. The file is read by
// IniStore's rules (first matching section and key win, ";" starts a comment).
#include <QByteArray>
#include <QString>

namespace runtime
{

struct IniMerge {
    enum Outcome {
        Added,   // a new line "key=value" (and the section, if the file had none)
        Filled,  // the key stood there with an empty value; that line now holds the value
        Present, // the key holds a value already: the file is left as it is
        Refused, // the names or the value cannot be written as one line of the file
    };
    Outcome outcome = Refused;
    QByteArray bytes; // the new file content; the unchanged input unless Added or Filled
};

// True when section, key and value fit the file: names that read back as themselves (no
// blanks at the ends, no line break, a key without "=" that does not start with ";" or "["),
// a value without a line break and not blank, and only characters of code page 1252.
bool IsMergeableIniValue(const QString &section, const QString &key, const QString &value);

// The key goes after the last entry of the first section of that name (comments that follow
// it stay below the new line); a missing section is appended at the end with CR LF.
IniMerge MergeMissingIniValue(const QByteArray &file, const QString &section, const QString &key,
                              const QString &value);

} // namespace runtime
