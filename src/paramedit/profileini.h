#pragma once
// An INI file read and written the way the operating system's profile routines do it:
// every write reaches the file at once (crash-safe rewrite), the file's other lines and its
// comments stay as they are, section and key names match without regard to case, and a pair
// of double quotes around a whole value is removed when it is read. The text is kept in
// memory and read again when the file on disk has changed since.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace paramedit
{

class ProfileIni
{
public:
    ProfileIni() = default;
    explicit ProfileIni(const QString &path) { open(path); }

    void open(const QString &path);
    QString path() const { return path_; }
    // Reads the file again if it changed on disk since it was read or written.
    void refresh();

    bool sectionExists(const QString &section) const;
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def = {}) const
    {
        return value(section, key).value_or(def);
    }
    // The keys of the section in file order (the first of a repeated key only).
    QStringList keys(const QString &section) const;

    // False if the file could not be written; the text in memory then keeps the change.
    bool writeString(const QString &section, const QString &key, const QString &value);
    // Several keys of one section in one write of the file: all of them or, on a failed
    // write, none (the text in memory is read again from the file).
    bool writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values);
    // Drops the text in memory and reads the file again.
    void reload() { load(); }
    bool eraseSection(const QString &section);

private:
    struct SectionSpan {
        int header = -1; // line index of "[name]"
        int end = 0;     // one past its last line
    };
    void load();
    void index();
    void setLine(const QString &section, const QString &key, const QString &value);
    bool save();
    std::optional<SectionSpan> span(const QString &section) const;
    int keyLine(const SectionSpan &s, const QString &key) const;

    QString path_;
    QStringList lines_;
    QHash<QString, SectionSpan> sections_; // upper-case name -> first section of that name
    QDateTime stamp_;
    qint64 size_ = -1;
};

// The parameter editor's catalogue file, Defaultspath + "/defaults.ini", opened at first use.
ProfileIni &CatalogueFile();
// Points the catalogue file at another path (the program start, tests).
void OpenCatalogueFile(const QString &path);

} // namespace paramedit
