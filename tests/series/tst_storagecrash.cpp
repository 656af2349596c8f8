// A program killed while it stores a series must leave, under each real file name, either
// nothing or a complete file. The test runs itself as a child that stores without pause
// (two curves of different length in turn) and kills it with SIGKILL at random moments.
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
    core::CurveLastIndex.store(n);
}

int childMain(const QString &folder)
{
    charttest::ChartFixture fx;
    fx.setUp(false);
    runtime::SetProgramIniFile(folder + QStringLiteral("/TALVEK.INI"));
    runtime::env().Datapath = folder + QStringLiteral("/Daten");
    runtime::env().Default_NKStellen = 4;
    settings::ProgramSettings &ps = settings::programSettings();
    ps.Titeleingeben = false;
    ps.DateiAutomatik = false;
    QWidget panel;
    auto *top = new QFrame(&panel);
    auto *pfad = new QLineEdit(folder, &panel);
    auto *name = new QLineEdit(QStringLiteral("Crash"), &panel);
    auto *nr = new QSpinBox(&panel);
    nr->setRange(1, 9999);
    nr->setValue(1);
    SeriesStorage storage(fx.chart.get(), StorageFields{pfad, name, nr, top});
    storage.setAskBeforeOverwrite(false);
    for (int round = 0;; ++round) {
        setCurve(Lengths[round % 2]);
        storage.SpeichernbtnClick();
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
        int killedMidway = 0;
        for (int round = 0; round < 8; ++round) {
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
            QDeadlineTimer pause(int(rng.bounded(20, 400)));
            while (!pause.hasExpired())
                child.waitForFinished(int(pause.remainingTime()));
            QCOMPARE(child.state(), QProcess::Running);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));

            for (const QString &n : names) {
                const QString why = incomplete(data + u'/' + n);
                QVERIFY2(why.isEmpty(), qPrintable(n + QStringLiteral(": ") + why));
            }
            killedMidway += !QDir(data)
                                 .entryList({QStringLiteral("*") +
                                             QLatin1String(runtime::TempFileMarker) + u'*'},
                                            QDir::Files | QDir::Hidden)
                                 .isEmpty();
        }
        qInfo("%d of 8 kills left a file being written", killedMidway);
        // What a kill leaves beside the files is cleared by the next store.
        runtime::RemoveStaleTempFiles(data);
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden).size(), names.size());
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
