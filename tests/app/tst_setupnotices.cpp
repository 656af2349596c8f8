// The set-up faults' once-only rule: a fault the operator has clicked away is not shown again
// while its cause stays (every command retries the device port, the panel is looked for twice
// a second); a new cause, or the same one after it had gone, is shown again.
#include "app/setupnotices.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"

#include <QApplication>
#include <QtTest>

using app::StationLine;
using links::PortFault;

// Registered so that StationLine can be a test data column.
Q_DECLARE_METATYPE(StationLine)

namespace
{

// Port and device get the same path, so rows for "another port" differ in both fields.
PortFault fault(PortFault::Kind kind, const QString &device)
{
    PortFault f;
    f.kind = kind;
    f.port = device;
    f.device = device;
    f.group = QStringLiteral("dialout");
    return f;
}

// Counts as shown only when the message window exists and is visible; before any message it may
// not exist at all.
bool shown()
{
    const dialogs::TFoMsg *w = dialogs::MsgWindow();
    return w && w->isVisible();
}

// What happens between the two faults: nothing, a port opened on one line, or the unit answering.
enum class Between { Nothing, DeviceOpened, PanelOpened, UnitAnswering };

} // namespace

Q_DECLARE_METATYPE(Between)

class TstSetupNotices : public QObject
{
    Q_OBJECT
private slots:
    void repeatedOnlyForANewCause_data()
    {
        using K = PortFault::Kind;
        const QString usb0 = QStringLiteral("/dev/ttyUSB0");
        const QString usb1 = QStringLiteral("/dev/ttyUSB1");
        QTest::addColumn<StationLine>("line");
        QTest::addColumn<PortFault>("first");
        QTest::addColumn<Between>("between");
        QTest::addColumn<PortFault>("second");
        QTest::addColumn<bool>("shownAgain");
        QTest::newRow("panel missing again")
            << StationLine::Panel << fault(K::Missing, usb1) << Between::Nothing
            << fault(K::Missing, usb1) << false;
        QTest::newRow("device missing again")
            << StationLine::Device << fault(K::Missing, usb0) << Between::Nothing
            << fault(K::Missing, usb0) << false;
        QTest::newRow("unit silent again") << StationLine::Device << fault(K::Silent, usb0)
                                           << Between::Nothing << fault(K::Silent, usb0) << false;
        QTest::newRow("panel: another cause")
            << StationLine::Panel << fault(K::Missing, usb1) << Between::Nothing
            << fault(K::NotPermitted, usb1) << true;
        QTest::newRow("device: another port")
            << StationLine::Device << fault(K::Missing, usb0) << Between::Nothing
            << fault(K::Missing, usb1) << true;
        QTest::newRow("device missing after an opening")
            << StationLine::Device << fault(K::Missing, usb0) << Between::DeviceOpened
            << fault(K::Missing, usb0) << true;
        QTest::newRow("panel missing after an opening")
            << StationLine::Panel << fault(K::Missing, usb1) << Between::PanelOpened
            << fault(K::Missing, usb1) << true;
        // An opening on the device line leaves the panel line's memory untouched, so the notices
        // are kept for each line separately.
        QTest::newRow("panel missing, the device line opened")
            << StationLine::Panel << fault(K::Missing, usb1) << Between::DeviceOpened
            << fault(K::Missing, usb1) << false;
        // An opening does not end silence: only an answer does.
        QTest::newRow("unit silent after an opening")
            << StationLine::Device << fault(K::Silent, usb0) << Between::DeviceOpened
            << fault(K::Silent, usb0) << false;
        QTest::newRow("unit silent after an answer")
            << StationLine::Device << fault(K::Silent, usb0) << Between::UnitAnswering
            << fault(K::Silent, usb0) << true;
    }

    void repeatedOnlyForANewCause()
    {
        QFETCH(StationLine, line);
        QFETCH(PortFault, first);
        QFETCH(Between, between);
        QFETCH(PortFault, second);
        QFETCH(bool, shownAgain);

        // Each row gets fresh notices so that no memory carries over. The message window is shared
        // across rows, which is why it is hidden at the end.
        app::SetupNotices notices;
        notices.portFault(line, first);
        QVERIFY2(shown(), "the first fault was not shown");
        // The operator clicks it away.
        QTest::mouseClick(dialogs::MsgWindow(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(), 5000);

        switch (between) {
        case Between::Nothing:
            break;
        case Between::DeviceOpened:
            notices.portOpened(StationLine::Device);
            break;
        case Between::PanelOpened:
            notices.portOpened(StationLine::Panel);
            break;
        case Between::UnitAnswering:
            notices.unitAnswering();
            break;
        }
        // The cause's end may be said as a notice that goes by itself; it is not the fault.
        if (dialogs::TFoMsg *w = dialogs::MsgWindow()) w->hide();
        QVERIFY(!shown());

        notices.portFault(line, second);
        // The second fault is judged only by whether the window reappears. When it does, its text
        // must name the second fault's device.
        QCOMPARE(shown(), shownAgain);
        if (shownAgain)
            QVERIFY2(dialogs::MsgWindow()->text().contains(second.device),
                     qPrintable(dialogs::MsgWindow()->text()));
        // Hidden so that the next row starts with no window showing.
        if (dialogs::TFoMsg *w = dialogs::MsgWindow()) w->hide();
    }
};

QTEST_MAIN(TstSetupNotices)
#include "tst_setupnotices.moc"
