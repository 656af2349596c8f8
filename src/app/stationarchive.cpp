#include "app/stationarchive.h"

#include "archive/h5archive.h"
#include "archive/recovery.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "scope/scopetiming.h"
#include "series/seriesstorage.h"
#include "settings/programsettings.h"

#include <QFile>

namespace app
{
namespace
{

// 32 records of the longest length: 6.4 MB, 0.6 s of the fastest acquisition.
constexpr std::size_t QueueSlots = 32;
// How long a store waits for the writer to take the last records.
constexpr int DrainTimeoutMs = 10000;

} // namespace

StationArchive::StationArchive(series::SeriesStorage *storage)
{
    if (!settings::programSettings().Archiv) return;
    const QString folder = runtime::env().Datapath;
    const archive::Recovery r = archive::RecoverSpill(folder);
    if (r.found) {
        const QString text = archive::RecoveryNotice(r);
        if (!text.isEmpty()) {
            runtime::LogWrite(QStringLiteral("Archiv"), text);
            if (r.ok)
                dialogs::MsgInfo(text);
            else
                dialogs::MsgError(text, true);
        }
    }
    core::archiveQueue().allocate(QueueSlots, std::size_t(scope::RecordLengthCap));
    const QString ini = runtime::ProgramIniFile();
    writer_ = std::make_unique<archive::ArchiveWriter>(core::archiveQueue(), folder,
                                                       [ini](quint32 series) {
                                                           archive::SpillInfo info;
                                                           info.series = series;
                                                           info.unitU = core::VoltageUnit.get();
                                                           info.unitI = core::CurrentUnit.get();
                                                           info.element = core::Messelement.load(
                                                               std::memory_order_acquire);
                                                           info.acMode = core::AcMode.load(
                                                               std::memory_order_acquire);
                                                           info.negativePolarity =
                                                               core::NegativePolarity.load(
                                                                   std::memory_order_acquire);
                                                           QFile f(ini);
                                                           if (f.open(QIODevice::ReadOnly))
                                                               info.settings = f.readAll();
                                                           return info;
                                                       });
    writer_->start();
    if (storage)
        storage->addExtraFile(
            {QStringLiteral(".h5"),
             [this](const formats::SeriesCurve &) { return !writer_->spillPath().isEmpty(); },
             [this](const QString &stem, const QString &dataPath, const formats::SeriesCurve &) {
                 storeBeside(stem, dataPath);
             }});
}

StationArchive::~StationArchive()
{
    if (writer_) writer_->stop(false);
}

void StationArchive::storeBeside(const QString &stem, const QString &dataPath)
{
    using dialogs::Translate;
    const QString target = series::SeriesStorage::fileName(dataPath, stem, QStringLiteral(".h5"));
    // Records the writer has not written within the wait count as missing, and are told.
    const archive::ConvertResult c = archive::StoreSpill(*writer_, target, DrainTimeoutMs);
    if (!c.ok)
        dialogs::MsgError(Translate(QStringLiteral("Die Datei ")) + target +
                              Translate(QStringLiteral("<BR>konnte nicht geschrieben werden")) +
                              QStringLiteral(" (") + c.error + u')',
                          false);
}

} // namespace app
