/*
 * Prints the curve chart on the default printer, either as displayed or with the XY and limit
 * series hidden. `print()` holds an `OutputGuard` so a click during its dialogs cannot start a
 * second job. It then freezes the live display, sets the title lines and switches to picture
 * colours. `paint()` renders the chart in landscape onto a `QPrinter` that is kept between
 * print-outs. A scope guard reapplies the chart settings on every return after the title step.
 */
#include "series/seriesprinter.h"

#include "chart/curvechart.h"
#include "core/sharedstate.h"
#include "dialogs/dlgapi.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "series/outputguard.h"
#include "settings/programsettings.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>

namespace series
{
namespace
{
QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}
} // namespace

SeriesPrinter::SeriesPrinter(chart::CurveChart *chart, QWidget *topPanel, QString *testTitle,
                             QObject *parent)
    : QObject(parent), chart_(chart), topPanel_(topPanel), title_(testTitle)
{
}

SeriesPrinter::~SeriesPrinter() = default;

void SeriesPrinter::PrintBtnClick()
{
    if (!chart_) return;
    // Any other choice, such as 0, prints nothing.
    switch (chart_->printChoice()) {
    case chart::CurveChart::PrintCurrentPicture:
        PrintCurrentPicture();
        break;
    case chart::CurveChart::PrintCharacteristic:
        PrintCharacteristic();
        break;
    default:
        break;
    }
}

void SeriesPrinter::print(bool characteristicOnly)
{
    if (runtime::ProgramIsEnding() || !chart_) return;
    // Only the outermost guard is engaged; a nested request returns here before anything on the
    // chart changes.
    const OutputGuard onlyPrint;
    if (!onlyPrint) return;
    const QPrinterInfo target = QPrinterInfo::defaultPrinter();
    // With no default printer the live display is left untouched, because it is frozen only
    // further down.
    if (target.isNull()) {
        dialogs::MsgError(
            T("Es ist kein Standarddrucker eingerichtet.<BR>Es wurde nichts gedruckt."), true);
        return;
    }
    // 1-4: display frozen, title asked for.
    core::LiveDisplay.store(false, std::memory_order_release);
    chart_->clearTitleLines();
    bool ok = true;
    const QString id = elementId_ ? elementId_() : QString();
    QStringList lines;
    if (settings::programSettings().Titeleingeben) {
        // The dialog edits the shared title in place, so the storage's next store sees the same
        // text.
        ok = dialogs::AskInput(T("Titel für diesen Test"), *title_);
        lines << *title_;
    }
    if (!id.isEmpty()) lines << T("Prüfling-ID : ") + id;
    if (!lines.isEmpty()) {
        chart_->setTitleLines(lines);
        if (ok) chart_->setTitleVisible(true);
    }
    if (topPanel_) topPanel_->setFocus();
    // A cancelled title question unfreezes the display and announces it by the chart's signal. The
    // title lines stay set but are not made visible.
    if (!ok) {
        core::LiveDisplay.store(true, std::memory_order_release);
        emit chart_->liveDisplayChanged(true);
        return;
    }
    // 5-8: light colours, the page, the screen colours back whatever happens.
    const auto restore = qScopeGuard([this] { chart_->ApplyChartSettings(); });
    if (characteristicOnly) {
        chart_->setSeriesVisible(core::ChartSeries::XY, false);
        chart_->setSeriesVisible(core::ChartSeries::Grenzen, false);
    }
    chart_->usePictureColours();
    // The printer is built once, for the first default printer; `setPrinterName` below retargets
    // it when the default has changed since.
    if (!printer_) printer_ = std::make_unique<QPrinter>(target, QPrinter::ScreenResolution);
    // At screen resolution the chart is laid out on the page as on the screen (fonts, pens,
    // margins); the page itself stays vector graphics.
    printer_->setPrinterName(target.printerName());
    const QString docName =
        QStringLiteral("VRT900 ") + (characteristicOnly ? T("Kennlinie") : T("aktuelles Bild"));
    if (paint(docName))
        emit printed(target.printerName());
    else
        dialogs::MsgError(T("Drucken auf ") + target.printerName() + T(" fehlgeschlagen."), true);
}

bool SeriesPrinter::paint(const QString &docName)
{
    QPrinter &pr = *printer_;
    const QPageLayout::Orientation previous = pr.pageLayout().orientation();
    // The previous orientation comes back after painting, so the kept printer returned by
    // `printer()` looks as it did before.
    const auto restoreOrientation = qScopeGuard([&] { pr.setPageOrientation(previous); });
    pr.setPageOrientation(QPageLayout::Landscape);
    pr.setDocName(docName);
    pr.setCopyCount(1);
    QCPPainter painter;
    // If the painter cannot begin on the printer, the caller shows the failure message and emits
    // no `printed`.
    if (!painter.begin(&pr)) return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // The page rectangle is taken in device pixels at the printer's resolution, and the chart is
    // rendered to exactly that size.
    const QRect page = pr.pageLayout().paintRectPixels(pr.resolution());
    chart_->renderOnto(&painter, page.size());
    // The result of `end()` decides between the `printed` signal and the failure message.
    return painter.end();
}

} // namespace series
