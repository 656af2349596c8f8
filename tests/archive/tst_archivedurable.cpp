// An archive is on disk before anything is deleted: the store and the recovery sync the `.h5`
// (its temp file) before the rename and the folder after it, and only then may the spill file
// go. The file system calls of this process are seen through wrappers of fsync, rename,
// renameat2 and unlink that note them in order and pass them on.
#include "archive/h5archive.h"
#include "archive/recovery.h"
#include "support_records.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace archivetest;

namespace
{

std::mutex eventsMutex;
QStringList events; // "fsync <path>", "rename <from> <to>", "unlink <path>"
bool noting = false;

void note(const QString &e)
{
    std::lock_guard lock(eventsMutex);
    if (noting) events << e;
}

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

QString fdPath(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

QString canonical(const char *path)
{
    const QFileInfo fi(QFile::decodeName(path));
    return QFileInfo(fi.absolutePath()).canonicalFilePath() + u'/' + fi.fileName();
}

} // namespace

extern "C" {
int fsync(int fd)
{
    note(QStringLiteral("fsync ") + fdPath(fd));
    return real<int (*)(int)>("fsync")(fd);
}
int rename(const char *from, const char *to)
{
    note(QStringLiteral("rename ") + canonical(from) + u' ' + canonical(to));
    return real<int (*)(const char *, const char *)>("rename")(from, to);
}
int renameat2(int olddir, const char *from, int newdir, const char *to, unsigned flags)
{
    note(QStringLiteral("rename ") + canonical(from) + u' ' + canonical(to));
    return real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(
        olddir, from, newdir, to, flags);
}
int unlink(const char *path)
{
    note(QStringLiteral("unlink ") + canonical(path));
    return real<int (*)(const char *)>("unlink")(path);
}
}

namespace
{

QString writeSpill(const QString &folder)
{
    const QString path = folder + QStringLiteral("/") + QLatin1String(archive::SpillFileName);
    archive::SpillWriter w;
    archive::SpillInfo info;
    info.series = 4;
    if (!w.open(path, info)) return QString();
    std::vector<quint16> u(500), i(500);
    for (quint32 k = 0; k < 3; ++k) {
        Fill(k, 500, u.data(), i.data());
        if (!w.append(Header(4, k, 500), u.data(), i.data())) return QString();
    }
    return path;
}

qsizetype indexOf(const QStringList &l, const QString &prefix)
{
    for (qsizetype k = 0; k < l.size(); ++k)
        if (l[k].startsWith(prefix)) return k;
    return -1;
}

} // namespace

class TstArchiveDurable : public QObject
{
    Q_OBJECT
    QStringList take()
    {
        std::lock_guard lock(eventsMutex);
        noting = false;
        QStringList out;
        out.swap(events);
        return out;
    }
    void start()
    {
        std::lock_guard lock(eventsMutex);
        events.clear();
        noting = true;
    }

private slots:
    // By the store and by the recovery: the temp file synced, renamed, the folder synced, and
    // (recovery) the spill file removed only after that.
    void syncedBeforeRenameAndRemoval_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::newRow("store") << false;
        QTest::newRow("recovery") << true;
    }
    void syncedBeforeRenameAndRemoval()
    {
        QFETCH(bool, recovery);
        QTemporaryDir tmp;
        const QString folder = QFileInfo(tmp.path()).canonicalFilePath();
        const QString spill = writeSpill(folder);
        QVERIFY(!spill.isEmpty());
        QString h5 = folder + QStringLiteral("/Serie_0001.h5");
        start();
        if (recovery) {
            const archive::Recovery r = archive::RecoverSpill(folder);
            QVERIFY2(r.ok, qPrintable(r.error));
            h5 = r.h5Path;
        } else {
            const archive::ConvertResult c = archive::SpillToH5(spill, h5, 0);
            QVERIFY2(c.ok, qPrintable(c.error));
        }
        const QStringList e = take();
        QVERIFY(QFile::exists(h5));
        // The rename that put the archive in place.
        const qsizetype renamed = indexOf(e, QStringLiteral("rename "));
        QVERIFY2(renamed >= 0, qPrintable(e.join(u'\n')));
        const QStringList parts = e[renamed].split(u' ');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[2], h5);
        const QString temp = parts[1];
        const qsizetype tempSynced = e.indexOf(QStringLiteral("fsync ") + temp);
        QVERIFY2(tempSynced >= 0 && tempSynced < renamed,
                 qPrintable(QStringLiteral("temp file not synced before its rename:\n") +
                            e.join(u'\n')));
        const qsizetype folderSynced = e.indexOf(QStringLiteral("fsync ") + folder, renamed);
        QVERIFY2(
            folderSynced > renamed,
            qPrintable(QStringLiteral("folder not synced after the rename:\n") + e.join(u'\n')));
        if (recovery) {
            const qsizetype removed = e.indexOf(QStringLiteral("unlink ") + spill);
            QVERIFY2(removed > folderSynced, qPrintable(e.join(u'\n')));
            QVERIFY(!QFile::exists(spill));
        }
    }
};

QTEST_GUILESS_MAIN(TstArchiveDurable)
#include "tst_archivedurable.moc"
