// The replay's file on the command line: "--replay FILE" / "--replay=FILE" taken out, every other
// argument left for the usual start-up in its order; a file that is no archive refused with a
// German message that names it (a file that is not there: "nicht gefunden").
#include "app/replaymode.h"
#include "archive/h5archive.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

// Every test calls the replay functions directly, without a window; the argument test builds a
// real argv so that the in-place rewrite of argc and argv can be checked.
class TstReplayArgument : public QObject
{
    Q_OBJECT
private slots:
    // A recorded limit becomes the knob's percent only where it can be one; a hostile file's
    // values (not a number, huge, negative, no range) leave the knob alone.
    void recordedLimit_data()
    {
        QTest::addColumn<double>("limit");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << 500.0 << 1000 << 50;
        // 804.9 of 1000 is 80.49 percent. The expected 80 holds whether the function rounds or
        // cuts.
        QTest::newRow("rounded") << 804.9 << 1000 << 80;
        QTest::newRow("full range") << 1000.0 << 1000 << 100;
        QTest::newRow("zero") << 0.0 << 1000 << 0;
        // 1010 of 1000 would be 101 percent, past the 0 to 100 the test passes. So -1 comes back,
        // which means the knob is left alone.
        QTest::newRow("beyond the knob") << 1010.0 << 1000 << -1;
        QTest::newRow("negative") << -10.0 << 1000 << -1;
        QTest::newRow("huge") << 1e300 << 1000 << -1;
        QTest::newRow("not a number") << std::nan("") << 1000 << -1;
        QTest::newRow("infinite") << HUGE_VAL << 1000 << -1;
        // A range of zero would divide by zero, so it is refused like any other range that is not
        // positive.
        QTest::newRow("no range") << 500.0 << 0 << -1;
        QTest::newRow("negative range") << 500.0 << -1000 << -1;
    }
    void recordedLimit()
    {
        QFETCH(double, limit);
        QFETCH(int, range);
        QFETCH(int, percent);
        // Every row passes the same 0 and 100. Each expected value is therefore a percent in that
        // span, or -1.
        QCOMPARE(app::RecordedLimitPercent(limit, range, 0, 100), percent);
    }

    void replayTakenOut_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("rest");
        QTest::newRow("none") << QStringList{"-x", "a"} << false << QString()
                              << QStringList{"-x", "a"};
        QTest::newRow("separate") << QStringList{"-x", "--replay", "s.h5", "b"} << true
                                  << QStringLiteral("s.h5") << QStringList{"-x", "b"};
        QTest::newRow("joined, umlaut kept") << QStringList{"--replay=Prüfung 1.h5", "c"} << true
                                             << QStringLiteral("Prüfung 1.h5") << QStringList{"c"};
        QTest::newRow("quotes, a line break, beyond code page 1252")
            << QStringList{"--replay", "Serie \"A\"\nΩ 5.h5"} << true
            << QStringLiteral("Serie \"A\"\nΩ 5.h5") << QStringList{};
        // A trailing "--replay" still counts as given, with an empty file, and the flag itself is
        // removed from what is left.
        QTest::newRow("without its file")
            << QStringList{"a", "--replay"} << true << QString() << QStringList{"a"};
        // Only the first is the replay's; a second goes to the usual start-up (and its usage).
        QTest::newRow("twice") << QStringList{"--replay", "1.h5", "--replay", "2.h5"} << true
                               << QStringLiteral("1.h5") << QStringList{"--replay", "2.h5"};
    }
    void replayTakenOut()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, given);
        QFETCH(QString, file);
        QFETCH(QStringList, rest);
        // The program name comes first, as argv[0] does. Each argument goes through the local
        // 8-bit encoding, so the umlaut and Omega rows test that round trip.
        std::vector<QByteArray> bytes{"vrt900"};
        for (const QString &a : args)
            bytes.push_back(a.toLocal8Bit());
        // Pointers are taken only once bytes is complete, because a later push_back could move the
        // arrays they point into.
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        // The null that ends a C argv must still end the list after it is shortened.
        argv.push_back(nullptr);
        // argc leaves out the null. For "separate" that is the program plus four arguments, so 5.
        int argc = int(bytes.size());
        // The call shrinks argc and moves the remaining pointers down. For "separate", argc goes
        // from 5 to 3, with argv[1] "-x", argv[2] "b" and argv[3] null.
        const app::ReplayArgument r = app::TakeReplayArgument(argc, argv.data());
        QCOMPARE(r.given, given);
        QCOMPARE(r.file, file);
        QStringList left;
        for (int k = 1; k < argc; ++k)
            left << QString::fromLocal8Bit(argv[size_t(k)]);
        QCOMPARE(left, rest);
        QCOMPARE(argv[size_t(argc)], nullptr);
        QCOMPARE(QString::fromLocal8Bit(argv[0]), QStringLiteral("vrt900"));
    }

    // A name a person may give a file is kept exactly, from the store to the replay.
    void archiveWithAnAwkwardNameIsRead()
    {
        QTemporaryDir dir;
        const QString spill = dir.filePath(QStringLiteral("s.spill"));
        archive::SpillWriter w;
        archive::SpillInfo info;
        info.series = 3;
        info.unitU = QStringLiteral("kV");
        QVERIFY(w.open(spill, info));
        core::ArchiveRecordHeader h;
        // The length of 4 matches the four codes, which are given for both data arguments.
        h.length = 4;
        const quint16 codes[4] = {1, 2, 3, 4};
        QVERIFY(w.append(h, codes, codes));
        w.close();
        // The name carries a quote, a line break and Omega, so it must survive both the conversion
        // and the load.
        const QString h5 = dir.filePath(QStringLiteral("Serie \"A\"\nΩ 5.h5"));
        const archive::ConvertResult c = archive::SpillToH5(spill, h5, 0);
        QVERIFY2(c.ok, qPrintable(c.error));
        QVERIFY(QFile::exists(h5));
        QString message;
        const auto file = app::LoadReplayArchive(h5, &message);
        QVERIFY2(file, qPrintable(message));
        // One append yields one record, and the unit written into the spill file survives the
        // conversion.
        QCOMPARE(file->records.size(), size_t(1));
        QCOMPARE(file->info.unitU, QStringLiteral("kV"));
    }

    void noArchiveRefused_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::addColumn<QString>("said");
        const QString noArchive =
            QStringLiteral("Die Datei ist kein lesbares Archiv einer Messreihe");
        QTest::newRow("missing") << QByteArray()
                                 << QStringLiteral("Die Datei wurde nicht gefunden, es wird nichts "
                                                   "abgespielt:<BR>");
        QTest::newRow("text") << QByteArray("TOPIC=Serie\r\n") << noArchive;
        QTest::newRow("HDF5 signature, nothing after")
            << QByteArray("\x89HDF\r\n\x1a\n", 8) + QByteArray(64, '\0') << noArchive;
    }
    void noArchiveRefused()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("serie.h5"));
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // This checks the row's premise: a file exists exactly when there is content.
        QCOMPARE(QFile::exists(path), !content.isEmpty());
        QString message;
        QVERIFY(!app::LoadReplayArchive(path, &message));
        QFETCH(QString, said);
        // The missing row's text ends in "<BR>", so the path that must follow appears on its own
        // line in the rich-text window.
        QVERIFY2(message.startsWith(said), qPrintable(message));
        QVERIFY2(message.contains(path), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TstReplayArgument)
#include "tst_replayargument.moc"
