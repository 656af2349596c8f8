// A double click on a results row opens its folder in the desktop's file manager; where none is
// installed the operator is told so with the folder, never left with nothing happening.
#include "app/resultswiring.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstResultsFolder : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp_;
    QByteArray path_;

private slots:
    void initTestCase() { path_ = qgetenv("PATH"); }
    void cleanup() { qputenv("PATH", path_); }

    // Nothing on PATH can open a folder (no xdg-open, no desktop's own opener): the message
    // window says so with the folder, and the call tells its caller.
    void noFileManager()
    {
        const QString bin = tmp_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        qputenv("PATH", QFile::encodeName(bin));
        const QString folder = tmp_.filePath(QStringLiteral("Daten/Los 7"));
        QVERIFY(QDir().mkpath(folder));

        QVERIFY(!app::OpenRowFolder(folder));
        dialogs::TFoMsg *msg = dialogs::MsgWindow();
        QVERIFY(msg);
        QTRY_VERIFY(msg->isVisible());
        const QStringList shown = msg->texts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(QStringLiteral("Kein Dateimanager öffnet den Ordner:")),
                 qPrintable(shown[0]));
        QVERIFY2(shown[0].endsWith(folder), qPrintable(shown[0]));
    }
};

QTEST_MAIN(TstResultsFolder)
#include "tst_resultsfolder.moc"
