#pragma once
// The verdict of the running series against the reference, large in the main window's top
// panel: "i.O." on green, "n.i.O." on red, "—" on grey; hidden while no reference is set.
// The figures behind it are in its tool tip.
#include "curve/referencecompare.h"

#include <QLabel>

namespace curve
{

class ChartReference;

class VerdictDisplay : public QLabel
{
    Q_OBJECT
public:
    explicit VerdictDisplay(QWidget *parent = nullptr);

    // Follows that reference from now on.
    void follow(ChartReference *reference);

    void showVerdict(Verdict v, const DeviationFigures &f);
    Verdict verdict() const { return verdict_; }
    static QColor background(Verdict v);
    // The tool tip: reference, tolerance and figures, made when asked for.
    QString figuresText() const;

protected:
    bool event(QEvent *e) override;

private:
    ChartReference *reference_ = nullptr;
    Verdict verdict_ = Verdict::None;
    DeviationFigures figures_;
};

} // namespace curve
