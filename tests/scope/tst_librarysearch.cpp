// Where the loader looks for the instrument library, as the operator is told: LD_LIBRARY_PATH,
// then the folders of the loader's configuration with its includes, then /lib and /usr/lib.
#include "scope/librarysearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLibrarySearch : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    void write(const QString &name, const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(name)).path()));
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private slots:
    void loaderConfiguration()
    {
        write(QStringLiteral("ld.so.conf"),
              "# comment\n/opt/first\ninclude conf.d/*.conf\n/opt/last # trailing\n/opt/first\n");
        write(QStringLiteral("conf.d/b.conf"), "/opt/b1:/opt/b2\n");
        write(QStringLiteral("conf.d/a.conf"), "/opt/a/\n");
        write(QStringLiteral("conf.d/c.conf"), "/opt/c\ninclude c.conf\n");
        write(QStringLiteral("conf.d/a.txt"), "/opt/not-a-conf\n");
        // Includes in name order, relative to the including file, each folder once; a file
        // that includes itself again ends.
        QCOMPARE(scope::LoaderConfigFolders(dir.filePath(QStringLiteral("ld.so.conf"))),
                 QStringList({"/opt/first", "/opt/a", "/opt/b1", "/opt/b2", "/opt/c", "/opt/last"}));
    }

    void libraryPathFirst()
    {
        const QByteArray old = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", QFile::encodeName(dir.path()) + "::/opt/extra");
        const QStringList folders = scope::LibrarySearchFolders();
        qputenv("LD_LIBRARY_PATH", old);
        QCOMPARE(folders.mid(0, 2), QStringList({dir.path(), QStringLiteral("/opt/extra")}));
        QCOMPARE(folders.mid(folders.size() - 2), QStringList({"/lib", "/usr/lib"}));

        write(QStringLiteral("libx.so"), "");
        QCOMPARE(scope::FindLibraryFile(QStringLiteral("libx.so"), folders),
                 dir.filePath(QStringLiteral("libx.so")));
        QCOMPARE(scope::FindLibraryFile(QStringLiteral("liby.so"), {dir.path()}), QString());
    }
};

QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
