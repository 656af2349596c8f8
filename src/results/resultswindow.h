#pragma once
// "Ergebnisse": the stored series of the results database, filtered by lot (test name), date
// range, verdict and element ID, with the lot's count, i.O./n.i.O., yield, a histogram of
// UBeiIref with mean, sigma, Cp and Cpk against its limits, and a run chart in test order with
// mean ± 3 sigma. An element tested more than once counts once (its last attempt, or its first
// by the setting) and the retests are said; filtered by an ID, the table is that element's
// history: every attempt with time, station, verdict and figures.
// The filtered rows can be exported as CSV; a double click on a row opens its folder.
// The window never waits on the database: its queries run on a thread of their own
// (ResultsQuery) and their answers come back by a queued signal; meanwhile the window says
// that it is loading (status line and caption), stays usable and can be closed.
#include "analysis/lotstatistics.h"
#include "results/resultsdb.h"
#include "results/resultsquery.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;
class QCustomPlot;
class QThread;

namespace results
{

class ResultsWindow : public QWidget
{
    Q_OBJECT
public:
    ResultsWindow(const DatabaseConfig &config, const QString &dataPath, QWidget *parent = nullptr);
    ~ResultsWindow() override;

    // Reads the lots anew and applies the filter (at every show). Both return at once; the
    // answer is shown when it comes (`updated`).
    void refresh();
    void setFilter(const RowFilter &f);
    RowFilter filter() const;
    // A query of the current filter has not answered yet.
    bool loading() const { return loading_; }

    // The rows in the table: the newest TableRows of the filter, in test order.
    static constexpr int TableRows = 2000;
    const QList<ResultRow> &rows() const { return rows_; }
    // UBeiIref of every counted element that reached it, in test order (the run chart's points).
    const std::vector<double> &values() const { return values_; }
    const analysis::LotStatistics &statistics() const { return stats_; }
    // The tests in the filter, each attempt of an element counted.
    int attempts() const { return attempts_; }
    // The limits of UBeiIref the statistics used (the newest row's), NaN for none.
    double lowerLimit() const { return lower_; }
    double upperLimit() const { return upper_; }
    // What the last answer could not do (German, as the status line shows it); empty if none.
    QString problem() const { return problem_; }
    // The figure as the window shows it: "—" for an undefined value.
    static QString FormatValue(double v, int decimals);

    // Every filtered row with every field, written on the query thread: `exported` tells.
    void exportCsv(const QString &file);
    // The folder a row's files lie in.
    QString folderOf(const ResultRow &r) const;

signals:
    void folderRequested(const QString &folder);
    // The answer to the current filter is shown.
    void updated();
    // A CSV export ended; `problem` empty when the file was written.
    void exported(const QString &file, const QString &problem);

protected:
    void showEvent(QShowEvent *e) override;
    // A switch of language (the language module tells every window).
    void changeEvent(QEvent *e) override;

private:
    void applyFilter();
    void take(const QueryAnswer &a);
    void takeNames(const QStringList &names);
    void setLoading(bool on);
    void setStatus(const QString &native, const QString &tail = {});
    void retranslate();
    void setupAxes();
    void labelAxes();
    void fillTable();
    void fillSummary();
    void plotHistogram();
    void plotRunChart();
    void askExport();

    QString dataPath_;
    QThread *thread_ = nullptr;
    ResultsQuery *query_ = nullptr;
    int tickets_ = 0, filterTicket_ = 0;
    bool loading_ = false, namesWanted_ = false, lotsListed_ = false;
    QString statusNative_, statusTail_; // the status line: a German text and what follows it
    QString problem_;
    QList<ResultRow> rows_;
    std::vector<double> values_;
    analysis::LotStatistics stats_;
    double lower_ = analysis::NotReached, upper_ = analysis::NotReached;

    analysis::CountedAttempt counted_;
    int attempts_ = 0; // tests in the filter, before each element was counted once
    QString shownId_;  // the ID of the last filter asked for

    QComboBox *lot_ = nullptr, *verdict_ = nullptr;
    QLineEdit *elementId_ = nullptr;
    QDateEdit *from_ = nullptr, *to_ = nullptr;
    QLabel *summary_ = nullptr, *status_ = nullptr;
    QTableWidget *table_ = nullptr;
    QCustomPlot *histogram_ = nullptr, *runChart_ = nullptr;
};

} // namespace results
