// The main window on the screens a station has, from 1280 x 720 up: on a real desktop (Xvfb of
// that size with the openbox window manager) the maximised window fits the work area, and each
// of the nine parameter values, at the widest text it can show, stays inside its field, on the
// screen shot too.
//
// Each row starts its own X server; the program's windows then run in a child process (this
// executable with "--child"), which reports what it measured and grabs the screen.
#include "app/einstellungenpanel.h"
#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/seriesend.h"
#include "app/testparameters.h"
#include "chart/curvechart.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"
#include "support_desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Rectangles travel from child to parent in the JSON report as [x, y, width, height]; jsonRect
// reads them back in that order.
QJsonArray rectJson(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}
QRect jsonRect(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    // A missing or short array reads as zeros, giving an empty rectangle at the origin.
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// Where a line edit draws its text, as QLineEdit::paintEvent lays it out.
QRect textArea(QLineEdit *e)
{
    // Builds the frame option a line edit paints with, so subElementRect returns where its text
    // goes, in widget coordinates.
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    // These state flags are passed to subElementRect, which may size the contents by them.
    opt.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    opt.features = QStyleOptionFrame::None;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const int margin = 2; // QLineEdit's own gap on either side of the text
    // Text margins come off first, then 2 px on each side; top and bottom stay, so the area keeps
    // the contents' full height.
    return r.marginsRemoved(e->textMargins()).adjusted(margin, 0, -margin, 0);
}

bool isLime(QRgb p)
{
    // Thresholds rather than one exact colour, so pixels of the text's green that are not pure
    // still count.
    return qGreen(p) > 150 && qRed(p) < 110 && qBlue(p) < 110;
}

// ---- the child: the program's windows on the desktop DISPLAY names ----

struct Knob {
    // field is the object name for the report, poti the knob value, id the panel field that shows
    // it.
    const char *field;
    app::TDigiPoti app::TestParameters::*poti;
    app::ParamField id;
};

// Runs in the child process: builds the program's windows on the display named by DISPLAY, sets
// every field to its widest text, grabs the screen into shot and writes the measurements to
// report. Returns 0 on success, 2, 3 or 4 for the step that failed.
int runChild(int &argc, char **argv, const QString &report, const QString &shot, int language)
{
    // QApplication keeps a reference to argc for its whole life, which is why argc is passed by
    // reference.
    QApplication a(argc, argv);
    QTemporaryDir tmp;
    const QString base = tmp.path() + QStringLiteral("/station/VRT");
    QDir().mkpath(base + QStringLiteral("/Config"));
    {
        // The default INI, apart from ports that do not exist (the host's own stay untouched).
        QFile f(base + QStringLiteral("/Config/TALVEK.INI"));
        if (!f.open(QIODevice::WriteOnly)) return 2;
        // Language is the row's value, handed down on the child's command line.
        f.write("[Messgeraet]\r\nPort=/nonexistent/vrt-device\r\n"
                "[Bedienpanel]\r\nPort=/nonexistent/vrt-panel\r\n"
                "[PROGRAMM]\r\nLanguage=" +
                QByteArray::number(language) + "\r\n");
    }
    runtime::SetMessageBoxHook(
        [](const QString &, const QString &, const QStringList &) { return 1; });
    runtime::SetLanguageHook(app::InstallLanguage);
    runtime::StartupOptions o;
    o.workingDir = base;
    o.programFilePath = tmp.path() + QStringLiteral("/bin/vrt900");
    if (!runtime::Startup(o)) return 3;
    app::PrepareProcess();

    app::SpineHooks hooks;
    hooks.runLoop = [] {}; // this event loop runs the windows
    app::ProgramWindows w = app::CreateWindows(hooks);
    w.main->startupTimer().stop(); // no ports, no instruments
    w.main->show();
    w.main->activateWindow();
    w.main->TakeFirstActivationWhenIdle();

    // The window manager maximises the window: wait until it has and the size has settled.
    QDeadlineTimer deadline(20000);
    QRect last;
    int steady = 0;
    while (!deadline.hasExpired() && steady < 5) {
        QTest::qWait(100);
        const QRect now = w.main->frameGeometry();
        const bool placed =
            w.main->isActiveWindow() && (w.main->windowState() & Qt::WindowMaximized);
        // Any change of frame, focus or maximised state starts the count again; last starts empty,
        // so the first sample normally counts nothing.
        steady = (placed && now == last) ? steady + 1 : 0;
        last = now;
    }

    // Each value at the widest text it can show.
    app::TestParameters *p = w.main->params();
    app::Einstellungen *panel = w.main->einstellungen();
    const Knob knobs[] = {
        {"EditStrombereich", &app::TestParameters::PotiStrombereich, app::ParamField::Strombereich},
        {"EditStromlimit", &app::TestParameters::PotiStromlimit, app::ParamField::Stromlimit},
        {"EditSpannungsbereich", &app::TestParameters::PotiSpannungsbereich,
         app::ParamField::Spannungsbereich},
        {"EditSpannungslimit", &app::TestParameters::PotiSpannungslimit,
         app::ParamField::Spannungslimit},
        {"EditMessrate", &app::TestParameters::PotiMessrate, app::ParamField::Messrate},
        {"EditMesselement", &app::TestParameters::PotiMesselement, app::ParamField::Messelement},
        {"EditSollwertSpannung", &app::TestParameters::PotiSollwertSpannung,
         app::ParamField::SollwertSpannung},
        {"EditstartwertSpannung", &app::TestParameters::PotiStartwertSpannung,
         app::ParamField::StartwertSpannung},
        {"EditSchrittweiteSpannung", &app::TestParameters::PotiSchrittweiteSpannung,
         app::ParamField::SchrittweiteSpannung},
    };
    QList<qint32> widest;
    QStringList widestText;
    // Each knob shows every value from 0 to Max in turn and keeps the one whose text is widest in
    // the field's font; ties keep the lower value, since only a strictly wider text replaces it.
    for (const Knob &k : knobs) {
        app::TDigiPoti &poti = p->*(k.poti);
        QLineEdit *e = panel->field(k.id);
        const qint32 keep = poti.Value;
        qint32 best = keep;
        int bestWidth = -1;
        // With Max 0 only the value 0 is tried.
        for (qint32 v = 0; v <= poti.Max; ++v) {
            poti.Value = v;
            p->RefreshParameterDisplay();
            const int width = e->fontMetrics().horizontalAdvance(e->text());
            if (width > bestWidth) {
                bestWidth = width;
                best = v;
            }
        }
        // The knob goes back to its value, so every scan sees the other fields at their loaded
        // values and not at another knob's widest.
        poti.Value = keep;
        widest << best;
    }
    // Only after all scans are the widest values set together and shown in one refresh.
    for (int i = 0; i < int(std::size(knobs)); ++i)
        (p->*(knobs[i].poti)).Value = widest[i];
    p->RefreshParameterDisplay();
    // How the series ended, at its widest: a limit stop at full-range values.
    core::VoltageUnit.set(QStringLiteral("kV"));
    core::CurrentUnit.set(QStringLiteral("mA"));
    core::Beimmessen = true;
    w.commands->seriesEnd()->follow();
    core::LimitStopVoltage = -8888.888;
    core::LimitStopCurrent = -8888.888;
    core::LimitStop = true;
    w.commands->seriesEnd()->follow();
    core::Beimmessen = false;
    QTest::qWait(200); // the row laid out again with the text
    w.main->repaint(); // painted and sent to the X server before the grab asks it

    QScreen *screen = w.main->screen();
    // grabWindow(0) grabs the whole screen, not only the window, so the image has the screen's
    // size.
    const QImage image = screen->grabWindow(0).toImage();
    image.save(shot);

    QJsonObject out;
    out[QStringLiteral("screen")] = rectJson(screen->geometry());
    out[QStringLiteral("available")] = rectJson(screen->availableGeometry());
    out[QStringLiteral("frame")] = rectJson(w.main->frameGeometry());
    out[QStringLiteral("maximized")] = bool(w.main->windowState() & Qt::WindowMaximized);
    out[QStringLiteral("active")] = w.main->isActiveWindow();
    // Reported so a failed fit can name the width the window asks for.
    out[QStringLiteral("minimumWidth")] = w.main->minimumSizeHint().width();
    out[QStringLiteral("panelWidth")] = panel->width();
    out[QStringLiteral("chartWidth")] = w.main->xyChart->width();
    {
        const QLabel *end = w.main->Serienende;
        QJsonObject e;
        e[QStringLiteral("text")] = end->text();
        // shown needs a visible label that is not fully covered; inWindow compares the global
        // rectangles of label and window.
        e[QStringLiteral("shown")] = end->isVisible() && !end->visibleRegion().isEmpty();
        e[QStringLiteral("inWindow")] =
            QRect(w.main->mapToGlobal(QPoint(0, 0)), w.main->size())
                .contains(QRect(end->mapToGlobal(QPoint(0, 0)), end->size()));
        e[QStringLiteral("height")] = end->height();
        // heightForWidth gives the height the wrapped text needs at the label's width; the parent
        // requires the actual height to reach it.
        e[QStringLiteral("needed")] = end->heightForWidth(end->width());
        out[QStringLiteral("seriesEnd")] = e;
    }
    QJsonArray fields;
    const QRect window = QRect(w.main->mapToGlobal(QPoint(0, 0)), w.main->size());
    for (const Knob &k : knobs) {
        QLineEdit *e = panel->field(k.id);
        // The text area is mapped to global coordinates so it indexes the screen image directly.
        const QRect area = textArea(e);
        const QRect global(e->mapToGlobal(area.topLeft()), area.size());
        const QRect box(e->mapToGlobal(QPoint(0, 0)), e->size());
        int lime = 0, limeAtStart = 0;
        // Counts lime pixels inside the text area, and separately those in its leftmost column;
        // pixels outside the image are skipped.
        for (int y = global.top(); y <= global.bottom(); ++y)
            for (int x = global.left(); x <= global.right(); ++x) {
                if (!image.rect().contains(x, y) || !isLime(image.pixel(x, y))) continue;
                ++lime;
                if (x == global.left()) ++limeAtStart;
            }
        QJsonObject f;
        f[QStringLiteral("name")] = QLatin1String(k.field);
        f[QStringLiteral("text")] = e->text();
        f[QStringLiteral("textWidth")] = e->fontMetrics().horizontalAdvance(e->text());
        f[QStringLiteral("room")] = area.width();
        f[QStringLiteral("box")] = rectJson(box);
        f[QStringLiteral("shown")] = e->isVisible() && !e->visibleRegion().isEmpty();
        f[QStringLiteral("inWindow")] = window.contains(box);
        f[QStringLiteral("limePixels")] = lime;
        f[QStringLiteral("limeAtStart")] = limeAtStart;
        fields.append(f);
    }
    out[QStringLiteral("fields")] = fields;

    QFile r(report);
    if (!r.open(QIODevice::WriteOnly)) return 4;
    r.write(QJsonDocument(out).toJson());
    r.close();

    app::DestroyWindows(w);
    runtime::Shutdown();
    return 0;
}

} // namespace

