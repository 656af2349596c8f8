#include "app/stationarchive.h"

#include "app/operatorcommands.h"
#include "archive/h5archive.h"
#include "core/archivequeue.h"
#include "core/sharedstate.h"
#include "dialogs/busyanimation.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "scope/scopetiming.h"
#include "series/seriesstorage.h"
#include "settings/programsettings.h"

#include <QFile>
#include <QFileInfo>

namespace app
{
namespace
{

// 32 records of the longest length: 6.4 MB, 0.6 s of the fastest acquisition.
constexpr std::size_t QueueSlots = 32;
// How long a store waits for the writer to take the last records.
constexpr int DrainTimeoutMs = 10000;
constexpr int CopyFileAnimation = 5;

} // namespace

StationArchive::StationArchive(series::SeriesStorage *storage, OperatorCommands *commands)
{
    if (!settings::programSettings().Archiv) return;
    const QString folder = runtime::env().Datapath;
    folder_ = folder;
    core::archiveQueue().allocate(QueueSlots, std::size_t(scope::RecordLengthCap));
    const QString ini = runtime::ProgramIniFile();
    writer_ = std::make_unique<archive::ArchiveWriter>(
        core::archiveQueue(), folder, [ini](quint32 series) {
            archive::SpillInfo info;
            info.series = series;
            info.unitU = core::VoltageUnit.get();
            info.unitI = core::CurrentUnit.get();
            info.element = core::Messelement.load(std::memory_order_acquire);
            info.acMode = core::AcMode.load(std::memory_order_acquire);
            info.negativePolarity = core::NegativePolarity.load(std::memory_order_acquire);
            QFile f(ini);
            if (f.open(QIODevice::ReadOnly)) info.settings = f.readAll();
            return info;
        });
    if (commands) {
        commands->addStartCondition(
            [this](production::StartConditions &c) { c.archiveBusy = c.archiveBusy || busy(); });
        // The number before the unit reports the series running: its records carry a later one.
        QObject::connect(commands, &OperatorCommands::seriesStarting, &recoveryCheck_, [this] {
            seriesBefore_ = core::SeriesNumber.load(std::memory_order_acquire);
            seriesStarted_ = true;
        });
    }
    if (storage)
        storage->addExtraFile(
            {QStringLiteral(".h5"),
             [this](const formats::SeriesCurve &) { return spillIsThisSeries(); },
             [this](const QString &stem, const QString &dataPath, const formats::SeriesCurve &) {
                 return storeBeside(stem, dataPath);
             }});

    // A spill file left by a killed session: recovered on a thread of its own; the writer
    // starts after it, so the file is never replaced while it is read.
    if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(archive::SpillFileName))) {
        writer_->start();
        return;
    }
    busy_.store(true, std::memory_order_release);
    recoveryTold_ = false;
    recovery_ = std::thread([this, folder] {
        archive::RecoveryWait wait;
        wait.waiting = [this](const QString &) {
            recoveryWaits_.store(true, std::memory_order_release);
        };
        wait.cancelled = [this] { return ending_.load(std::memory_order_acquire); };
        recovered_ = archive::RecoverSpill(folder, wait);
        recoveryEnded_.store(true, std::memory_order_release);
    });
    // Polled, not called from the recovery thread: its result passes through the flags alone.
    recoveryCheck_.setInterval(100);
    // Each look queued, not made in the timer's own call: a window shown lets the event loop
    // run, the program's run loop may be entered there, and a timer never fires again while its
    // own call has not come back.
    QObject::connect(&recoveryCheck_, &QTimer::timeout, [this] {
        QTimer::singleShot(0, &recoveryCheck_, [this] {
            showBusy();
            tellWaiting();
            recoveryDone(true);
        });
    });
    recoveryCheck_.start();
}

StationArchive::~StationArchive()
{
    if (recovery_.joinable()) {
        ending_.store(true, std::memory_order_release);
        recovery_.join();
        recoveryDone(false);
    }
    if (writer_) writer_->stop(false);
}

