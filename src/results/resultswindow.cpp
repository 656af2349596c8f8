#include "results/resultswindow.h"

#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"
#include "results/resultscsv.h"
#include "runtime/atomicfile.h"
#include "runtime/formats.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace results
{
namespace
{
const QString AllLots = QStringLiteral("(alle Lose)");
const QString AllVerdicts = QStringLiteral("(alle)");

} // namespace

ResultsWindow::ResultsWindow(const DatabaseConfig &config, const QString &dataPath, QWidget *parent)
    : QWidget(parent, Qt::Window), config_(config), dataPath_(dataPath),
      connection_(QStringLiteral("results-window-") + QString::number(quintptr(this), 16))
{
    setObjectName(QStringLiteral("TFoErgebnisse"));
    setWindowTitle(QStringLiteral("Ergebnisse"));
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
    auto *exportBtn = new QPushButton(QStringLiteral("CSV exportieren\u2026"), this);
    exportBtn->setObjectName(QStringLiteral("CsvExport"));

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Los:"), this));
    filterRow->addWidget(lot_, 1);
    filterRow->addWidget(new QLabel(QStringLiteral("von"), this));
    filterRow->addWidget(from_);
    filterRow->addWidget(new QLabel(QStringLiteral("bis"), this));
    filterRow->addWidget(to_);
    filterRow->addWidget(new QLabel(QStringLiteral("Urteil:"), this));
    filterRow->addWidget(verdict_);
    filterRow->addWidget(exportBtn);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Kennzahlen"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialogs::KeepText(summary_);
    status_ = new QLabel(this);
    dialogs::KeepText(status_);

    histogram_ = new QCustomPlot(this);
    runChart_ = new QCustomPlot(this);
    for (QCustomPlot *p : {histogram_, runChart_})
        p->setMinimumHeight(200);
    auto *plots = new QHBoxLayout;
    plots->addWidget(histogram_, 1);
    plots->addWidget(runChart_, 1);
    auto *plotBox = new QWidget(this);
    plotBox->setLayout(plots);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("Zeilen"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setColumnCount(8);
    table_->setHorizontalHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Test"),
                                       QStringLiteral("Nr."), QStringLiteral("Element"),
                                       QStringLiteral("U bei Iref [V]"), QStringLiteral("Urteil"),
                                       QStringLiteral("Station"), QStringLiteral("Datei")});
    table_->horizontalHeader()->setStretchLastSection(true);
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
    connect(exportBtn, &QPushButton::clicked, this, &ResultsWindow::askExport);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < rows_.size()) emit folderRequested(folderOf(rows_[row]));
    });
}

ResultsWindow::~ResultsWindow()
{
    if (open_) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool ResultsWindow::ensureOpen()
{
    if (open_) return true;
    QSqlDatabase db = OpenDatabase(config_, connection_, &problem_);
    if (db.isOpen() && EnsureSchema(db, &problem_)) {
        open_ = true;
        return true;
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
    status_->setText(dialogs::Translate(QStringLiteral("Datenbank nicht erreichbar:")) + u' ' +
                     problem_);
    return false;
}

void ResultsWindow::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    refresh();
}

void ResultsWindow::refresh()
{
    if (!ensureOpen()) return;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QString current = lot_->currentIndex() > 0 ? lot_->currentText() : QString();
    updating_ = true;
    lot_->clear();
    lot_->addItem(dialogs::Translate(AllLots));
    lot_->addItems(TestNames(db));
    const int at = current.isEmpty() ? 0 : lot_->findText(current, Qt::MatchExactly);
    lot_->setCurrentIndex(at < 0 ? 0 : at);
    updating_ = false;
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
    f.windowColumns = true;
    return f;
}

void ResultsWindow::setFilter(const RowFilter &f)
{
    updating_ = true;
    if (ensureOpen() && lot_->count() <= 1) refresh();
    updating_ = true;
    const int lot = f.testName.isEmpty() ? 0 : lot_->findText(f.testName, Qt::MatchExactly);
    lot_->setCurrentIndex(lot < 0 ? 0 : lot);
    const int v = f.verdict.isEmpty() ? 0 : verdict_->findText(f.verdict, Qt::MatchExactly);
    verdict_->setCurrentIndex(v < 0 ? 0 : v);
    if (!f.from.isEmpty()) from_->setDate(QDate::fromString(f.from.left(10), Qt::ISODate));
    if (!f.to.isEmpty()) to_->setDate(QDate::fromString(f.to.left(10), Qt::ISODate));
    updating_ = false;
    applyFilter();
}

void ResultsWindow::applyFilter()
{
    if (updating_ || !ensureOpen()) return;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    problem_.clear();
    const RowFilter f = filter();
    // Statistics and plots over every filtered row (two columns of each); the table shows the
    // newest rows only.
    const LotValues lot = QueryLotValues(db, f, &problem_);
    RowFilter shown = f;
    shown.limit = TableRows;
    shown.newest = true;
    if (problem_.isEmpty()) rows_ = QueryRows(db, shown, &problem_);
    if (!problem_.isEmpty()) {
        rows_.clear();
        // The connection may have gone (a server restarted): the next filter opens it anew.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
        open_ = false;
    }
    status_->setText(problem_.isEmpty()
                         ? QString()
                         : dialogs::Translate(QStringLiteral("Datenbank:")) + u' ' + problem_);
    values_.clear();
    values_.reserve(lot.entries.size());
    for (const analysis::LotEntry &e : lot.entries)
        if (std::isfinite(e.value)) values_.push_back(e.value);
    // The lot's limits are those of its newest row.
    lower_ = lot.lower;
    upper_ = lot.upper;
    stats_ = analysis::ComputeLotStatistics(lot.entries, lower_, upper_);
    fillSummary();
    fillTable();
    plotHistogram();
    plotRunChart();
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
                 FormatValue(upper_, 0)));
}

void ResultsWindow::fillTable()
{
    const int first = 0;
    table_->setUpdatesEnabled(false);
    table_->setRowCount(int(rows_.size()) - first);
    for (int i = first; i < rows_.size(); ++i) {
        const ResultRow &r = rows_[i];
        const QStringList cells{r.storedAt.left(19).replace(u'T', u' '),
                                r.testName,
                                QString::number(r.runningNumber),
                                r.element,
                                FormatValue(r.uBeiIref.value, 1),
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

bool ResultsWindow::exportCsv(const QString &file)
{
    if (!ensureOpen()) return false;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QString problem;
    RowFilter every = filter();
    every.windowColumns = false;
    const QList<ResultRow> all = QueryRows(db, every, &problem);
    if (!problem.isEmpty()) return false;
    return runtime::WriteFileAtomically(
        file, ResultsCsv(all, runtime::DecimalSeparator(), runtime::ListSeparator()));
}

void ResultsWindow::askExport()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("CSV exportieren"),
                                                      dataPath_ + QStringLiteral("/Ergebnisse.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    if (file.isEmpty()) return;
    status_->setText(dialogs::Translate(exportCsv(file) ? QStringLiteral("Exportiert:")
                                                        : QStringLiteral("Nicht geschrieben:")) +
                     u' ' + file);
}

} // namespace results
