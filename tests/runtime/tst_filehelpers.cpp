// Copy with SZDD expansion and the forced delete with its notices, on real files.
#include "runtime/filehelpers.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace runtime;

namespace {
// A failing QVERIFY here returns only from this helper, so the calling test goes on and fails at
// its own comparison.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An unreadable or missing file yields an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Text with repeats so that compression has something to do, and every byte value.
QByteArray sampleBytes()
{
    QByteArray b = "[PROGRAMM]\r\nA=1\r\n[PROGRAMM]\r\nA=1\r\n";
    // 3000 rounds pass through all 256 byte values eleven times in full, mixed with short
    // repeating text.
    for (int i = 0; i < 3000; ++i)
        b.append(char(i % 256)).append("Zeile ").append(QByteArray::number(i % 17));
    return b;
}
} // namespace

// Each test gets a fresh temporary dir, an empty notice list and an empty parameter registry from
// init.
class TstFileHelpers : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    // Every text passed to the notice hook, in the order given.
    QStringList notices;

    QString path(const QString &name) const { return tmp->filePath(name); }

    // Only the files a test made itself: a copy must leave no temp file behind.
    QStringList filesIn(const QString &dir) const
    {
        // Hidden and system entries are included so no leftover escapes, and name order lets the
        // lists below be compared directly.
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void init()
    {
        // Replacing the pointer destroys the previous test's dir.
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        notices.clear();
        SetNoticeHook([this](const QString &t) { notices.append(t); });
        // Drops tokens registered by an earlier test, such as the one for $TESTPATH.
        ClearParamRegistry();
    }

    void cleanup()
    {
        // Give back write permission so that the temp folder can be removed.
        QDirIterator it(tmp->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            // Owner write and execute come back so the read-only folder made in deleteResisting
            // can be emptied and removed.
            QFile::setPermissions(p, QFile::permissions(p) | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    void copyExpandsSzdd()
    {
        const QString mscompress = QStandardPaths::findExecutable(QStringLiteral("mscompress"));
        // Without the compressor on the search path the SZDD test cannot build its input.
        if (mscompress.isEmpty()) QSKIP("mscompress is not installed");
        const QByteArray original = sampleBytes();
        writeFile(path(QStringLiteral("plain.ini")), original);
        QCOMPARE(QProcess::execute(mscompress, {path(QStringLiteral("plain.ini"))}), 0);
        // The test expects the packed copy beside the input under the same name with a trailing
        // underscore.
        const QByteArray packed = readFile(path(QStringLiteral("plain.ini_")));
        QVERIFY(packed.startsWith("SZDD"));
        // The packed file must carry the signature and be smaller, so the copy has to expand
        // rather than duplicate it.
        QVERIFY(packed.size() < original.size());

        // An existing target must be replaced, not appended to.
        writeFile(path(QStringLiteral("out.ini")), "an older, longer target than nothing");
        QVERIFY(
            CopyFileExpanded(path(QStringLiteral("plain.ini_")), path(QStringLiteral("out.ini"))));
        QCOMPARE(readFile(path(QStringLiteral("out.ini"))), original);
        // Exactly these three files: the copy leaves no temporary file behind.
        QCOMPARE(filesIn(tmp->path()), QStringList({"out.ini", "plain.ini", "plain.ini_"}));
    }

    void copyByteForByte_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("binary onto nothing") << sampleBytes() << false;
        QTest::newRow("replaces a longer target") << QByteArray("short") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        // Starts with the four letters but, as the row says, lacks the signature, so it must come
        // out byte for byte.
        QTest::newRow("SZDD look-alike without the signature")
            << QByteArray("SZDD\x88\xF0\x27\x34 not compressed") << false;
    }

    void copyByteForByte()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, targetExists);
        writeFile(path(QStringLiteral("src.bin")), content);
        // The 10000-byte target is longer than the "short" and empty contents, so truncation is
        // checked.
        if (targetExists) writeFile(path(QStringLiteral("dst.bin")), QByteArray(10000, 'x'));
        QVERIFY(CopyFileExpanded(path(QStringLiteral("src.bin")), path(QStringLiteral("dst.bin"))));
        QCOMPARE(readFile(path(QStringLiteral("dst.bin"))), content);
        QCOMPARE(filesIn(tmp->path()), QStringList({"dst.bin", "src.bin"}));
    }

    // Tokens are expanded in both paths; expansion upper-cases all but the folder inserted.
    void copyWithTokens()
    {
        // With this entry, $TESTPATH in either letter case expands to the temporary dir.
        RegisterParam(QStringLiteral("PATH.Testpath"), tmp->path());
        // The token in any case; the rest of the name keeps its letter case.
        writeFile(path(QStringLiteral("src.bin")), "abc");
        QVERIFY(CopyFileExpanded(QStringLiteral("$TESTPATH/src.bin"),
                                 QStringLiteral("$testpath/dst.bin")));
        QCOMPARE(readFile(path(QStringLiteral("dst.bin"))), QByteArray("abc"));
    }

    void copyFailures()
    {
        writeFile(path(QStringLiteral("dst.bin")), "kept");
        QVERIFY(
            !CopyFileExpanded(path(QStringLiteral("missing")), path(QStringLiteral("dst.bin"))));
        // A folder as source fails too, and neither failure touches the existing target.
        QVERIFY(!CopyFileExpanded(tmp->path(), path(QStringLiteral("dst.bin")))); // a folder
        QCOMPARE(readFile(path(QStringLiteral("dst.bin"))), QByteArray("kept"));

        writeFile(path(QStringLiteral("src.bin")), "abc");
        QVERIFY(
            !CopyFileExpanded(path(QStringLiteral("src.bin")), path(QStringLiteral("no/dst.bin"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
        // An existing folder as destination fails and gets nothing written inside.
        QVERIFY(!CopyFileExpanded(path(QStringLiteral("src.bin")), path(QStringLiteral("sub"))));
        QCOMPARE(filesIn(tmp->path()), QStringList({"dst.bin", "src.bin"}));
        QVERIFY(filesIn(path(QStringLiteral("sub"))).isEmpty());
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("bits");
        QTest::newRow("file") << "a.ini" << false << false << "0000010000000000";
        QTest::newRow("read-only file") << "a.ini" << true << false << "1000010000000000";
        QTest::newRow("hidden file") << ".a.ini" << false << false << "0100010000000000";
        QTest::newRow("folder") << "d" << false << true << "0000100000000000";
        QTest::newRow("missing") << "" << false << false << "1111111111111111";
    }

    void attributes()
    {
        QFETCH(QString, name);
        QFETCH(bool, readOnly);
        QFETCH(bool, folder);
        QFETCH(QString, bits);
        // The "missing" row uses a path that is never created.
        const QString p = path(name.isEmpty() ? QStringLiteral("missing") : name);
        if (folder)
            QVERIFY(QDir().mkpath(p));
        else if (!name.isEmpty())
            writeFile(p, "x");
        // Only owner and group read bits remain, with no write bit.
        if (readOnly) QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup));
        quint16 word = FileAttributeWord(p);
        QString text;
        // Bit 0 comes first: the read-only file differs from the plain file only in bit 0, the
        // hidden file in bit 1, the folder sets bit 4 instead of bit 5, and a missing path gives
        // all sixteen ones.
        for (int bit = 0; bit < 16; ++bit)
            text += (word >> bit) & 1 ? u'1' : u'0';
        QCOMPARE(text, bits);
    }

    // Here a file goes whenever its folder allows it, read-only or not: no notice.
    void deleteFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("plain") << "a.ini" << false;
        QTest::newRow("read-only") << "a.ini" << true;
        QTest::newRow("hidden, read-only") << ".a.ini" << true;
    }

    void deleteFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, readOnly);
        const QString p = path(name);
        writeFile(p, "x");
        // The owner keeps only read permission, yet the file must still go.
        if (readOnly) QVERIFY(QFile::setPermissions(p, QFile::ReadOwner));
        QVERIFY(DeleteFileForce(p));
        QVERIFY(!QFileInfo::exists(p));
        // A successful delete raises no notice.
        QVERIFY(notices.isEmpty());
    }

    void deleteResisting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("bits1");
        QTest::addColumn<QString>("bits2");
        // For a missing file both attribute notices show all sixteen ones.
        QTest::newRow("missing file") << "missing.ini" << false << "1111111111111111"
                                      << "1111111111111111";
        // A folder is never deleted as a file; clearing read-only shows in the second notice.
        QTest::newRow("hidden read-only folder") << ".d" << true << "1100100000000000"
                                                 << "0100100000000000";
    }

    void deleteResisting()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, bits1);
        QFETCH(QString, bits2);
        const QString p = path(name);
        if (folder) {
            QVERIFY(QDir().mkpath(p));
            writeFile(p + QStringLiteral("/inner"), "x");
            // Leaving only read and execute on a non-empty folder makes it impossible to remove.
            QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ExeOwner));
        }
        QVERIFY(!DeleteFileForce(p));
        // Three notices in fixed order; for the folder, bits1 and bits2 differ only in bit 0, the
        // read-only bit cleared between the first and second notice.
        QCOMPARE(
            notices,
            QStringList({
                p + QStringLiteral("<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: ") + bits1,
                p + QStringLiteral("<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: ") + bits2,
                p + QStringLiteral("<BR>konnte nicht gelöscht werden(V3)"),
            }));
        // The folder survives, and the missing file stays missing.
        QCOMPARE(QFileInfo::exists(p), folder);
    }

    void deleteWithTokens()
    {
        RegisterParam(QStringLiteral("PATH.Testpath"), tmp->path());
        writeFile(path(QStringLiteral("a.ini")), "x");
        // On a case-sensitive file system this is a separate file, and it must survive.
        writeFile(path(QStringLiteral("A.INI")), "other file");
        // Only the lower-case file may be deleted: the name after the token keeps its letter case.
        QVERIFY(DeleteFileForce(QStringLiteral("$TESTPATH/a.ini")));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("a.ini"))));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("A.INI"))));
    }
};

QTEST_GUILESS_MAIN(TstFileHelpers)
#include "tst_filehelpers.moc"
