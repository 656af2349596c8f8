#pragma once
// The translation manager: one language file per language in the language folder, named
// after the language ("1033.lng"), an INI file in code page 1252. Program texts live in
// section "Global", a window's captions in the section named after the window.
//
// Reads and writes may come from any thread (the acquisition thread translates its limit
// message); the file itself is written only on the UI thread, after the event that added
// texts, and whenever the language changes. A text is added by merging it into the file as it
// is on disk at that moment, so a translator's edits and comments made while the program runs
// stay, and an entry the translator made meanwhile is never replaced.
#include "runtime/inistore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

namespace dialogs
{

inline const QString LanguageFileSuffix = QStringLiteral(".lng");

class LangManager : public QObject
{
    Q_OBJECT
public:
    explicit LangManager(QObject *parent = nullptr);
    ~LangManager() override; // writes texts still pending

    void setLanguageFolder(const QString &folder);
    QString languageFolder() const { return folder_; }
    // Names of the language files in the folder, without ".lng", in file-name order.
    QStringList languages() const;

    // Makes `name` the current language; a name without a file leaves everything as it is.
    bool setLanguage(const QString &name);
    QString language() const;
    bool hasFile() const;

    // The stored text, or an empty text when the key or the file is missing.
    QString readValue(const QString &section, const QString &key) const;
    // Nothing happens when no file is open, or when the text cannot stand on one line of the
    // file in its code page.
    void writeValue(const QString &section, const QString &key, const QString &value);
    // Merges the added texts into the file now; false if the file could not be written.
    // A file that has gone or may not be written is left alone (its texts are dropped).
    bool flush();

private:
    struct Pending {
        QString section, key, value;
    };
    void scheduleFlush();
    Q_INVOKABLE void flushQueued(); // the UI thread's end of scheduleFlush

    QString folder_;
    mutable std::mutex lock_;
    QString name_;     // current language, empty for none
    QString filePath_; // its file
    runtime::IniStore store_;      // what lookups see: the file as last read, plus pending_
    QList<Pending> pending_;       // texts not yet in the file
    bool flushQueued_ = false;
};

} // namespace dialogs
