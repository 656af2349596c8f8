/*
 * Plays a stored series archive in place of the instrument. A function-local Replay holds the
 * path, the archive, the shared ReplayControl (speed, finished, played) and the file of a pending
 * restart. SetReplay fills it before start-up. FillReplayHooks turns the port hooks into no-ops
 * and has the acquisition built from the archive. WireReplay then silences commands, sets the
 * knobs to the recording's, puts the file into the window title, watches for the end and adds the
 * pace menu. WireReplayMenu, which is also wired in a live session, only records the chosen file
 * in restart and closes the main window.
 */
#include "app/replaymode.h"

#include "app/program.h"
#include "app/rangevalues.h"
#include "app/testparameters.h"
#include "archive/h5archive.h"
#include "chart/curvechart.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "scope/acquisition.h"
#include "scope/replay.h"
#include "scope/tfoadc.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <cmath>
#include <cstring>

namespace app
{
namespace
{

using dialogs::Translate;

// A non-null file is what makes a replay active, and SetReplay gives it a new control; restart
// stays empty unless the menu chose a file.
struct Replay {
    QString path;
    std::shared_ptr<const archive::ArchiveFile> file;
    std::shared_ptr<scope::ReplayControl> control;
    QString restart;
};

Replay &replay()
{
    // Constructed on the first call and shared by every hook and lambda below, so they all see the
    // same file and control.
    static Replay r;
    return r;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// No unit reports its knobs in a replay: the ranges and limits of the first record and the
// series' element are set as if it had, so units, limit values, scales, AC or DC and the
// polarity are those of the recording.
void applyRecordedRanges(TestParameters &p, const archive::ArchiveFile &f)
{
    // front() needs at least one record, and LoadReplayArchive returns no archive without records.
    const core::ArchiveRecordHeader &h = f.records.front().h;
    // Returns the first list entry whose derived number equals the recorded range and whose unit
    // matches ignoring case, else -1; with entries 0 and 1 not matching and 2 matching, the result
    // is 2.
    auto index = [](const QStringList &list, qint32 number, const QString &unit) {
        for (qsizetype k = 0; k < list.size(); ++k) {
            const RangeValues v = DeriveRangeValues(list[k]);
            if (v.number == number && v.unit.compare(unit, Qt::CaseInsensitive) == 0)
                return qint32(k);
        }
        return qint32(-1);
    };
    const qint32 u = index(p.Spannungsbereiche, h.rangeU, f.info.unitU);
    const qint32 i = index(p.Strombereiche, h.rangeI, f.info.unitI);
    // A range that matches no entry leaves that knob as it was.
    if (u >= 0) p.setSpannungsbereichValue(u);
    if (i >= 0) p.setStrombereichValue(i);
    // The recorded limit becomes the knob's percent of the recorded range; a value that fits no
    // knob position is logged and the knob is left unchanged.
    auto takeLimit = [](TDigiPoti &poti, double limit, qint32 range, const char *name) {
        const qint32 percent = RecordedLimitPercent(limit, range, poti.Min, poti.Max);
        if (percent >= 0)
            poti.Value = percent;
        else
            runtime::LogWrite(QStringLiteral("Wiedergabe"),
                              QStringLiteral("%1 der Aufnahme nicht einstellbar (%2 bei Bereich "
                                             "%3), Regler unverändert")
                                  .arg(QLatin1String(name))
                                  .arg(limit)
                                  .arg(range));
    };
    takeLimit(p.PotiSpannungslimit, h.limitU, h.rangeU, "Spannungslimit");
    takeLimit(p.PotiStromlimit, h.limitI, h.rangeI, "Stromlimit");
    // The element decides AC or DC and the polarity: the recording's, where it is known.
    if (f.info.element >= 0) p.setMesselementValue(f.info.element);
    // Called once after every setter, so the display shows the whole recorded set together.
    p.RefreshParameterDisplay();
}

// The main window's title in a replay: the file played (or played to its end) and the product,
// in the language of the moment, switched with the language.
class ReplayTitle : public QObject
{
public:
    // Parented to the window, so it lives as long as the window does; the event filter lets it
    // follow language changes.
    ReplayTitle(QWidget *window, QString name, QString product)
        : QObject(window), window_(window), name_(std::move(name)), product_(std::move(product))
    {
        dialogs::KeepText(window); // composed here, not a fixed caption of the window
        window->installEventFilter(this);
        show();
    }
    void setFinished()
    {
        finished_ = true;
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::LanguageChange) show();
        // Returning false lets the language change still reach the window itself.
        return false;
    }

private:
    void show()
    {
        // Translate runs at each show, so the head follows the language of the moment.
        const QString head = finished_ ? Translate(QStringLiteral("Wiedergabe beendet: "))
                                       : Translate(QStringLiteral("Wiedergabe: "));
        window_->setWindowTitle(head + name_ + QStringLiteral(" - ") + product_);
    }
    QWidget *window_;
    QString name_, product_;
    bool finished_ = false;
};

} // namespace

qint32 RecordedLimitPercent(double limit, qint32 range, qint32 minPercent, qint32 maxPercent)
{
    // No range, or a limit that is NaN or infinite, gives -1. For example, limit 12.3 with range
    // 50 gives round(24.6) = 25.
    if (range <= 0 || !std::isfinite(limit)) return -1;
    const double percent = std::round(limit * 100.0 / range);
    // Compared as a double first: a hostile file's 1e300 must not reach an integer conversion.
    if (!(percent >= minPercent && percent <= maxPercent)) return -1;
    return qint32(percent);
}

ReplayArgument TakeReplayArgument(int &argc, char **argv)
{
    ReplayArgument r;
    // Kept arguments are compacted in place from index 1, and argv[0] stays.
    int out = 1;
    for (int k = 1; k < argc; ++k) {
        const char *a = argv[k];
        // Only the first --replay is taken; a later one stays for the usual start-up. For {prog,
        // -x, --replay, a.h5, -y} the result is argc 3, {prog, -x, -y} and file a.h5; a trailing
        // "--replay" gives given with an empty file.
        if (!r.given && std::strcmp(a, "--replay") == 0) {
            r.given = true;
            if (k + 1 < argc) r.file = QString::fromLocal8Bit(argv[++k]);
            continue;
        }
        // 9 is the length of "--replay=", and the rest, possibly empty, is the file.
        if (!r.given && std::strncmp(a, "--replay=", 9) == 0) {
            r.given = true;
            r.file = QString::fromLocal8Bit(a + 9);
            continue;
        }
        argv[out++] = argv[k];
    }
    argc = out;
    // out never exceeds the old argc, so this write stays within the array and keeps argv ending
    // in a null as C expects.
    argv[argc] = nullptr;
    return r;
}

std::shared_ptr<const archive::ArchiveFile> LoadReplayArchive(const QString &path, QString *message)
{
    // A missing file gets its own message; an empty path skips this check and fails below.
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        if (message)
            *message = Translate(QStringLiteral("Die Datei wurde nicht gefunden, es wird nichts "
                                                "abgespielt:")) +
                       QStringLiteral("<BR>") + path;
        return nullptr;
    }
    auto file = std::make_shared<archive::ArchiveFile>();
    QString why;
    // A readable archive without records is refused as well, since applyRecordedRanges reads the
    // first record.
    if (!path.isEmpty() && archive::ReadH5Archive(path, *file, &why) && !file->records.empty())
        return file;
    // Without a reason from the reader, the message names the path, or "-" when the path is empty.
    if (why.isEmpty()) why = path.isEmpty() ? QStringLiteral("-") : path;
    if (message)
        *message = Translate(QStringLiteral("Die Datei ist kein lesbares Archiv einer Messreihe, "
                                            "es wird nichts abgespielt:")) +
                   QStringLiteral("<BR>") + why;
    return nullptr;
}

