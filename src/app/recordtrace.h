#pragma once
// A click on a point of the characteristic curve (cursor on) opens the record behind it in the
// X-Y-T view. While measuring the record comes from the archive's spill file, where the writer
// keeps every record of the running series (read back through the page cache, not from the
// instrument); in a replay from the replayed archive, which is in memory. The record is
// converted as the acquisition thread converted it, so the view's maximum point is the curve
// point. What keeps a record from being shown is said in the message window and the log.
#include "core/samples.h"
#include "scope/compensation.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace archive
{
class ArchiveWriter;
struct ArchiveFile;
} // namespace archive
namespace chart
{
class CurveChart;
class TFoXYT;
} // namespace chart

namespace app
{

class RecordTrace : public QObject
{
    Q_OBJECT
public:
    struct Sources {
        archive::ArchiveWriter *writer = nullptr;           // live; null with Archiv=Nein
        std::shared_ptr<const archive::ArchiveFile> replay; // a replay's file
    };
    // `showView` brings the X-Y-T view up as its key does (on top, main window behind it).
    RecordTrace(chart::CurveChart *chart, chart::TFoXYT *view, Sources sources,
                std::function<void()> showView, QObject *parent = nullptr);

    // The record of curve point `index` (0-based in the shown curve) tagged `record`: shown and
    // true, or false with the reason said once (message window and log) and in lastMessage().
    bool open(int index, quint64 record);
    QString lastMessage() const { return message_; }
    // The record shown last (tests).
    const core::TSample &shown() const { return sample_; }

private:
    bool fail(const QString &text);

    chart::TFoXYT *view_;
    Sources sources_;
    std::function<void()> showView_;
    core::TSample sample_; // the converted record; the view keeps its own copy
    std::unique_ptr<scope::CompensationScratch> scratch_; // made at the first record
    QString message_;
};

} // namespace app