void StationArchive::recoveryDone(bool starting)
{
    if (recoveryTold_ || !recoveryEnded_.load(std::memory_order_acquire)) return;
    recoveryTold_ = true;
    recoveryCheck_.stop();
    // Settled before anything is said: a message lets the event loop run, and the program's
    // run loop, entered from there, comes back only when the program ends.
    if (starting && !runtime::ProgramIsEnding()) writer_->start();
    hideBusy();
    busy_.store(false, std::memory_order_release);
    const QString text = archive::RecoveryNotice(recovered_);
    if (!text.isEmpty()) {
        runtime::LogWrite(QStringLiteral("Archiv"), text);
        if (!recovered_.ok)
            dialogs::MsgError(text, true);
        else if (waitingText_.isEmpty() || !dialogs::MsgInfoInstead(waitingText_, text))
            dialogs::MsgInfo(text);
    } else if (!waitingText_.isEmpty()) {
        // The other program ended its series itself: nothing left to recover.
        dialogs::MsgInfoInstead(
            waitingText_, dialogs::Translate(QStringLiteral(
                              "Archiv einer abgebrochenen Messreihe: nichts wiederherzustellen")));
    }
}

QString StationArchive::recoveryTitle()
{
    return dialogs::Translate(
        QStringLiteral("Stelle Archiv einer abgebrochenen Messreihe wieder her"));
}

void StationArchive::showBusy()
{
    if (recoveryEnded_.load(std::memory_order_acquire)) return;
    // Shown again after a store of other files that hid it; while a store shows it, its own
    // title stays.
    const dialogs::TANIForm *f = dialogs::BusyForm();
    if (f && f->isVisible()) return;
    // Before: the window's showing may not come back before the program ends.
    busyShown_ = true;
    dialogs::ShowBusy(recoveryTitle(), CopyFileAnimation);
}

void StationArchive::hideBusy()
{
    if (!busyShown_) return;
    busyShown_ = false;
    // Not a store's window that is up at this moment.
    const dialogs::TANIForm *f = dialogs::BusyForm();
    if (f && f->windowTitle() == recoveryTitle()) dialogs::HideBusy();
}

void StationArchive::tellWaiting()
{
    if (!waitingText_.isEmpty() || !recoveryWaits_.load(std::memory_order_acquire)) return;
    // Staying: no series starts until the other program lets its file go.
    waitingText_ =
        dialogs::Translate(QStringLiteral("Archiv einer abgebrochenen Messreihe wartet: ")) +
        folder_ + u'/' + QLatin1String(archive::SpillFileName) +
        dialogs::Translate(QStringLiteral(" wird noch von einem anderen Programm geschrieben"));
    dialogs::MsgError(waitingText_, true);
}

bool StationArchive::spillIsThisSeries() const
{
    if (writer_->spillPath().isEmpty()) return false;
    // A series that ended before its first record (the unit's error at once) has no spill file
    // of its own: the one there is the last series' and must not be stored under this stem.
    return !seriesStarted_ || qint32(writer_->spillSeries() - seriesBefore_) > 0;
}

series::SeriesStorage::FileResult StationArchive::storeBeside(const QString &stem,
                                                              const QString &dataPath)
{
    using dialogs::Translate;
    const QString target = series::SeriesStorage::fileName(dataPath, stem, QStringLiteral(".h5"));
    // Records the writer has not written within the wait count as missing, and are told. The
    // store guard of the series storage keeps a second store out meanwhile; a start is refused
    // until the archive is complete.
    // No question is open meanwhile: the command keys act (the store's own are refused).
    busy_.store(true, std::memory_order_release);
    const bool editing = core::Editing.exchange(false, std::memory_order_acq_rel);
    archive::ConvertResult c;
    dialogs::RunWhileBusy(Translate(QStringLiteral("Speichere Messreihe als Archiv")),
                          CopyFileAnimation,
                          [&] { c = archive::StoreSpill(*writer_, target, DrainTimeoutMs); });
    core::Editing.store(editing, std::memory_order_release);
    busy_.store(false, std::memory_order_release);
    return {c.ok, c.errorNumber, c.error};
}

} // namespace app
