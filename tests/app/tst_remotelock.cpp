// While a client holds the station in remote, the operator's ways to change the test settings
// are refused with a message (the settings dialog, the chart menu's recipe and reference
// entries, F1, K, the compensation box); "Lokal" gives them back. The program's windows, a
// real server and a real client socket in this process.
#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/recipes.h"
#include "app/remotecontrol.h"
#include "chart/curvechart.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"
#include "settings/tfovrtsetup.h"
#include "support_programwindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool lockSaid()
{
    const dialogs::TFoMsg *m = dialogs::MsgWindow();
    if (!m || !m->isVisible()) return false;
    for (const QLabel *l : m->findChildren<QLabel *>())
        if (l->text().contains(QStringLiteral("Einstellungen gesperrt"))) return true;
    return false;
}
} // namespace

class TstRemoteLock : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    app::ProgramWindows w;
    std::unique_ptr<app::RemoteControl> remote;
    QTcpSocket client;
    QTimer modalWatch;
    QStringList modalsOpened; // every modal dialog that opened, closed again at once

    QString ask(const QByteArray &line)
    {
        client.write(line + '\n');
        if (!QTest::qWaitFor([&] { return client.canReadLine(); }, 5000)) return {};
        return QString::fromLatin1(client.readLine()).trimmed();
    }

    // The chart menu's entry clicked as a person clicks it.
    void clickMenu(const QString &name)
    {
        QMenu *menu = w.main->xyChart->chartMenu();
        QAction *a = menu->findChild<QAction *>(name);
        QVERIFY2(a, qPrintable(name));
        menu->popup(QPoint(20, 20));
        QTRY_VERIFY(menu->isVisible());
        const QRect r = menu->actionGeometry(a);
        QVERIFY(r.isValid());
        QTest::mouseMove(menu, r.center());
        QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
        QTRY_VERIFY(!menu->isVisible());
    }

    enum Way { Menu, Key, Box };
    void use(Way way, const QString &what)
    {
        if (way == Menu) {
            clickMenu(what);
        } else if (way == Key) {
            QTest::keyClick(w.main, what == QStringLiteral("F1") ? Qt::Key_F1 : Qt::Key_K);
        } else {
            w.main->Kompensation->click();
        }
    }

    // What a change left behind: the dialog shown, a modal dialog opened, the box's state.
    QStringList changes(bool kompensationBefore) const
    {
        QStringList c = modalsOpened;
        if (w.setup->isVisible()) c << QStringLiteral("setup shown");
        if (w.main->Kompensation->isChecked() != kompensationBefore)
            c << QStringLiteral("compensation switched");
        return c;
    }

private slots:
    void initTestCase()
    {
        app::SpineHooks none = apptest::NoInstruments();
        none.acquisitionExists = [] { return false; };
        QVERIFY(apptest::StartWindows(
            tmp, "[Fernsteuerung]\r\nAktiv=Ja\r\nPort=" + QByteArray::number(freePort()) + "\r\n",
            QStringLiteral("vrtremotelock"), {}, std::move(none), w));
        app::WireRecipes(w);
        remote = std::make_unique<app::RemoteControl>(w);
        QVERIFY(remote->port() != 0);

        // A dialog that opens is noted and shut, so that nothing waits for a person.
        connect(&modalWatch, &QTimer::timeout, this, [this] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                modalsOpened << QStringLiteral("dialog");
                if (auto *d = qobject_cast<QDialog *>(m))
                    d->reject();
                else
                    m->close();
            }
        });
        modalWatch.start(20);

        client.connectToHost(QHostAddress::LocalHost, remote->port());
        QVERIFY(client.waitForConnected(5000));
    }

    void refusedInRemoteGivenBackByLocal_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("opensLocally"); // what it does in local control

        QTest::newRow("settings dialog") << int(Menu) << "Setup1"
                                         << "setup shown";
        QTest::newRow("recipe") << int(Menu) << "RezeptWaehlen1"
                                << "dialog";
        QTest::newRow("reference curve") << int(Menu) << "Referenzladen1"
                                         << "dialog";
        QTest::newRow("reference tolerance") << int(Menu) << "Referenztoleranz1"
                                             << "dialog";
        QTest::newRow("F1 parameter editor") << int(Key) << "F1"
                                             << "dialog";
        QTest::newRow("key K") << int(Key) << "K"
                               << "compensation switched";
        QTest::newRow("compensation box") << int(Box) << ""
                                          << "compensation switched";
    }

    void refusedInRemoteGivenBackByLocal()
    {
        QFETCH(int, way);
        QFETCH(QString, what);
        QFETCH(QString, opensLocally);

        QCOMPARE(ask("SYST:REM;:SYST:REM?"), QStringLiteral("1"));
        QVERIFY(remote->remote());
        dialogs::MsgHide();
        modalsOpened.clear();
        bool before = w.main->Kompensation->isChecked();
        use(Way(way), what);
        QTRY_VERIFY_WITH_TIMEOUT(lockSaid(), 5000);
        QCOMPARE(changes(before), QStringList());

        // Lokal: the same way works again.
        remote->takeLocal();
        QCOMPARE(ask("SYST:REM?"), QStringLiteral("0"));
        before = w.main->Kompensation->isChecked();
        use(Way(way), what);
        QTRY_VERIFY_WITH_TIMEOUT(changes(before).join(u',').contains(opensLocally), 5000);
        w.setup->hide();
        if (w.main->Kompensation->isChecked() != before) w.main->Kompensation->click();
    }

    void cleanupTestCase()
    {
        modalWatch.stop();
        client.disconnectFromHost();
        remote.reset();
        app::DestroyWindows(w);
        runtime::Shutdown();
    }
};

QTEST_MAIN(TstRemoteLock)
#include "tst_remotelock.moc"
