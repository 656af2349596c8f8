#pragma once
// A line series over arrays that stay where they are (the limit lines, the characteristic
// curve): read at every paint, never copied, values in any order, optional round point marks.
#include "chart/curvepicture.h"
#include "chart/footprint.h"
#include "core/samples.h"

#include <QPointF>
#include <qcustomplot.h>
#include <vector>

namespace chart
{

class ArrayCurve : public QCPAbstractPlottable
{
    Q_OBJECT
public:
    ArrayCurve(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // As FastTrace::setData: the arrays must outlive their use or be replaced by clearData().
    // `droppedFront` >= 0 says that the points are those of the previous data without its
    // first droppedFront, followed by new ones (a growing curve: 0); the kept picture then
    // maps and draws only what changed. -1: not known. The points begin at `first` in the
    // arrays.
    void setData(const core::TChartValues *keys, const core::TChartValues *values, int count,
                 int droppedFront = -1, int first = 0);
    void clearData();
    int count() const;
    double keyAt(int i) const { return (*keys_)[first_ + size_t(i)]; }
    double valueAt(int i) const { return (*values_)[first_ + size_t(i)]; }

    // Diameter of the round mark at each point in pixels; 0 draws none. The line itself
    // follows the pen (Qt::NoPen: marks only).
    void setMarkSize(int pixels) { markSize_ = std::max(0, pixels); }
    int markSize() const { return markSize_; }

    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    // Draws onto the painter as its layer would (clipped to the axis rect, its antialiasing):
    // the chart paints its series straight onto the widget.
    void drawDirect(QCPPainter *painter)
    {
        painter->save();
        painter->setClipRect(clipRect().translated(0, -1));
        applyDefaultAntialiasingHint(painter);
        draw(painter);
        painter->restore();
    }

    // Where draw() puts the curve as its data, pen and axes are now (kept until one of them
    // changes: a long characteristic curve is outlined once per record, not once per use).
    void addFootprint(Footprint &f) const;

    // On the chart's widget, drawn from a picture kept between paints (curvepicture.h) where
    // the look allows it (one opaque colour, a solid line of one pixel and/or one-pixel marks,
    // no antialiasing, linear axes); otherwise drawn point by point at every paint.
    void setKeepsPicture(bool on);
    bool keepsPicture() const { return keepsPicture_; }
    // Brings the picture up to the data and adds where the screen changes with it (not yet
    // painted); false when the curve is not drawn from a picture now.
    bool addPictureChange(Footprint &f);
    // After a paint that drew the picture: where it changed, now on screen.
    void takePictureChange(Footprint &f);
    // The next paint draws the picture whole and repaints where the curve lies.
    void dropPicture();
    bool lastDrawPicture() const { return lastDrawPicture_; }
    const CurvePicture &picture() const { return picture_; }
    // Points mapped to pixels when the picture last followed the data.
    int lastMapped() const { return lastMapped_; }

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    // The points' pixels (clamped, non-finite ones left out); the number kept.
    int mapPoints(std::vector<QPointF> &out) const;
    // The same rounded to whole pixels over the axes' linear mapping, points from `from` on
    // (out[0 .. from) holds the earlier ones, all finite); false when an axis is not linear.
    bool mapWholePixels(std::vector<QPoint> &out, int from, int &kept) const;
    // The picture's look for a painter set up as drawDirect sets it; false when the picture
    // cannot give what draw() would.
    bool pictureLook(const QCPPainter &painter, CurvePicture::Look &look) const;
    // The same for the painter drawDirect would set up, without making one (at every record).
    bool directLook(CurvePicture::Look &look) const;
    bool pictureLook(const QRect &clip, CurvePicture::Look &look) const;
    // `haveLook` false: the picture cannot be used with the painter's look now.
    bool updatePicture(bool haveLook, const CurvePicture::Look &look);
    // What the footprint depends on besides the values (changed only through setData).
    struct FootprintKey {
        quint64 data = 0;
        QCPRange keyRange, valueRange;
        bool keyReversed = false, valueReversed = false, keyLog = false, valueLog = false;
        QRect keyRect, valueRect, bounds;
        double penWidth = 0;
        int penStyle = 0, markSize = 0;
        bool operator==(const FootprintKey &) const = default;
    };
    FootprintKey footprintKey(const QRect &bounds) const;
    // Maps only the points the data gained since the picture's last follow and hands the
    // picture the front it dropped; false when that is not known.
    bool followContinued(const CurvePicture::Look &look, const FootprintKey &key);

    const core::TChartValues *keys_ = nullptr;
    const core::TChartValues *values_ = nullptr;
    int count_ = 0;
    size_t first_ = 0;
    int markSize_ = 0;
    std::vector<QPointF> pixels_; // grown only when a longer curve arrives
    quint64 dataVersion_ = 0;     // counts setData and clearData
    mutable std::vector<QPointF> footprintPixels_;
    mutable Footprint footprint_;
    mutable FootprintKey footprintKey_;
    mutable bool footprintKnown_ = false;

    bool keepsPicture_ = false;
    bool lastDrawPicture_ = false;
    CurvePicture picture_;
    FootprintKey pictureKey_; // what the picture was last brought up to
    bool pictureKeyKnown_ = false;
    std::vector<QPoint> wholePixels_;
    int mappedCount_ = -1;     // points wholePixels_ holds, all finite; -1: not usable
    int dropSinceMapped_ = -1; // points the data dropped from its front since; -1: not known
    int lastMapped_ = 0;
    Footprint pictureChange_; // where the picture changed since the last paint drew it
};

} // namespace chart
