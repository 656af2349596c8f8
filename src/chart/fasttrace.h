#pragma once
// The trajectory series: a fast line over arrays that stay where they are (a slot of the sample
// ring), read at every paint. Points are mapped to pixels once per paint, consecutive points
// on the same pixel are dropped, and with a colour per point each run of equal colour is drawn
// as one polyline.
#include "chart/footprint.h"
#include "chart/traceraster.h"
#include "core/samples.h"
#include "core/screenreduction.h"

#include <QPoint>
#include <qcustomplot.h>
#include <vector>

namespace chart
{

class FastTrace : public QCPAbstractPlottable
{
    Q_OBJECT
public:
    FastTrace(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // The arrays are read, never copied or kept alive: they must outlive their use here or
    // be replaced by clearData(). The count is limited to the arrays' sizes at every use.
    void setData(const core::TChartValues *keys, const core::TChartValues *values, int count);
    // Colours (red + 256 green + 65536 blue) for each point, used while colorEachPoint is on.
    void setColors(const core::TColorArray *colors);
    // The record's shading (chart/shading.h) as its colours: written into the record's
    // Colors only when the points themselves are drawn (ensureColours), since the reducer's
    // picture shades on its own thread. Call after setData.
    void setShading(core::TSample *s, qint32 rising, qint32 falling, qint32 maximal);
    void ensureColours();
    void clearData();
    // The points to draw instead of all of them (ascending indexes, read in place like the
    // arrays; core/screenreduction.h), made for the key pixel mapping `made`. Used only while
    // the trace draws with that very mapping; after a zoom or resize every point is drawn.
    // setData and clearData drop it.
    void setReduction(const qint32 *index, int count, const core::ColumnMapping &made);
    // The key mapping the trace draws with now (for publishing it to the reducer).
    core::ColumnMapping keyMapping() const;
    // The reducer's picture of the record (null: none), filled instead of drawing the points
    // while the trace draws with what it was made for. setData and clearData drop it.
    void setPicture(const core::TracePicture *picture) { picture_ = picture; }
    bool hasPicture() const { return picture_ != nullptr; }
    // The trace publishes what it draws with on the widget, and the reducer draws pictures.
    void setPublishesPicture(bool on);
    // Draws the trace's picture on the reducer's thread (core::PictureMaker).
    static bool makePicture(const core::TSample &s, const core::PictureSetup &setup,
                            core::TracePicture &out);

    // Copies the values shown now into the trace's own arrays (allocated once at full record
    // size) and shows those from then on: for a trace that must stay after its ring slot has
    // been handed back to the writer.
    void keepPrivateCopy();
    bool showsPrivateCopy() const { return keys_ == &ownKeys_; }
    bool references(const core::TChartValues *keys) const { return keys_ == keys; }

    void setColorEachPoint(bool on) { colorEachPoint_ = on; }
    bool colorEachPoint() const { return colorEachPoint_; }
    // The fast pen: one solid pixel wide line without antialiasing, whatever the pen says.
    void setFastPen(bool on) { fastPen_ = on; }
    bool fastPen() const { return fastPen_; }

    int count() const;
    double keyAt(int i) const { return (*keys_)[size_t(i)]; }
    double valueAt(int i) const { return (*values_)[size_t(i)]; }

    // The point nearest to a pixel: distances are the rounded lengths between integer pixel
    // positions; the first point with the smallest distance below 10000 wins. -1 if none.
    int nearestPoint(const QPoint &pixel, int *distance = nullptr) const;
    QPoint pixelOf(int index) const;

    // What the last paint did (benchmarks and tests): points after dropping those on the
    // pixel of their predecessor, and draw calls (polylines, or colours drawn as line sets).
    // Drawn from the reducer's picture: no points or calls, the trace's pixels in it.
    int lastDrawnPoints() const { return lastDrawn_; }
    int lastRunCount() const { return lastRuns_; }
    bool lastDrawReduced() const { return lastReduced_; }
    qint64 lastPicturePixels() const { return lastPicturePixels_; }
    bool lastDrawPicture() const { return lastPicture_; }

    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    // Where the next paint will draw the trace, known only when it will copy the reducer's
    // picture (one made for what it will draw with); false otherwise.
    bool addNextFootprint(Footprint &f) const;
    // Where the last paint drew it: the picture's outline, or all of its clip.
    void addDrawnFootprint(Footprint &f) const;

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

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    bool mapping(TraceMapping &m) const;
    core::ColumnMapping keyMapping(const TraceMapping &m) const;
    core::PictureSetup pictureSetup(const QCPPainter *painter, const TraceMapping &m,
                                    bool perPoint) const;
    // What the next paint on the widget will draw with (invalid: not from a picture).
    core::PictureSetup nextSetup() const;
    void drawPicture(QCPPainter *painter, const core::TracePicture &p);
    QPen linePen(const QColor &c) const;

    const core::TChartValues *keys_ = nullptr;
    const core::TChartValues *values_ = nullptr;
    const core::TColorArray *colors_ = nullptr;
    int count_ = 0;
    bool colorEachPoint_ = false;
    bool fastPen_ = true;
    struct Shading {
        bool on = false;                 // off: colours given by setColors (or none)
        core::TSample *sample = nullptr; // where they are written; null once copied
        qint32 rising = 0, falling = 0, maximal = 0;
        bool done = false;
    } shading_;

    core::TChartValues ownKeys_, ownValues_;
    core::TColorArray ownColors_;
    const qint32 *reduced_ = nullptr;
    int reducedCount_ = 0;
    core::ColumnMapping reducedFor_;
    std::vector<qint32> ownReduced_;
    const core::TracePicture *picture_ = nullptr;
    core::TracePicture ownPicture_;
    bool publishesPicture_ = false;
    core::PictureSetup published_;

    TraceRaster raster_;
    int lastDrawn_ = 0;
    int lastRuns_ = 0;
    bool lastReduced_ = false;
    qint64 lastPicturePixels_ = 0;
    bool lastPicture_ = false;
    const core::TracePicture *lastDrawnPicture_ = nullptr;
    QRect lastClip_;
};

} // namespace chart