// ---- the test: one desktop per screen size ----

class TstMainWindowFit : public QObject
{
    Q_OBJECT
    QString shots;

private slots:
    void initTestCase()
    {
        // VRT_BIN_DIR comes from the build; the shots are not removed at the end, so one per row
        // stays there.
        shots = QStringLiteral(VRT_BIN_DIR "/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }

    void fitsTheScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("language");
        // language is handed to the child, which writes it into the INI.
        QTest::newRow("1280 x 720, German") << 1280 << 720 << 1031;
        QTest::newRow("1280 x 720, English") << 1280 << 720 << 1033;
        QTest::newRow("1280 x 800, German") << 1280 << 800 << 1031;
        QTest::newRow("1366 x 768, German") << 1366 << 768 << 1031;
        QTest::newRow("1920 x 1080, German") << 1920 << 1080 << 1031;
        QTest::newRow("1920 x 1080, English") << 1920 << 1080 << 1033;
    }
    void fitsTheScreen()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, language);
        // Each row gets its own desktop of the row's size; on failure state() says why.
        systest::Desktop desk;
        desk.setScreen(width, height);
        QVERIFY2(desk.start(systest::Desktop::Activation::WindowManagerDefault),
                 qPrintable(desk.state()));

        QTemporaryDir tmp;
        const QString report = tmp.filePath(QStringLiteral("report.json"));
        const QString shot =
            shots + QStringLiteral("/mainwindow_%1x%2_%3.png").arg(width).arg(height).arg(language);
        // An old shot is removed so a child that fails before saving cannot leave an earlier image
        // to be checked.
        QFile::remove(shot);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desk.display());
        // xcb makes the child use the X display named in DISPLAY.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        // The child's stderr goes to the test's own output; its stdout is not read.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this same executable; main sees --child and hands report, shot and language to
        // runChild.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), report, shot, QString::number(language)});
        // Two minutes for the child, of which up to 20 s can go to waiting for the maximised
        // window.
        QVERIFY(child.waitForFinished(120000));
        // A non-zero exit is one of runChild's codes for the step that failed.
        QCOMPARE(child.exitCode(), 0);

        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject r = QJsonDocument::fromJson(f.readAll()).object();
        // The desktop is the size of the row, and the window manager has maximised the window.
        QCOMPARE(jsonRect(r[QStringLiteral("screen")]), QRect(0, 0, width, height));
        QVERIFY(desk.windowManagerRunning());
        QVERIFY(r[QStringLiteral("maximized")].toBool());
        QVERIFY(r[QStringLiteral("active")].toBool());
        // The saved image is the whole screen, so it must have the row's size.
        QCOMPARE(QImage(shot).size(), QSize(width, height));

        const QRect available = jsonRect(r[QStringLiteral("available")]);
        const QRect frame = jsonRect(r[QStringLiteral("frame")]);
        // The maximised frame, decorations included, lies inside the work area the window manager
        // leaves.
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("window %1 x %2 at %3,%4 (needs %5) on a work area of "
                                           "%6 x %7")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(r[QStringLiteral("minimumWidth")].toInt())
                                .arg(available.width())
                                .arg(available.height())));
        // How the series ended is shown whole, in the window.
        const QJsonObject end = r[QStringLiteral("seriesEnd")].toObject();
        const QString endWhat = QStringLiteral("\"%1\": %2 px high, needs %3")
                                    .arg(end[QStringLiteral("text")].toString())
                                    .arg(end[QStringLiteral("height")].toInt())
                                    .arg(end[QStringLiteral("needed")].toInt());
        // The note must start with the limit-stop text in either language, so the second follow is
        // what is shown.
        QVERIFY2(end[QStringLiteral("text")].toString().startsWith(QStringLiteral("Grenzwert")) ||
                     end[QStringLiteral("text")].toString().startsWith(QStringLiteral("Limit")),
                 qPrintable(endWhat));
        QVERIFY2(end[QStringLiteral("shown")].toBool(), qPrintable(endWhat));
        QVERIFY2(end[QStringLiteral("inWindow")].toBool(), qPrintable(endWhat));
        // The label must be at least as high as its wrapped text needs at its width, so no line is
        // cut off.
        QVERIFY2(end[QStringLiteral("height")].toInt() >= end[QStringLiteral("needed")].toInt(),
                 qPrintable(endWhat));
        // The panel keeps its width; the chart takes what is left.
        QCOMPARE(r[QStringLiteral("panelWidth")].toInt(), app::Einstellungen::PanelWidth);

        const QJsonArray fields = r[QStringLiteral("fields")].toArray();
        // One entry per knob, as many as the panel has fields.
        QCOMPARE(fields.size(), app::ParamFieldCount);
        for (const QJsonValue &v : fields) {
            const QJsonObject fo = v.toObject();
            const QString what = QStringLiteral("%1 \"%2\": text %3 px, room %4 px")
                                     .arg(fo[QStringLiteral("name")].toString(),
                                          fo[QStringLiteral("text")].toString())
                                     .arg(fo[QStringLiteral("textWidth")].toInt())
                                     .arg(fo[QStringLiteral("room")].toInt());
            QVERIFY2(!fo[QStringLiteral("text")].toString().isEmpty(), qPrintable(what));
            QVERIFY2(fo[QStringLiteral("shown")].toBool(), qPrintable(what));
            QVERIFY2(fo[QStringLiteral("inWindow")].toBool(), qPrintable(what));
            QVERIFY2(available.contains(jsonRect(fo[QStringLiteral("box")])), qPrintable(what));
            // textWidth and room are measured in the child with the field's font; the pixel checks
            // below confirm the same on screen.
            QVERIFY2(fo[QStringLiteral("textWidth")].toInt() <= fo[QStringLiteral("room")].toInt(),
                     qPrintable(what));
            // On the screen: the lime text is drawn in the field, and nothing of it is cut at
            // the field's left edge (a text too long is scrolled to its end there).
            QVERIFY2(fo[QStringLiteral("limePixels")].toInt() > 0, qPrintable(what));
            QVERIFY2(fo[QStringLiteral("limeAtStart")].toInt() == 0, qPrintable(what));
        }
    }
};

int main(int argc, char **argv)
{
    // The child is recognised by --child followed by at least three arguments: report path, shot
    // path and language.
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
        // The child's QApplication sees only the program name, so its own arguments are not parsed
        // as Qt options; childArgc lives as long as that QApplication.
        int childArgc = 1;
        return runChild(childArgc, argv, QString::fromLocal8Bit(argv[2]),
                        QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    }
    // The parent opens no window: a QCoreApplication runs the test, and only the child builds a
    // QApplication.
    QCoreApplication a(argc, argv);
    TstMainWindowFit t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mainwindowfit.moc"
