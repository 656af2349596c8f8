// The two link windows: placement, the command field, the mirrored lists, the save button,
// the lamps and the hide-key rule.
#include "dialogs/lamp.h"
#include "links/portlamps.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "support_pty.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using links::TFoBedienpanel;
using links::TFoMessgeraet;

namespace
{

// A lamp counts as lit when it shows any color other than dark gray.
bool lit(const dialogs::Lamp *lamp)
{
    return lamp->currentColor() != QColor(Qt::darkGray);
}

} // namespace

// Widget tests of the device and panel windows, run against a pseudo-terminal pair that stands in
// for the serial line.
class TestWindows : public QObject
{
    Q_OBJECT

    linktest::PtyLine line;

    // These are default settings whose port is side a of the pair; line.peer reads and writes the
    // other side.
    links::PortSettings settings() const
    {
        links::PortSettings s;
        s.port = line.pair->a();
        return s;
    }

private slots:
    void init()
    {
        runtime::env().DebugModus = true;
        runtime::ProgramEnding = false;
        // Every test starts a fresh line, and cleanup ends it.
        QVERIFY(line.start());
    }

    void cleanup()
    {
        line.end();
        runtime::env().DebugModus = false;
    }

    void settingsFromTheIni()
    {
        const QString ini = line.dir->filePath(QStringLiteral("TALVEK.INI"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[MESSGERAET]\r\nPort=/run/st/messgeraet\r\n[BEDIENPANEL]\r\nPort=/run/st/panel\r\n"
                "BaudRate=19200\r\n");
        f.close();
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(ini);
        TFoMessgeraet device;
        TFoBedienpanel panel;
        QCOMPARE(device.link().portSettings().port, QStringLiteral("/run/st/messgeraet"));
        QCOMPARE(device.link().portSettings().baudRate, 9600);
        QCOMPARE(panel.link().portSettings().port, QStringLiteral("/run/st/panel"));
        QCOMPARE(panel.link().portSettings().baudRate, 19200);
        QVERIFY(!device.link().isOpen());
        QVERIFY(!panel.link().isOpen());
        // Released again so later tests do not read this file.
        runtime::ReleaseProgramIni();
    }

    void placement_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QRect>("expected"); // top measured from the screen bottom
        QTest::newRow("VTR900") << true << QRect(450, 401, 400, 400);
        QTest::newRow("Bedienpanel") << false << QRect(700, 401, 250, 400);
    }

    void placement()
    {
        QFETCH(bool, device);
        QFETCH(QRect, expected);
        std::unique_ptr<dialogs::ToolWindow> w;
        if (device)
            w = std::make_unique<TFoMessgeraet>(settings());
        else
            w = std::make_unique<TFoBedienpanel>(settings());
        QCOMPARE(w->windowTitle(),
                 device ? QStringLiteral("VTR900") : QStringLiteral("Bedienpanel"));
        QVERIFY(w->windowFlags() & Qt::Tool);
        w->show();
        const QRect screen = w->screen()->geometry();
        // The expected top is counted up from the screen bottom. On a 1080-pixel-high screen, for
        // example, 401 gives y = 679.
        QCOMPARE(w->geometry(), QRect(expected.left(), screen.height() - expected.top(),
                                      expected.width(), expected.height()));
    }

    // Enter in "Kommando" sends the text; the list shows the traffic; the lamps follow.
    void commandFieldSends()
    {
        TFoMessgeraet w(settings());
        w.show();
        // The aktiv lamp stays dark until the first command is sent.
        QVERIFY(!lit(w.lamps()->aktiv()));
        w.kommando()->setText(QStringLiteral("IR3"));
        QTest::keyClick(w.kommando(), Qt::Key_Return);
        // The text "IR3" goes out as "IR3;", and the list shows it after the " -> " marker.
        QVERIFY(line.peer.waitFor("IR3;", 5000));
        QCOMPARE(line.peer.poll(), QByteArray("IR3;"));
        QTRY_COMPARE(w.trafficList()->count(), 1);
        QVERIFY(w.trafficList()->item(0)->text().endsWith(QStringLiteral(" -> IR3;")));
        QTRY_VERIFY(lit(w.lamps()->aktiv()));
        QTRY_VERIFY(lit(w.lamps()->tx()));
        // tx lights while sending and then goes dark again by itself.
        QTRY_VERIFY(!lit(w.lamps()->tx()));

        // The reply's CR LF does not show in the list, which ends with " <- IR3".
        QVERIFY(line.peer.write("IR3\r\n"));
        QTRY_VERIFY(lit(w.lamps()->rx()));
        QTRY_COMPARE(w.trafficList()->count(), 2);
        QVERIFY(w.trafficList()->item(1)->text().endsWith(QStringLiteral(" <- IR3")));
        QVERIFY(w.link().CloseDevicePort());
        // Closing the device port turns the aktiv lamp dark.
        QTRY_VERIFY(!lit(w.lamps()->aktiv()));
    }

