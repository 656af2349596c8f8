#pragma once
// The verdict of the running series against the reference, large in the main window's top
// panel: "i.O." on green, "n.i.O." on red, "—" on grey; hidden while no reference is set.
// The figures behind it are in its tool tip.
#include "analysis/referencecompare.h"

#include <QLabel>

namespace chart
{

class ChartReference;

class VerdictDisplay : public QLabel
{
    Q_OBJECT
public:
    explicit VerdictDisplay(QWidget *parent = nullptr);

    // Follows that reference from now on.
    void follow(ChartReference *reference);

    void showVerdict(analysis::Verdict v, const analysis::DeviationFigures &f);
    analysis::Verdict verdict() const { return verdict_; }
    static QColor background(analysis::Verdict v);
    // The tool tip: reference, tolerance and figures, made when asked for.
    QString figuresText() const;

protected:
    bool event(QEvent *e) override;

private:
    ChartReference *reference_ = nullptr;
    analysis::Verdict verdict_ = analysis::Verdict::None;
    analysis::DeviationFigures figures_;
};

} // namespace chart
