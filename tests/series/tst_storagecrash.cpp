// A program killed while it stores a series must leave, under each real file name, either
// nothing or a complete file. The test runs itself as a child that stores without pause
// (two curves of different length in turn) and kills it with SIGKILL, at random moments and
// the moment it opens a file to write, until enough kills have landed in the middle of a
// write; the next store clears what those kills left beside the files.
#include "chart/chartpicture.h"
#include "runtime/atomicfile.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "series/seriesstorage.h"
#include "support_chartfixture.h"
#include "support_xlsreader.h"

#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSpinBox>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace chart;
using namespace series;

namespace
{
const char ChildVariable[] = "VRT_STORAGECRASH_DIR";
const int Lengths[2] = {3000, 7000};
const QString Stem = QStringLiteral("Crash_0001");
const QString UnitU = QStringLiteral("kV");
const QString UnitI = QStringLiteral("mA");

void setCurve(int n)
{
    core::TMaxwerte &m = core::buffers().Maxwerte;
    for (int k = 0; k < n; ++k) {
        m.CurveU[size_t(k)] = k * 0.0001;
        m.CurveI[size_t(k)] = k * 0.001;
    }
    m.CurveUnitU.point(UnitU);
    m.CurveUnitI.point(UnitI);
    core::CurveLastIndex.store(n - 1);
}

// The storage as the child runs it, in `folder`.
struct Store {
    charttest::ChartFixture fx;
    QWidget panel;
    std::unique_ptr<SeriesStorage> storage;

