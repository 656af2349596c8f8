#include "results/resultswindow.h"

#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"
#include "results/resultscsv.h"
#include "runtime/formats.h"
#include "runtime/logfile.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace results
{
namespace
{
const QString AllLots = QStringLiteral("(alle Lose)");
const QString AllVerdicts = QStringLiteral("(alle)");
const QString Caption = QStringLiteral("Ergebnisse");
const QString Loading = QStringLiteral("l\u00e4dt \u2026");
const QString Exported = QStringLiteral("Exportiert:");

// A stored time (ISO, local) as the program writes dates and times everywhere else; a text
// that is no time is shown as it was stored.
QString shownTime(const QString &stored)
{
    // Date and time apart: a wall-clock time is shown as stored, even one a clock change skipped.
    const QDate d = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime t = QTime::fromString(stored.mid(11, 8), QStringLiteral("hh:mm:ss"));
    if (!d.isValid() || !t.isValid() || stored.size() < 19 ||
        (stored[10] != u'T' && stored[10] != u' '))
        return stored;
    return d.toString(QStringLiteral("dd.MM.yyyy")) + u' ' + t.toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

ResultsWindow::ResultsWindow(const DatabaseConfig &config, const QString &dataPath, QWidget *parent)
    : QWidget(parent, Qt::Window), dataPath_(dataPath), counted_(config.counted)
{
    setObjectName(QStringLiteral("TFoErgebnisse"));
    // The caption also says when a query is waiting: set here in the current language.
    dialogs::KeepText(this);
    setWindowTitle(dialogs::TranslateIn(objectName(), Caption));
    resize(1100, 760);

    lot_ = new QComboBox(this);
    lot_->setObjectName(QStringLiteral("Los"));
    lot_->setMinimumContentsLength(20);
    dialogs::KeepText(lot_); // test names are the operators' own
    verdict_ = new QComboBox(this);
    verdict_->setObjectName(QStringLiteral("Urteil"));
    dialogs::KeepText(verdict_);
    verdict_->addItems({dialogs::Translate(AllVerdicts), QStringLiteral("i.O."),
                        QStringLiteral("n.i.O."), QStringLiteral("\u2014")});
    from_ = new QDateEdit(QDate::currentDate().addYears(-1), this);
    to_ = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit *d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    elementId_ = new QLineEdit(this);
    elementId_->setObjectName(QStringLiteral("Pruefling"));
    elementId_->setClearButtonEnabled(true);
    elementId_->setMinimumWidth(140);
    auto *exportBtn = new QPushButton(QStringLiteral("CSV exportieren\u2026"), this);
    exportBtn->setObjectName(QStringLiteral("CsvExport"));

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Los"), this));
    filterRow->addWidget(lot_, 1);
    filterRow->addWidget(new QLabel(QStringLiteral("von"), this));
    filterRow->addWidget(from_);
    filterRow->addWidget(new QLabel(QStringLiteral("bis"), this));
    filterRow->addWidget(to_);
    filterRow->addWidget(new QLabel(QStringLiteral("Urteil"), this));
    filterRow->addWidget(verdict_);
    filterRow->addWidget(new QLabel(QStringLiteral("Prüfling"), this));
    filterRow->addWidget(elementId_);
    filterRow->addWidget(exportBtn);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Kennzahlen"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialogs::KeepText(summary_);
    status_ = new QLabel(this);
    dialogs::KeepText(status_);

    histogram_ = new QCustomPlot(this);
    histogram_->setObjectName(QStringLiteral("Histogramm"));
    runChart_ = new QCustomPlot(this);
    runChart_->setObjectName(QStringLiteral("Verlauf"));
    for (QCustomPlot *p : {histogram_, runChart_})
        p->setMinimumHeight(200);
    setupAxes();
    auto *plots = new QHBoxLayout;
    plots->addWidget(histogram_, 1);
    plots->addWidget(runChart_, 1);
    auto *plotBox = new QWidget(this);
    plotBox->setLayout(plots);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("Zeilen"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QStringList headers{
        QStringLiteral("Datum"),          QStringLiteral("Test"),        QStringLiteral("Nr."),
        QStringLiteral("Prüfling"),       QStringLiteral("Versuch"),     QStringLiteral("Element"),
        QStringLiteral("U bei Iref [V]"), QStringLiteral("I Leck [µA]"), QStringLiteral("Alpha"),
        QStringLiteral("R dyn [Ohm]"),    QStringLiteral("Urteil"),      QStringLiteral("Station"),
        QStringLiteral("Datei")};
    table_->setColumnCount(int(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->horizontalHeader()->setStretchLastSection(true);
    // A date and time on one line, the column as wide as it needs.
    table_->setWordWrap(false);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->verticalHeader()->setVisible(false);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(plotBox);
    split->addWidget(table_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(summary_);
    layout->addWidget(split, 1);
    layout->addWidget(status_);

    connect(lot_, &QComboBox::currentIndexChanged, this, &ResultsWindow::applyFilter);
    connect(verdict_, &QComboBox::currentIndexChanged, this, &ResultsWindow::applyFilter);
    connect(from_, &QDateEdit::dateChanged, this, &ResultsWindow::applyFilter);
    connect(to_, &QDateEdit::dateChanged, this, &ResultsWindow::applyFilter);
    // An ID is filtered when it is complete (Enter, or leaving the field), not at every letter.
    connect(elementId_, &QLineEdit::editingFinished, this, [this] {
        if (elementId_->text() != shownId_) applyFilter();
    });
    connect(exportBtn, &QPushButton::clicked, this, &ResultsWindow::askExport);
    // Escape closes the window wherever its focus is (a list or a calendar open takes it first).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < rows_.size()) emit folderRequested(folderOf(rows_[row]));
    });

    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("Ergebnisfenster"));
    query_ = new ResultsQuery(config, QStringLiteral("results-window-") +
                                          QString::number(quintptr(this), 16));
    query_->moveToThread(thread_);
    // The connection is closed on the thread that opened it.
    connect(thread_, &QThread::finished, query_, &ResultsQuery::close, Qt::DirectConnection);
    connect(
        query_, &ResultsQuery::answered, this,
        [this] {
            for (const QueryAnswer &a : query_->takeAnswers())
                take(a);
        },
        Qt::QueuedConnection);
    thread_->start();
}

ResultsWindow::~ResultsWindow()
{
    query_->supersede(INT_MAX); // no further statement, no answer
    thread_->quit();
    // The statement running now is interrupted; one that began just after an interrupt is
    // interrupted on the next round.
    const QDeadlineTimer deadline(3000);
    do
        query_->interrupt();
    while (!thread_->wait(20) && !deadline.hasExpired());
    if (thread_->isRunning()) {
        // Left to the end of the process rather than holding up the program's close.
        runtime::LogWrite(QStringLiteral("ErrInfo"),
                          QStringLiteral("Ergebnisfenster: die Datenbankabfrage endet nicht"));
        return;
    }
    // Deleted once its thread has ended; the flag orders the thread's last access before the
    // deletion where Qt's own ordering is not visible (to ThreadSanitizer).
    if (query_->ended()) delete query_;
    delete thread_;
}

void ResultsWindow::setStatus(const QString &native, const QString &tail)
{
    statusNative_ = native;
    statusTail_ = tail;
    const QString head = dialogs::Translate(native);
    status_->setText(head.isEmpty() || tail.isEmpty() ? head + tail : head + u' ' + tail);
}

// The texts composed here follow a switch of language; the window's fixed captions are
// switched by the language module.
void ResultsWindow::retranslate()
{
    verdict_->setItemText(0, dialogs::Translate(AllVerdicts));
    if (lotsListed_) lot_->setItemText(0, dialogs::Translate(AllLots));
    setWindowTitle(
        dialogs::TranslateIn(objectName(), Caption) +
        (loading_ ? QStringLiteral(" \u2013 ") + dialogs::Translate(Loading) : QString()));
    setStatus(statusNative_, statusTail_);
    fillSummary();
    labelAxes();
}

void ResultsWindow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retranslate();
}

void ResultsWindow::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    retranslate(); // made before a language was chosen, or hidden during a switch
    refresh();
}

void ResultsWindow::refresh()
{
    namesWanted_ = true;
    applyFilter();
}

RowFilter ResultsWindow::filter() const
{
    RowFilter f;
    if (lot_->currentIndex() > 0) f.testName = lot_->currentText();
    f.from = from_->date().toString(QStringLiteral("yyyy-MM-dd"));
    // The whole last day: every time of it sorts below "yyyy-MM-ddU".
    f.to = to_->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("U");
    if (verdict_->currentIndex() > 0) f.verdict = verdict_->currentText();
    // The ID exactly as typed or scanned: spaces may be part of it.
    f.elementId = elementId_->text();
    f.windowColumns = true;
    return f;
}

void ResultsWindow::setFilter(const RowFilter &f)
{
    {
        const QSignalBlocker a(lot_), b(verdict_), c(from_), d(to_), e(elementId_);
        elementId_->setText(f.elementId);
        int lot = f.testName.isEmpty() ? 0 : lot_->findText(f.testName, Qt::MatchExactly);
        if (lot < 0) {
            // The lot list may not have come yet: the name is kept as asked.
            lot_->addItem(f.testName);
            lot = lot_->count() - 1;
        }
        lot_->setCurrentIndex(lot);
        const int v = f.verdict.isEmpty() ? 0 : verdict_->findText(f.verdict, Qt::MatchExactly);
        verdict_->setCurrentIndex(v < 0 ? 0 : v);
        if (!f.from.isEmpty()) from_->setDate(QDate::fromString(f.from.left(10), Qt::ISODate));
        if (!f.to.isEmpty()) to_->setDate(QDate::fromString(f.to.left(10), Qt::ISODate));
    }
    applyFilter();
}

void ResultsWindow::applyFilter()
{
    QueryRequest r;
    r.kind = QueryRequest::Kind::Filter;
    r.ticket = ++tickets_;
    r.filter = filter();
    shownId_ = r.filter.elementId;
    r.names = namesWanted_;
    r.tableRows = TableRows;
    filterTicket_ = r.ticket;
    query_->supersede(r.ticket);
    setLoading(true);
    query_->request(r);
}

void ResultsWindow::setLoading(bool on)
{
    loading_ = on;
    const QString caption = dialogs::TranslateIn(objectName(), Caption);
    const QString loading = dialogs::Translate(Loading);
    setWindowTitle(on ? caption + QStringLiteral(" \u2013 ") + loading : caption);
    if (on) setStatus(Loading);
}

void ResultsWindow::takeNames(const QStringList &names)
{
    const QSignalBlocker block(lot_);
    const QString current = lot_->currentIndex() > 0 ? lot_->currentText() : QString();
    lot_->clear();
    lot_->addItem(dialogs::Translate(AllLots));
    lotsListed_ = true;
    lot_->addItems(names);
    int at = current.isEmpty() ? 0 : lot_->findText(current, Qt::MatchExactly);
    if (at < 0) {
        // A lot without rows stays chosen: the filter shown is the one asked for.
        lot_->addItem(current);
        at = lot_->count() - 1;
    }
    lot_->setCurrentIndex(at);
}

void ResultsWindow::take(const QueryAnswer &a)
{
    if (a.kind == QueryRequest::Kind::Export) {
        if (a.problem.isEmpty())
            setStatus(Exported, a.file);
        else
            setStatus({}, a.problem);
        emit exported(a.file, a.problem);
        return;
    }
    if (a.ticket != filterTicket_) return; // a filter replaced since
    if (a.names && a.problem.isEmpty()) {
        takeNames(a.testNames);
        namesWanted_ = false;
    }
    problem_ = a.problem;
    rows_ = a.problem.isEmpty() ? a.rows : QList<ResultRow>();
    const LotValues &lot = a.lot;
    // Each element once: a retest does not count as another element in yield and Cpk.
    int retested = 0;
    const std::vector<analysis::LotEntry> elements =
        analysis::EachElementOnce(lot.entries, counted_, &retested);
    attempts_ = int(lot.entries.size());
    values_.clear();
    values_.reserve(elements.size());
    for (const analysis::LotEntry &e : elements)
        if (std::isfinite(e.value)) values_.push_back(e.value);
    // The lot's limits are those of its newest row.
    lower_ = lot.lower;
    upper_ = lot.upper;
    stats_ = analysis::ComputeLotStatistics(elements, lower_, upper_);
    stats_.retested = retested;
    setLoading(false);
    setStatus({}, problem_);
    fillSummary();
    fillTable();
    plotHistogram();
    plotRunChart();
    emit updated();
}

QString ResultsWindow::FormatValue(double v, int decimals)
{
    if (!std::isfinite(v)) return QStringLiteral("\u2014");
    QString s = QString::number(v, 'f', decimals);
    if (runtime::DecimalSeparator() != u'.') s.replace(u'.', runtime::DecimalSeparator());
    return s;
}

void ResultsWindow::fillSummary()
{
    const analysis::LotStatistics &s = stats_;
    summary_->setText(
        dialogs::Translate(
            QStringLiteral(
                "Anzahl: %1    i.O.: %2    n.i.O.: %3    Ausbeute: %4 %    U bei Iref: Mittelwert "
                "%5 V    s %6 V    Cp %7    Cpk %8    (Grenzen %9 \u2026 %10 V)"))
            .arg(s.count)
            .arg(s.passed)
            .arg(s.failed)
            .arg(FormatValue(s.yieldPercent, 1), FormatValue(s.mean, 1), FormatValue(s.sigma, 2),
                 FormatValue(s.cp, 2), FormatValue(s.cpk, 2), FormatValue(lower_, 0),
                 FormatValue(upper_, 0)) +
        dialogs::Translate(QStringLiteral("    nachgeprüft: %1 (Prüfungen: %2)"))
            .arg(s.retested)
            .arg(attempts_));
}

void ResultsWindow::fillTable()
{
    const int first = 0;
    table_->setUpdatesEnabled(false);
    table_->setRowCount(int(rows_.size()) - first);
    for (int i = first; i < rows_.size(); ++i) {
        const ResultRow &r = rows_[i];
        const QStringList cells{shownTime(r.storedAt),
                                r.testName,
                                QString::number(r.runningNumber),
                                r.elementId,
                                QString::number(r.attempt),
                                r.element,
                                FormatValue(r.uBeiIref.value, 1),
                                FormatValue(r.iLeck.value * 1e6, 3),
                                FormatValue(r.alpha.value, 1),
                                FormatValue(r.rDyn.value, 0),
                                r.verdict,
                                r.stationHost,
                                r.stem};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = table_->item(i - first, c);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(i - first, c, item);
            }
            item->setText(cells[c]);
        }
    }
    table_->setUpdatesEnabled(true);
}

QString ResultsWindow::folderOf(const ResultRow &r) const
{
    // Files are kept relative to the data folder; a row of another station names its folder.
    const QString first = r.files.value(0, r.stem);
    return QFileInfo(dataPath_ + u'/' + first).absolutePath();
}

void ResultsWindow::exportCsv(const QString &file)
{
    QueryRequest r;
    r.kind = QueryRequest::Kind::Export;
    r.ticket = ++tickets_;
    r.filter = filter();
    r.file = file;
    r.decimal = runtime::DecimalSeparator();
    r.list = runtime::ListSeparator();
    setStatus(Loading);
    query_->request(r);
}

void ResultsWindow::askExport()
{
    const QString file = QFileDialog::getSaveFileName(
        this, dialogs::Translate(QStringLiteral("CSV exportieren")),
        dataPath_ + QStringLiteral("/Ergebnisse.csv"), QStringLiteral("CSV (*.csv)"));
    if (!file.isEmpty()) exportCsv(file);
}

} // namespace results