    // The window's list follows the traffic list, including its cap.
    void listMirrorsTraffic()
    {
        TFoMessgeraet w(settings());
        // 700 lines exceed the cap, so matching the count and both ends shows that removals are
        // mirrored too.
        for (int i = 0; i < 700; ++i)
            w.link().traffic().LogTraffic(QStringLiteral(" n%1").arg(i));
        const QStringList &lines = w.link().traffic().lines();
        QCOMPARE(w.trafficList()->count(), lines.size());
        QCOMPARE(w.trafficList()->item(0)->text(), lines.first());
        QCOMPARE(w.trafficList()->item(w.trafficList()->count() - 1)->text(), lines.last());
    }

    void saveButtonWritesTempFile()
    {
        TFoMessgeraet w(settings());
        w.link().traffic().LogTraffic(QStringLiteral(" <- Z1"));
        const QString previous = QDir::currentPath();
        // The save button writes relative to the working folder, so the working folder is switched
        // to the line's temporary folder while clicking.
        QVERIFY(QDir::setCurrent(line.dir->path()));
        QTest::mouseClick(w.speichernButton(), Qt::LeftButton);
        QDir::setCurrent(previous);
        const QStringList files = QDir(line.dir->filePath(QStringLiteral("temp")))
                                      .entryList({QStringLiteral("*.log")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile f(line.dir->filePath(QStringLiteral("temp/") + files.first()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The saved file ends with the logged line followed by CR LF.
        QVERIFY(f.readAll().endsWith(" <- Z1\r\n"));
    }

    // m/M hides the device window only when typed to the window itself, not to "Kommando";
    // b/B hides the panel window. Other keys typed to a window are swallowed.
    void hideKeys_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("toField");
        QTest::addColumn<char>("key");
        QTest::addColumn<bool>("hides");
        QTest::newRow("m to the device window") << true << false << 'm' << true;
        QTest::newRow("M to the device window") << true << false << 'M' << true;
        QTest::newRow("m to Kommando") << true << true << 'm' << false;
        QTest::newRow("b to the device window") << true << false << 'b' << false;
        QTest::newRow("b to the panel window") << false << false << 'b' << true;
        QTest::newRow("B to the panel window") << false << false << 'B' << true;
        QTest::newRow("m to the panel window") << false << false << 'm' << false;
    }

    void hideKeys()
    {
        QFETCH(bool, device);
        QFETCH(bool, toField);
        QFETCH(char, key);
        QFETCH(bool, hides);
        std::unique_ptr<dialogs::ToolWindow> w;
        QWidget *target = nullptr;
        if (device) {
            auto *m = new TFoMessgeraet(settings());
            // The key goes either to the Kommando field or to the window itself.
            target = toField ? static_cast<QWidget *>(m->kommando()) : m;
            w.reset(m);
        } else {
            auto *b = new TFoBedienpanel(settings());
            target = b;
            w.reset(b);
        }
        w->show();
        QTest::keyClick(target, key);
        QCOMPARE(w->isVisible(), !hides);
        // A key typed into Kommando becomes its text instead of hiding the window.
        if (toField)
            QCOMPARE(static_cast<TFoMessgeraet *>(w.get())->kommando()->text(),
                     QString(QChar(key)));
    }

    // Panel lines reach the list only while DebugModus is on, capped like the traffic list.
    void panelList_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("DebugModus on") << true;
        QTest::newRow("DebugModus off") << false;
    }

    void panelList()
    {
        QFETCH(bool, debug);
        runtime::env().DebugModus = debug;
        TFoBedienpanel w(settings());
        int messages = 0;
        // panelMessage is counted for every received line, whatever the DebugModus setting.
        connect(&w.link(), &links::PanelLink::panelMessage, this, [&] { ++messages; });
        QVERIFY(w.link().OpenPanelPort());
        QTRY_VERIFY(lit(w.lamps()->aktiv()));
        QByteArray lines;
        for (int i = 0; i < 600; ++i)
            lines += "A+" + QByteArray::number(i) + "\r\n";
        QVERIFY(line.peer.write(lines));
        // Every message must arrive in both rows; only the list depends on DebugModus.
        QTRY_COMPARE(messages, 600);
        if (!debug) {
            QCOMPARE(w.lineList()->count(), 0);
            return;
        }
        QCOMPARE(w.lineList()->count(), TFoBedienpanel::MaxLines + 1);
        // 600 lines leave MaxLines + 1 in the list, so the first kept line is A+99 (600 - 501).
        QCOMPARE(w.lineList()->item(0)->text(), QStringLiteral("A+99"));
        QCOMPARE(w.lineList()->item(w.lineList()->count() - 1)->text(), QStringLiteral("A+599"));
        // The list font is either Lucida Console or a font hinted as monospace.
        QVERIFY(w.lineList()->font().family() == QStringLiteral("Lucida Console") ||
                w.lineList()->font().styleHint() == QFont::Monospace);
    }
};

// QTEST_MAIN creates a full application here because the tests show widgets.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
