#pragma once
// The verdict of the running series, large in the main window's top panel: "i.O." on green,
// "n.i.O." on red, "—" on grey. Following the reference alone it is that comparison's verdict,
// hidden while no reference is set; following the element figures too it is the one verdict
// over every configured check (reference and limits), hidden while none is configured. The
// figures behind it are in its tool tip.
#include "analysis/referencecompare.h"

#include <QLabel>

namespace chart
{

class ChartReference;
class ChartFigures;

class VerdictDisplay : public QLabel
{
    Q_OBJECT
public:
    explicit VerdictDisplay(QWidget *parent = nullptr);

    // Follows that reference from now on.
    void follow(ChartReference *reference);
    // Follows the overall verdict of the figures' checks and the reference from now on.
    void follow(ChartReference *reference, ChartFigures *figures);

    void showVerdict(analysis::Verdict v, const analysis::DeviationFigures &f);
    analysis::Verdict verdict() const { return verdict_; }
    static QColor background(analysis::Verdict v);
    // The tool tip: reference, tolerance and figures, made when asked for.
    QString figuresText() const;

protected:
    bool event(QEvent *e) override;

private:
    void showOverall();
    void setShown(analysis::Verdict v);

    ChartReference *reference_ = nullptr;
    ChartFigures *chartFigures_ = nullptr;
    analysis::Verdict verdict_ = analysis::Verdict::None;
    analysis::DeviationFigures figures_;
};

} // namespace chart
