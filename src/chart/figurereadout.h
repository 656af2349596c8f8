#pragma once
// The top panel's read-out of the element figures beside the verdict: the four figures on the
// first line ("nicht erreicht" for one the series did not reach), and on the second why the
// verdict is not "i.O." (the first figure outside its limits, or the reference's reason).
#include "analysis/figurecheck.h"

#include <QLabel>

namespace chart
{

class ChartFigures;

// "1,47 kV", "619 nA", "191 kOhm": three significant digits with an SI prefix.
QString FigureValueText(double value, const QString &unit);
// A figure as the read-out shows it: its value, "< 2,00 µA" for one read within the noise
// (below its bound), "nicht erreicht".
QString FigureText(const analysis::ElementFigures &e, analysis::Figure f);

class FigureReadout : public QLabel
{
    Q_OBJECT
public:
    explicit FigureReadout(QWidget *parent = nullptr);
    // Follows these figures from now on.
    void follow(ChartFigures *figures);
    void refresh();
    // Texts as shown, for the status line and tests.
    QString figuresLine() const { return line_; }
    QString reasonLine() const { return reason_; }

private:
    ChartFigures *figures_ = nullptr;
    QString line_, reason_;
};

} // namespace chart