    explicit Store(const QString &folder)
    {
        fx.setUp(false);
        runtime::SetProgramIniFile(folder + QStringLiteral("/TALVEK.INI"));
        runtime::env().Datapath = folder + QStringLiteral("/Daten");
        runtime::env().Default_NKStellen = 4;
        settings::ProgramSettings &ps = settings::programSettings();
        ps.Titeleingeben = false;
        ps.DateiAutomatik = false;
        auto *top = new QFrame(&panel);
        auto *pfad = new QLineEdit(folder, &panel);
        auto *name = new QLineEdit(QStringLiteral("Crash"), &panel);
        auto *nr = new QSpinBox(&panel);
        nr->setRange(1, 9999);
        nr->setValue(1);
        storage =
            std::make_unique<SeriesStorage>(fx.chart.get(), StorageFields{pfad, name, nr, top});
        storage->setAskBeforeOverwrite(false);
    }
    ~Store()
    {
        storage.reset();
        fx.tearDown();
    }
};

QStringList tempFiles(const QString &folder)
{
    return QDir(folder).entryList(
        {QStringLiteral("*") + QLatin1String(runtime::TempFileMarker) + u'*'},
        QDir::Files | QDir::Hidden);
}

// Kills the child the moment one of our temp files appears in `folder` (it is then writing
// that file), or after `timeoutMs` when none does.
void killAtNextWrite(qint64 pid, const QString &folder, int timeoutMs)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE) >= 0) {
        QDeadlineTimer deadline(timeoutMs);
        alignas(inotify_event) char buf[4096];
        bool seen = false;
        while (!seen && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            for (ssize_t at = 0; n > 0 && at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                if (e->len && std::strstr(e->name, runtime::TempFileMarker)) seen = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    ::kill(pid_t(pid), SIGKILL);
    if (fd >= 0) ::close(fd);
}

int childMain(const QString &folder)
{
    Store store(folder);
    for (int round = 0;; ++round) {
        setCurve(Lengths[round % 2]);
        store.storage->SpeichernbtnClick();
        if (round == 0) {
            std::fputs("WRITING\n", stdout);
            std::fflush(stdout);
        }
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when the file is absent or complete, otherwise what is wrong with it.
QString incomplete(const QString &path)
{
    if (!QFile::exists(path)) return {};
    const QByteArray b = readAll(path);
    const auto lengthOk = [](qsizetype n) { return n == Lengths[0] || n == Lengths[1]; };
    if (path.endsWith(".crv")) {
        const qsizetype data = b.count('\t');
        if (!b.endsWith("\r\n\r\nEND\r\n") || !lengthOk(data) ||
            !b.contains("\r\nCOUNT  " + QByteArray::number(data) + "\r\n"))
            return QStringLiteral("torn curve file");
    } else if (path.endsWith(".csv")) {
        if (!b.endsWith("\r\n") || !lengthOk(b.count("\r\n") - 1))
            return QStringLiteral("torn CSV");
    } else if (path.endsWith(".xls")) {
        const XlsReadBack r = ReadXls(path);
        if (r.openResult != FREEXL_OK || !lengthOk(qsizetype(r.rows) - 1))
            return QStringLiteral("torn workbook");
    } else if (path.endsWith(".jpg")) {
        if (!b.startsWith("\xFF\xD8") || !b.endsWith("\xFF\xD9") ||
            QImage::fromData(b, "JPEG").size() != PictureSize)
            return QStringLiteral("torn picture");
    }
    return {};
}
} // namespace

class TstStorageCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedWhileStoring()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("Daten"));
        const QStringList names{Stem + ".xls", Stem + ".crv", Stem + ".csv", Stem + ".jpg",
                                Stem + "xy.jpg"};
        QRandomGenerator rng(12);
        // Kills at random moments mostly land between two files; every other round therefore
        // waits for the child to open a file. Until enough have landed mid-write, and the last
        // kill left its file behind, within a cap.
        constexpr int WantedMidway = 4, MaxRounds = 24;
        int killedMidway = 0, rounds = 0;
        bool leftBehind = false;
        for (; rounds < MaxRounds && (killedMidway < WantedMidway || !leftBehind); ++rounds) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(ChildVariable), dir.path());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted(10000));
            QDeadlineTimer ready(60000);
            while (!child.readAllStandardOutput().contains("WRITING") && !ready.hasExpired())
                child.waitForReadyRead(100);
            QVERIFY(!ready.hasExpired());
            if (rounds % 2 == 0) {
                QDeadlineTimer pause(int(rng.bounded(20, 400)));
                while (!pause.hasExpired())
                    child.waitForFinished(int(pause.remainingTime()));
                QCOMPARE(child.state(), QProcess::Running);
                ::kill(pid_t(child.processId()), SIGKILL);
            } else {
                QCOMPARE(child.state(), QProcess::Running);
                killAtNextWrite(child.processId(), data, 10000);
            }
            QVERIFY(child.waitForFinished(10000));

            for (const QString &n : names) {
                const QString why = incomplete(data + u'/' + n);
                QVERIFY2(why.isEmpty(), qPrintable(n + QStringLiteral(": ") + why));
            }
            // Each store starts by clearing what an earlier kill left, so a temp file now
            // is the one this kill interrupted.
            leftBehind = !tempFiles(data).isEmpty();
            killedMidway += leftBehind;
        }
        qInfo("%d of %d kills landed while a file was being written", killedMidway, rounds);
        QVERIFY2(killedMidway >= WantedMidway,
                 qPrintable(QStringLiteral("%1 of %2").arg(killedMidway).arg(rounds)));
        QVERIFY(leftBehind);

        // The next store clears what the kill left beside the files, by itself.
        {
            Store next(dir.path());
            setCurve(Lengths[0]);
            next.storage->SpeichernbtnClick();
        }
        QCOMPARE(tempFiles(data), QStringList());
        QStringList expected = names, present = QDir(data).entryList(QDir::Files | QDir::Hidden);
        expected.sort();
        present.sort();
        QCOMPARE(present, expected);
        for (const QString &n : names) {
            const QString why = incomplete(data + u'/' + n);
            QVERIFY2(why.isEmpty(), qPrintable(n + QStringLiteral(": ") + why));
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString childDir = qEnvironmentVariable(ChildVariable);
    if (!childDir.isEmpty()) return childMain(childDir);
    TstStorageCrash t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_storagecrash.moc"
