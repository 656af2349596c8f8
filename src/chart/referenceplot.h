#pragma once
// The reference curve on the chart: its tolerance band (voltage ± tolerance at each of the
// reference's currents) as a light filled area and the reference itself as a line over it.
// Values are held in volts and amperes and shown in the units of the selected ranges, taken
// at each paint (a range change repaints the whole chart).
#include "analysis/referencecompare.h"

#include <qcustomplot.h>
#include <vector>

namespace chart
{

class ReferencePlot : public QCPAbstractPlottable
{
    Q_OBJECT
public:
    ReferencePlot(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // The curve must outlive its use here or be replaced; nullptr shows nothing.
    void setReference(const analysis::ReferenceCurve *ref) { ref_ = ref; }
    const analysis::ReferenceCurve *reference() const { return ref_; }
    void setTolerance(double percent) { tolerance_ = percent; }
    double tolerance() const { return tolerance_; }
    // The line in this colour, the band in a light shade of it.
    void setColour(const QColor &c);
    QColor bandColour() const { return mBrush.color(); }

    // Points drawn by the last paint (after dropping those on their predecessor's pixel).
    int lastDrawnPoints() const { return lastDrawn_; }

    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    // The band's alpha: light enough that grid and curve show through.
    static constexpr int BandAlpha = 70;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    const analysis::ReferenceCurve *ref_ = nullptr;
    double tolerance_ = 10;
    double voltageFactor_ = 1, currentFactor_ = 1; // of the last paint
    int lastDrawn_ = 0;
    std::vector<QPointF> line_, band_; // grown only when a longer reference arrives
};

} // namespace chart
