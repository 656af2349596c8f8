#pragma once
// How the last series ended, at the foot of the parameter panel until the next start: a limit
// stop with the violating record's maximum point, the operator's stop, the unit's error, the
// ramp's end or the unit ending it. The limit-stop message goes after the display time; this
// stays, so the operator can tell later why the series ended. UI thread only.
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QLabel;

namespace chart
{
class ChartFigures;
}

namespace app
{

class SeriesEndNote : public QObject
{
    Q_OBJECT
public:
    SeriesEndNote(QLabel *label, chart::ChartFigures *figures, QObject *parent);

    // A new series: nothing said yet.
    void seriesStarted();
    // The operator's stop (key S, the panel's S) of a running series.
    void operatorStopped();
    // The unit's error text while a series runs or just after it ended.
    void unitError(const QString &text);
    // Looks at the shared series state (limit stop, measuring, ramp); the figures' changes and
    // the status tick call it.
    void follow();

    QString text() const { return text_; }

    // How long after the unit's end its error still counts as the reason.
    static constexpr int ErrorWithEndMs = 2000;

private:
    void show(const QString &text);

    QLabel *label_;
    QString text_;
    QString unitError_;
    bool measured_ = false; // the unit measured since the start
    bool operatorStop_ = false;
    bool rampTop_ = false;
    bool limitSaid_ = false;
    bool endSaid_ = false;
    QElapsedTimer endedAt_;
};

} // namespace app