void SetReplay(const QString &path, std::shared_ptr<const archive::ArchiveFile> file)
{
    Replay &r = replay();
    r.path = path;
    r.file = std::move(file);
    // Each call makes a new control object, so no pace or progress carries over from an earlier
    // replay.
    r.control = std::make_shared<scope::ReplayControl>();
}

bool ReplayActive()
{
    return replay().file != nullptr;
}

std::shared_ptr<const archive::ArchiveFile> ReplayFile()
{
    return replay().file;
}

QString PendingReplayRestart()
{
    return replay().restart;
}

void FillReplayHooks(SpineHooks &h)
{
    // Empty port hooks, so neither the device port nor the panel port is ever opened.
    auto none = [] {};
    h.openDevicePort = none;
    h.closeDevicePort = none;
    h.openPanelPort = none;
    h.closePanelPort = none;
    // The instrument is not asked: the archive is the source.
    h.initScope = [] { core::ScopeReady.store(true, std::memory_order_release); };
    h.createAcquisition = [] { scope::Acquisition::createReplay(replay().file, replay().control); };
    // Shutdown reports success without sending anything.
    h.shutdownCommand = [](const QString &) { return true; };
}

void WireReplay(const ProgramWindows &w)
{
    Replay &r = replay();
    // Whatever asks for a command (the start-up's "A", a limit stop) reaches no port.
    core::hooks::sendCommand().set([](const QString &) {});
    // Dereferences r.file, so this is only for a process set up by SetReplay; without parameters
    // the knobs stay untouched.
    if (w.main->params()) applyRecordedRanges(*w.main->params(), *r.file);
    const QString product = runtime::env().Produkinfo;
    const QString name = fileName(r.path);
    const QString playing = Translate(QStringLiteral("Wiedergabe: ")) + name;
    // Owned by the main window as its parent; the watch timer below is a child of the same window,
    // so its lambda's raw pointer stays valid.
    auto *title = new ReplayTitle(w.main, name, product);
    const QString notice =
        playing + QStringLiteral(" (") + QString::number(r.file->records.size()) +
        QStringLiteral(" ") + Translate(QStringLiteral("Aufzeichnungen")) +
        QStringLiteral(")<BR>") +
        Translate(QStringLiteral("Messgerät und Bedienpanel werden nicht geöffnet, es wird kein "
                                 "Befehl gesendet"));
    runtime::LogWrite(QStringLiteral("Wiedergabe"), r.path);
    core::ScopeLog(playing);
    // Deferred with a zero delay, so the notice appears once the event loop runs, after the wiring
    // is done.
    QTimer::singleShot(0, w.main, [notice] { dialogs::MsgInfo(notice); });

    // The end of the replay reaches title and message line.
    auto *watch = new QTimer(w.main);
    // The replaying side sets finished, which is polled every 200 ms; stopping the timer keeps the
    // end message from repeating.
    watch->setInterval(200);
    QObject::connect(watch, &QTimer::timeout, w.main, [watch, title, name] {
        const scope::ReplayControl &c = *replay().control;
        if (!c.finished.load(std::memory_order_acquire)) return;
        watch->stop();
        const QString done = Translate(QStringLiteral("Wiedergabe beendet: ")) + name;
        title->setFinished();
        const QString line = done + QStringLiteral(" (") +
                             QString::number(c.played.load(std::memory_order_acquire)) +
                             QStringLiteral(" ") + Translate(QStringLiteral("Aufzeichnungen")) +
                             u')';
        core::ScopeLog(line);
        dialogs::MsgInfo(line);
    });
    watch->start();

    // Pace: recorded, faster, as fast as it goes, or one record per "Nächste Aufzeichnung".
    QMenu *pace =
        w.main->xyChart->chartMenu()->addMenu(Translate(QStringLiteral("Wiedergabe-Tempo")));
    pace->setObjectName(QStringLiteral("Wiedergabe1"));
    auto *group = new QActionGroup(pace);
    const struct {
        const char *text;
        double speed;
    } speeds[] = {{"aufgezeichnetes Tempo", 1.0},
                  {"10-fach", 10.0},
                  {"so schnell wie möglich", 1e6},
                  {"Schritt für Schritt", 0.0}};
    for (const auto &s : speeds) {
        QAction *a = pace->addAction(Translate(QString::fromUtf8(s.text)));
        a->setCheckable(true);
        // The recorded tempo starts checked, and the exclusive action group keeps exactly one
        // choice checked after that.
        a->setChecked(s.speed == 1.0);
        group->addAction(a);
        const double speed = s.speed;
        QObject::connect(a, &QAction::triggered, w.main, [speed] {
            // The speed is stored before the step, so a thread woken from a step wait already sees
            // the new pace.
            replay().control->speed.store(speed, std::memory_order_release);
            scope::Acquisition::replayStep(); // wakes a thread waiting for a step
        });
    }
    pace->addSeparator();
    QAction *next = pace->addAction(Translate(QStringLiteral("Nächste Aufzeichnung")));
    QObject::connect(next, &QAction::triggered, w.main, [] { scope::Acquisition::replayStep(); });
}

