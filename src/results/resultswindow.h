#pragma once
// "Ergebnisse": the stored series of the results database, filtered by lot (test name), date
// range and verdict, with the lot's count, i.O./n.i.O., yield, a histogram of UBeiIref with
// mean, sigma, Cp and Cpk against its limits, and a run chart in test order with mean ± 3 sigma.
// The filtered rows can be exported as CSV; a double click on a row opens its folder.
// The window reads on the UI thread through a connection of its own.
#include "analysis/lotstatistics.h"
#include "results/resultsdb.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QTableWidget;
class QCustomPlot;

namespace results
{

class ResultsWindow : public QWidget
{
    Q_OBJECT
public:
    ResultsWindow(const DatabaseConfig &config, const QString &dataPath, QWidget *parent = nullptr);
    ~ResultsWindow() override;

    // Reads the lots anew and applies the filter (at every show).
    void refresh();
    void setFilter(const RowFilter &f);
    RowFilter filter() const;

    // The rows in the table: the newest TableRows of the filter, in test order.
    static constexpr int TableRows = 2000;
    const QList<ResultRow> &rows() const { return rows_; }
    // UBeiIref of every filtered row that reached it, in test order (the run chart's points).
    const std::vector<double> &values() const { return values_; }
    const analysis::LotStatistics &statistics() const { return stats_; }
    // The limits of UBeiIref the statistics used (the newest row's), NaN for none.
    double lowerLimit() const { return lower_; }
    double upperLimit() const { return upper_; }
    QString problem() const { return problem_; }
    // The figure as the window shows it: "—" for an undefined value.
    static QString FormatValue(double v, int decimals);

    // Every filtered row with every field.
    bool exportCsv(const QString &file);
    // The folder a row's files lie in.
    QString folderOf(const ResultRow &r) const;

signals:
    void folderRequested(const QString &folder);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void applyFilter();
    void fillTable();
    void fillSummary();
    void plotHistogram();
    void plotRunChart();
    bool ensureOpen();
    void askExport();

    DatabaseConfig config_;
    QString dataPath_, connection_;
    bool open_ = false;
    QString problem_;
    QList<ResultRow> rows_;
    std::vector<double> values_;
    analysis::LotStatistics stats_;
    double lower_ = analysis::NotReached, upper_ = analysis::NotReached;
    bool updating_ = false;

    QComboBox *lot_ = nullptr, *verdict_ = nullptr;
    QDateEdit *from_ = nullptr, *to_ = nullptr;
    QLabel *summary_ = nullptr, *status_ = nullptr;
    QTableWidget *table_ = nullptr;
    QCustomPlot *histogram_ = nullptr, *runChart_ = nullptr;
};

} // namespace results
