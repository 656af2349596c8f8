#include "dialogs/langmanager.h"

#include "runtime/atomicfile.h"
#include "runtime/inimerge.h"
#include "runtime/strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace dialogs
{

LangManager::LangManager(QObject *parent) : QObject(parent) {}

LangManager::~LangManager()
{
    flush();
}

void LangManager::setLanguageFolder(const QString &folder)
{
    QString f = folder;
    while (f.size() > 1 && f.endsWith(runtime::PathSep))
        f.chop(1);
    folder_ = f;
}

QStringList LangManager::languages() const
{
    if (folder_.isEmpty()) return {};
    const QFileInfoList files =
        QDir(folder_).entryInfoList({QStringLiteral("*") + LanguageFileSuffix},
                                    QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    QStringList names;
    for (const QFileInfo &fi : files)
        if (fi.fileName().endsWith(LanguageFileSuffix, Qt::CaseInsensitive))
            names.append(fi.fileName().chopped(LanguageFileSuffix.size()));
    return names;
}

bool LangManager::setLanguage(const QString &name)
{
    QString fileName;
    for (const QString &n : languages())
        if (n.compare(name, Qt::CaseInsensitive) == 0) fileName = n;
    if (fileName.isEmpty()) return false;

    flush();
    const QString path = folder_ + runtime::PathSep + fileName + LanguageFileSuffix;
    QFile f(path);
    runtime::IniStore store;
    if (f.open(QIODevice::ReadOnly)) store.loadBytes(f.readAll());
    std::lock_guard l(lock_);
    name_ = fileName;
    filePath_ = path;
    store_ = std::move(store);
    pending_.clear();
    return true;
}

QString LangManager::language() const
{
    std::lock_guard l(lock_);
    return name_;
}

bool LangManager::hasFile() const
{
    std::lock_guard l(lock_);
    return !filePath_.isEmpty();
}

QString LangManager::readValue(const QString &section, const QString &key) const
{
    std::lock_guard l(lock_);
    if (filePath_.isEmpty()) return {};
    return store_.value(section, key).value_or(QString());
}

void LangManager::writeValue(const QString &section, const QString &key, const QString &value)
{
    // A line break would split the entry; a character outside the code page would reach the
    // translator as "?".
    if (!runtime::IsMergeableIniValue(section, key, value)) return;
    {
        std::lock_guard l(lock_);
        if (filePath_.isEmpty()) return;
        store_.write(section, key, value);
        pending_.append({section, key, value});
    }
    scheduleFlush();
}

void LangManager::scheduleFlush()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        flush();
        return;
    }
    {
        std::lock_guard l(lock_);
        if (flushQueued_) return;
        flushQueued_ = true;
    }
    // Texts usually come in bursts (a window being built): one rewrite after the burst,
    // and never a file write on the thread that asked. The call carries nothing (the texts lie
    // in pending_ under our lock), so ThreadSanitizer sees the order.
    QMetaObject::invokeMethod(this, "flushQueued", Qt::QueuedConnection);
}

void LangManager::flushQueued()
{
    flush();
}

bool LangManager::flush()
{
    QList<Pending> work;
    QString path;
    {
        std::lock_guard l(lock_);
        flushQueued_ = false;
        if (pending_.isEmpty() || filePath_.isEmpty()) return true;
        work.swap(pending_);
        path = filePath_;
    }
    // The file as it is now, not as it was when the language was chosen: the translator may
    // be working on it while the program runs.
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isWritable() || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray onDisk = f.readAll();
    f.close();
    QByteArray merged = onDisk;
    for (const Pending &p : work)
        merged = runtime::MergeMissingIniValue(merged, p.section, p.key, p.value).bytes;
    if (merged != onDisk && !runtime::WriteFileAtomically(path, merged)) {
        std::lock_guard l(lock_);
        pending_ = work + pending_; // try again with the next text
        return false;
    }
    // From now on the lookups see the translator's latest texts too.
    runtime::IniStore store;
    store.loadBytes(merged);
    std::lock_guard l(lock_);
    if (path != filePath_) return true;
    for (const Pending &p : pending_)
        if (store.value(p.section, p.key).value_or(QString()).isEmpty())
            store.write(p.section, p.key, p.value);
    store_ = std::move(store);
    return true;
}

} // namespace dialogs
