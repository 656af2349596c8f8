#pragma once
// Printing the curve display on the default printer (`PrintBtn`): the current picture or
// the characteristic curve alone, landscape, light colours, with the test title.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;

namespace chart
{
class CurveChart;
}

namespace series
{

class SeriesPrinter : public QObject
{
    Q_OBJECT
public:
    // `testTitle` is the title the series storage keeps; it must outlive the printer.
    SeriesPrinter(chart::CurveChart *chart, QWidget *topPanel, QString *testTitle,
                  QObject *parent = nullptr);
    ~SeriesPrinter() override;

    // By the chart's print choice: 1 the current picture, 2 the curve, 0 nothing.
    void PrintBtnClick();
    void PrintCurrentPicture() { print(false); }
    void PrintCharacteristic() { print(true); }

    // The printer object kept from one print-out to the next (its orientation is restored
    // after each); nullptr before the first.
    QPrinter *printer() const { return printer_.get(); }
    // The element of the series on the page (empty: none), put under its title.
    void setElementId(std::function<QString()> id) { elementId_ = std::move(id); }

signals:
    // After a page went to the printer (the job is then the print system's).
    void printed(const QString &printerName);

private:
    void print(bool characteristicOnly);
    bool paint(const QString &docName);

    chart::CurveChart *chart_;
    QWidget *topPanel_;
    QString *title_;
    std::function<QString()> elementId_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace series