void WireReplayMenu(const ProgramWindows &w)
{
    QAction *a =
        w.main->xyChart->chartMenu()->addAction(Translate(QStringLiteral("Serie abspielen…")));
    a->setObjectName(QStringLiteral("Serieabspielen1"));
    QObject::connect(a, &QAction::triggered, w.main, [main = w.main] {
        // Refused while a series is measuring, because the restart would end that session.
        if (core::Beimmessen.load(std::memory_order_acquire)) {
            dialogs::MsgError(Translate(QStringLiteral("Während einer Messreihe kann keine Serie "
                                                       "abgespielt werden")),
                              false);
            return;
        }
        const QString path = QFileDialog::getOpenFileName(
            main, Translate(QStringLiteral("Serie abspielen…")), runtime::env().Datapath,
            Translate(QStringLiteral("Archiv einer Messreihe")) + QStringLiteral(" (*.h5)"));
        if (path.isEmpty()) return;
        QString message;
        // Loaded only to test the file: the archive is dropped here and only the path is kept for
        // the restart.
        if (!LoadReplayArchive(path, &message)) {
            dialogs::MsgError(message, true);
            return;
        }
        // The session ends through its shutdown (the unit stopped, the ports closed); the
        // program then starts again and plays the file.
        replay().restart = path;
        runtime::LogWrite(QStringLiteral("Wiedergabe"), QStringLiteral("Neustart: ") + path);
        main->CloseBtnClick();
    });
}

} // namespace app
