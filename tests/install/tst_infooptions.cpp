// vrt900 --version and --help answer before any start-up work: no display needed, no instance
// lock, no INI or folder in the working folder. Other parameters are left to the start-up.
#include "app/infooptions.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestInfoOptions : public QObject
{
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // start of the output
        const QString version =
            QStringLiteral("VRT900 (build " VRT_VERSION " talvek elektronik)\n");
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("--help") << QStringList{"--help"} << "Aufruf: vrt900 [PARAMETER ...]\n";
        QTest::newRow("after another parameter") << QStringList{"x", "--version"} << version;
        QTest::newRow("first of both wins") << QStringList{"--help", "--version"} << "Aufruf: ";
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QTemporaryDir work;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A window or a display connection would fail here: the answer must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TMPDIR"), work.path()); // where the instance lock would go
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(VRT_BIN_DIR "/src/app/vrt900"), args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.startsWith(expected), qPrintable(out));
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(
            QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    // Only the two exact words are answered here.
    void otherParameters_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("a station parameter") << QStringList{"zweite"};
        QTest::newRow("short form") << QStringList{"-h"};
        QTest::newRow("other case") << QStringList{"--VERSION"};
        QTest::newRow("with a value") << QStringList{"--help=1"};
    }

    void otherParameters()
    {
        QFETCH(QStringList, args);
        std::vector<QByteArray> bytes{"vrt900"};
        for (const QString &a : args)
            bytes.push_back(a.toUtf8());
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        QVERIFY(!app::InfoOptionText(int(argv.size()), argv.data()));
    }
};

QTEST_GUILESS_MAIN(TestInfoOptions)
#include "tst_infooptions.moc"
