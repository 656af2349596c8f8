#pragma once
// An INI file held in memory as ordered sections of ordered lines. Pure: no file access and
// no globals, so the program INI, the update file processing and the fuzzers share it.
// Section and key names match without regard to case; the first match wins.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace runtime {

// Trims the characters the INI treats as blank: code points 0..32.
QString IniTrim(const QString &text);
// Upper case as the 8-bit code page knows it: one character for one, and only where the
// upper-case letter exists in Windows-1252 (so "ß" and "µ" stay).
QString IniUpperCase(const QString &text);
// Splits file text at CR LF, LF or a lone CR.
QStringList SplitIniText(const QString &text);

class IniStore
{
public:
    struct Section {
        QString name;
        QStringList lines; // "name=value" or a text without "="
    };

    void clear() { sections_.clear(); }
    bool isEmpty() const { return sections_.isEmpty(); }
    const QList<Section> &sections() const { return sections_; }

    // Replaces the content by the lines, read by the file's loading rules.
    void loadLines(const QStringList &lines);
    // The same from 8-bit file bytes (Windows-1252, CR LF or LF).
    void loadBytes(const QByteArray &bytes);

    bool hasSection(const QString &section) const;
    QStringList sectionLines(const QString &section) const;
    std::optional<QString> value(const QString &section, const QString &key) const;

    void write(const QString &section, const QString &key, const QString &value);
    bool removeKey(const QString &section, const QString &key);
    bool removeSection(const QString &section);

    // As a flush writes them: "[name]", the lines, an empty line, for each section.
    QStringList toLines() const;
    QByteArray toBytes() const; // Windows-1252, CR LF

private:
    int sectionIndex(const QString &section) const;
    static int lineIndex(const QStringList &lines, const QString &key);

    QList<Section> sections_;
};

} // namespace runtime
