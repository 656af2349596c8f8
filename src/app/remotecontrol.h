#pragma once
// The station under remote control: section "Fernsteuerung" of the INI, the server, the
// station's state published for its queries, the remote actions carried out through the
// panel's and the keys' own operations, and the local/remote state with its lock and its
// indication. UI thread, except for what remote::Station allows from any thread.
#include "app/program.h"
#include "remote/server.h"
#include "remote/station.h"

#include "analysis/referencecompare.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QPushButton;

namespace links
{
struct PanelMessage;
}

namespace app
{

struct ProgramWindows;

struct RemoteSettings {
    bool active = false; // Aktiv: the operator lets a client take the station
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 5025;
    QString allowed; // Erlaubt
};
RemoteSettings ReadRemoteSettings();

// While a client holds the station, a panel knob (turn or push), the main window's settings
// keys, the settings dialog and the chart menu's recipe and reference entries are refused with
// a message; S (stop) and F stay the operator's.
bool RemoteHeld();
bool RefusedWhileRemote(const links::PanelMessage &m);

// A verdict as a client reads it: PASS, FAIL or NONE.
QString RemoteVerdictWord(analysis::Verdict v);

class RemoteControl : public QObject, public remote::Station
{
    Q_OBJECT
public:
    explicit RemoteControl(const ProgramWindows &w, QObject *parent = nullptr);
    ~RemoteControl() override;

    std::shared_ptr<const remote::Snapshot> snapshot() const override;
    void perform(const remote::Action &a, std::function<void(remote::Outcome)> done) override;
    void abortNow() override;

    // The menu entry: lets clients in (starts the server) or not (stops it, back to local).
    void setActive(bool on);
    // "Lokal": the operator takes the station back.
    void takeLocal();
    bool remote() const { return remote_; }
    // Picks the recipe of a part number, returning the refusal (German) or empty; without one
    // the recipe command answers an execution error.
    void setRecipeSelector(std::function<QString(const QString &)> select)
    {
        selectRecipe_ = std::move(select);
    }
    quint16 port() const { return server_ ? server_->port() : 0; }

    // A series that was asked for but did not start within this time counts as ended.
    static constexpr int StartTimeoutMs = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Q_INVOKABLE void runPending();
    void publish();
    remote::Outcome run(const remote::Action &a);
    remote::Outcome configure(const remote::Action &a);
    remote::Outcome reset();
    void setRemote(bool on);
    void settleAborts();
    void refuseLocalChange() const;
    void log(const QString &text) const;

    ProgramWindows w_;
    std::unique_ptr<remote::Server> server_;
    // Counts the servers started: an action of a stopped one is dropped, its answer has no
    // connection to go to.
    std::atomic<quint64> generation_{0};
    RemoteSettings settings_;
    QTimer tick_;
    std::function<QString(const QString &)> selectRecipe_;
    QAction *menuEntry_ = nullptr;
    QPushButton *indication_ = nullptr;
    bool remote_ = false;
    bool running_ = false;     // the unit reported a series begun ("Z1")
    bool endReported_ = false; // ... and then its end, not yet published
    quint64 reportsSeen_ = 0;  // the unit's state reports taken here
    bool startPending_ = false;
    QElapsedTimer startAsked_;
    quint64 seriesEnded_ = 0;
    int lastCurveCount_ = -2;
    std::shared_ptr<const formats::SeriesCurve> curve_;
    QString lastRow_;
    bool storedNow_ = false;
    // ABORt's outcomes, told once the unit has stopped (or after StartTimeoutMs).
    std::vector<std::function<void(remote::Outcome)>> aborts_;
    QElapsedTimer abortAsked_;
    analysis::Verdict referenceVerdict_ = analysis::Verdict::None;
    struct Pending {
        remote::Action action;
        std::function<void(remote::Outcome)> done;
        quint64 generation;
    };
    mutable std::mutex mutex_; // guards the two below
    std::shared_ptr<const remote::Snapshot> snapshot_;
    std::vector<Pending> pending_;
};

} // namespace app
