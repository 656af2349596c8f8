#pragma once
// One remote connection's interpreter: lines in, answers out, the IEEE 488.2 status model of
// the connection, station actions handed on. A unit that changes the station waits for the
// UI thread's outcome before the next unit runs, so a client sees its commands in order; a
// query reads the newest snapshot at once. Runs on the server thread; no socket here.
#include "remote/station.h"
#include "scpi/parser.h"
#include "scpi/status.h"

#include <QByteArray>
#include <deque>
#include <functional>
#include <vector>

namespace remote
{

class Session
{
public:
    struct Io {
        std::function<void(const QByteArray &)> write; // an answer, terminator included
        std::function<void(const QString &)> log;      // a change asked for, its outcome
        // The action to the UI thread; `done` must be called back on the session's thread.
        std::function<void(const Action &, std::function<void(Outcome)>)> perform;
        std::function<bool()> outputPending; // an answer not yet read (MAV)
    };

    // Lines held while a unit waits; the server stops reading beyond this.
    static constexpr int MaxHeldLines = 64;

    // A controller may change the station; any other connection may only query.
    Session(Station &station, bool controller, Io io);

    void receiveLine(const QByteArray &line);
    // The station published a new snapshot: an *OPC?/*WAI waiting for a series' end looks.
    void stationChanged();
    // A line longer than the server takes: -223, the line dropped.
    void lineTooLong();
    bool canTakeLines() const { return int(held_.size()) < MaxHeldLines; }
    bool waiting() const { return waitingAction_ || waitingSeries_ || abortsWaiting_ > 0; }
    bool controller() const { return controller_; }
    scpi::StatusModel &status() { return status_; }

private:
    using Handler = void (Session::*)(const scpi::Unit &);
    struct Command {
        scpi::Pattern pattern;
        Handler handler;
        bool changes; // needs control (and the station in remote where said)
    };
    static const std::vector<Command> &commands();

    void run();
    void runUnit(const scpi::Unit &u);
    void answer(const QString &text);
    void answerBlock(const QByteArray &block);
    void flush();
    void error(int number, const QString &detail = {});
    bool noParams(const scpi::Unit &u);
    bool oneParam(const scpi::Unit &u);
    void act(Action a, std::function<void(const Outcome &)> after = {});
    void settingQuery(const Setting &s);
    void setIndex(const scpi::Unit &u, Action::Kind kind, const Setting &s, const QString &name);
    void setTenths(const scpi::Unit &u, Action::Kind kind, const Setting &s, const QString &name);
    std::shared_ptr<const Snapshot> snap() const;
    bool seriesPending() const;

    // IEEE 488.2 common commands.
    void idn(const scpi::Unit &);
    void rst(const scpi::Unit &);
    void cls(const scpi::Unit &);
    void ese(const scpi::Unit &);
    void eseQ(const scpi::Unit &);
    void esrQ(const scpi::Unit &);
    void sre(const scpi::Unit &);
    void sreQ(const scpi::Unit &);
    void stbQ(const scpi::Unit &);
    void opc(const scpi::Unit &);
    void opcQ(const scpi::Unit &);
    void wai(const scpi::Unit &);
    void tstQ(const scpi::Unit &);
    // SYSTem and STATus.
    void errQ(const scpi::Unit &);
    void errCountQ(const scpi::Unit &);
    void versionQ(const scpi::Unit &);
    void remoteCmd(const scpi::Unit &);
    void localCmd(const scpi::Unit &);
    void remoteQ(const scpi::Unit &);
    void operCondQ(const scpi::Unit &);
    void operEventQ(const scpi::Unit &);
    void operEnable(const scpi::Unit &);
    void operEnableQ(const scpi::Unit &);
    void statusPreset(const scpi::Unit &);
    // The station.
    void element(const scpi::Unit &);
    void elementQ(const scpi::Unit &);
    void elementCatQ(const scpi::Unit &);
    void currentRange(const scpi::Unit &);
    void currentRangeQ(const scpi::Unit &);
    void currentRangeCatQ(const scpi::Unit &);
    void voltageRange(const scpi::Unit &);
    void voltageRangeQ(const scpi::Unit &);
    void voltageRangeCatQ(const scpi::Unit &);
    void rate(const scpi::Unit &);
    void rateQ(const scpi::Unit &);
    void rateCatQ(const scpi::Unit &);
    void currentLimit(const scpi::Unit &);
    void currentLimitQ(const scpi::Unit &);
    void voltageLimit(const scpi::Unit &);
    void voltageLimitQ(const scpi::Unit &);
    void setpoint(const scpi::Unit &);
    void setpointQ(const scpi::Unit &);
    void startValue(const scpi::Unit &);
    void startValueQ(const scpi::Unit &);
    void stepWidth(const scpi::Unit &);
    void stepWidthQ(const scpi::Unit &);
    void mode(const scpi::Unit &);
    void modeQ(const scpi::Unit &);
    void elementId(const scpi::Unit &);
    void elementIdQ(const scpi::Unit &);
    void recipe(const scpi::Unit &);
    void recipeQ(const scpi::Unit &);
    void initiate(const scpi::Unit &);
    void abort(const scpi::Unit &);
    void measuringQ(const scpi::Unit &);
    void verdictQ(const scpi::Unit &);
    void figuresQ(const scpi::Unit &);
    void curveQ(const scpi::Unit &);
    void curveUnitsQ(const scpi::Unit &);
    void curveCountQ(const scpi::Unit &);
    void formatData(const scpi::Unit &);
    void formatDataQ(const scpi::Unit &);
    void rowQ(const scpi::Unit &);
    void store(const scpi::Unit &);

    Station &station_;
    bool controller_;
    Io io_;
    scpi::StatusModel status_;
    std::deque<QByteArray> held_;
    std::vector<scpi::Unit> units_; // the line being run
    size_t next_ = 0;
    QByteArray out_; // the answers of the line so far
    bool anyAnswer_ = false;
    bool waitingAction_ = false;
    bool waitingSeries_ = false;
    int abortsWaiting_ = 0;       // ABORt units whose stop the station has not yet confirmed
    bool answerWhenDone_ = false; // *OPC? (else *WAI)
    bool opcArmed_ = false;       // *OPC: set the event bit when the series has ended
    quint64 seriesTarget_ = 0;    // seriesEnded that ends this session's last INIT; 0 none
    bool binaryFormat_ = false;
};

} // namespace remote
