/*
 * Runs one client's SCPI messages. Each received line is held, and run splits held lines into
 * units and dispatches each through commands() to its handler. A message's answers are joined with
 * ';' in out_ and written with one line end once all its units are done. A unit that asks the
 * station to act, or waits for a series, stops run until the outcome or a station change calls run
 * again. Errors go to the status error queue, never to the output.
 */
#include "remote/session.h"

#include "scpi/errors.h"

namespace remote
{

using scpi::Unit;

Session::Session(Station &station, bool controller, Io io)
    : station_(station), controller_(controller), io_(std::move(io))
{
}

std::shared_ptr<const Snapshot> Session::snap() const
{
    return station_.snapshot();
}

void Session::receiveLine(const QByteArray &line)
{
    // ABORt never waits behind anything: it stops the unit from the server thread at once.
    if (waiting()) {
        const std::vector<Unit> units = scpi::SplitMessage(QString::fromLatin1(line));
        static const scpi::Pattern abortPattern("ABORt");
        if (units.size() == 1 && abortPattern.matches(units.front())) {
            abort(units.front());
            return;
        }
        held_.push_back(line);
        return;
    }
    // The line goes through held_ even when not waiting, so it runs after any lines held earlier.
    held_.push_back(line);
    run();
}

void Session::lineTooLong()
{
    error(scpi::TooMuchData, QStringLiteral("line longer than 64 KiB"));
}

void Session::run()
{
    for (;;) {
        // Checked before each unit: when a unit has made the session wait, the rest of its message
        // stays in units_ from next_ for the run that resumes it.
        if (waiting()) return;
        if (next_ >= units_.size()) {
            // Answers go out only when a message is done; for example, "*ESE 32;*ESE?" writes the
            // single line "32".
            flush();
            if (held_.empty()) return;
            units_ = scpi::SplitMessage(QString::fromLatin1(held_.front()));
            held_.pop_front();
            next_ = 0;
            continue;
        }
        const Unit &u = units_[next_++];
        runUnit(u);
    }
}

void Session::flush()
{
    // A message without queries writes nothing, not even an empty line.
    if (!anyAnswer_) return;
    out_ += '\n';
    if (io_.write) io_.write(out_);
    out_.clear();
    anyAnswer_ = false;
}

void Session::answer(const QString &text)
{
    if (anyAnswer_) out_ += ';';
    out_ += text.toLatin1();
    anyAnswer_ = true;
}

void Session::answerBlock(const QByteArray &block)
{
    if (anyAnswer_) out_ += ';';
    out_ += block;
    anyAnswer_ = true;
}

void Session::error(int number, const QString &detail)
{
    status_.pushError(number, detail);
}

bool Session::noParams(const Unit &u)
{
    if (u.params.isEmpty()) return true;
    error(scpi::ParameterNotAllowed);
    return false;
}

bool Session::oneParam(const Unit &u)
{
    if (u.params.isEmpty()) {
        error(scpi::MissingParameter);
        return false;
    }
    if (u.params.size() > 1) {
        error(scpi::ParameterNotAllowed);
        return false;
    }
    return true;
}

void Session::runUnit(const Unit &u)
{
    // A unit the splitter already rejected queues its error and runs no handler.
    if (u.error) {
        error(u.error);
        return;
    }
    const std::shared_ptr<const Snapshot> s = snap();
    // The measuring bit is refreshed from the snapshot before each unit, so every query sees the
    // station as of that unit.
    status_.setOperationCondition(s && s->measuring ? scpi::OperMeasuring : 0);
    // The first matching command wins. A changing command from a connection that does not control
    // the station is refused, while queries still run.
    for (const Command &c : commands()) {
        if (!c.pattern.matches(u)) continue;
        if (c.changes && !controller_) {
            error(scpi::SettingsConflict,
                  QStringLiteral("another connection controls the station"));
            return;
        }
        (this->*c.handler)(u);
        return;
    }
    error(scpi::UndefinedHeader);
}

void Session::act(Action a, std::function<void(const Outcome &)> after)
{
    if (!io_.perform) {
        error(scpi::ExecutionError, QStringLiteral("station not available"));
        return;
    }
    // Set before perform, because the outcome comes back later through Server::deliver. Until
    // then, run stops at the wait.
    waitingAction_ = true;
    io_.perform(a, [this, a, after = std::move(after)](Outcome o) {
        waitingAction_ = false;
        if (io_.log)
            io_.log(QStringLiteral("action %1 %2 \"%3\": %4")
                        .arg(int(a.kind))
                        .arg(a.value)
                        .arg(a.text, o.error
                                         ? QString::number(o.error) + QLatin1Char(' ') + o.detail
                                         : QStringLiteral("done")));
        if (o.error) error(o.error, o.detail);
        // after runs before run resumes, so its answer joins the output of the message that asked.
        if (after) after(o);
        run();
    });
}

bool Session::seriesPending() const
{
    const std::shared_ptr<const Snapshot> s = snap();
    // A target of 0 means no series is awaited. Otherwise the series is pending until seriesEnded
    // reaches the target; for example, target 5 is pending at 4 and done at 5.
    return seriesTarget_ != 0 && s && s->seriesEnded < seriesTarget_;
}

void Session::stationChanged()
{
    // An armed *OPC sets the operation-complete bit when the awaited series ends, whether or not
    // the session is waiting.
    if (opcArmed_ && !seriesPending()) {
        opcArmed_ = false;
        status_.setEsrBits(scpi::EsrOperationComplete);
    }
    if (!waitingSeries_ || seriesPending()) return;
    waitingSeries_ = false;
    // *OPC? answers 1 here; *WAI resumes without an answer.
    if (answerWhenDone_) answer(QStringLiteral("1"));
    run();
}

// --- IEEE 488.2 common commands ---------------------------------------------------------------

namespace
{
QString field(QString s)
{
    // A comma would split the *IDN? answer into more fields.
    s.replace(QLatin1Char(','), QLatin1Char(' '));
    // A semicolon would split the message's answer line. For example, "x;y" becomes "x y", and an
    // empty value becomes "0", so the answer keeps four fields.
    s.replace(QLatin1Char(';'), QLatin1Char(' '));
    return s.isEmpty() ? QStringLiteral("0") : s;
}
} // namespace

void Session::idn(const Unit &u)
{
    if (!noParams(u)) return;
    const auto s = snap();
    answer(field(s->maker) + QLatin1Char(',') + field(s->model) + QLatin1Char(',') +
           field(s->serial) + QLatin1Char(',') + field(s->version));
}

void Session::rst(const Unit &u)
{
    if (!noParams(u)) return;
    // Only binaryFormat_ is reset here; the rest is left to the station's Reset action.
    binaryFormat_ = false;
    act({Action::Reset});
}

void Session::cls(const Unit &u)
{
    if (!noParams(u)) return;
    status_.clear();
    // Disarms a pending *OPC, so it cannot set the bit after the clear.
    opcArmed_ = false;
}

void Session::ese(const Unit &u)
{
    if (!oneParam(u)) return;
    int err = 0;
    // Accepts only 0 to 255; for example, "300" leaves the mask unchanged and queues
    // ParseInteger's error code.
    if (const auto v = scpi::ParseInteger(u.params.front(), 0, 255, &err))
        status_.setEse(int(*v));
    else
        error(err);
}

void Session::eseQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.ese()));
}

void Session::esrQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.takeEsr()));
}

void Session::sre(const Unit &u)
{
    if (!oneParam(u)) return;
    int err = 0;
    if (const auto v = scpi::ParseInteger(u.params.front(), 0, 255, &err))
        status_.setSre(int(*v));
    else
        error(err);
}

void Session::sreQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.sre()));
}

void Session::stbQ(const Unit &u)
{
    if (!noParams(u)) return;
    // A message counts as available when this message already holds an answer or the socket still
    // has unsent bytes.
    const bool mav = anyAnswer_ || (io_.outputPending && io_.outputPending());
    answer(QString::number(status_.statusByte(mav)));
}

void Session::opc(const Unit &u)
{
    if (!noParams(u)) return;
    // With nothing pending the bit is set at once; otherwise stationChanged sets it when the
    // series ends.
    if (seriesPending())
        opcArmed_ = true;
    else
        status_.setEsrBits(scpi::EsrOperationComplete);
}

void Session::opcQ(const Unit &u)
{
    if (!noParams(u)) return;
    // With nothing pending the answer is 1 at once; otherwise the session waits and stationChanged
    // answers.
    if (!seriesPending()) {
        answer(QStringLiteral("1"));
        return;
    }
    waitingSeries_ = true;
    answerWhenDone_ = true;
}

void Session::wai(const Unit &u)
{
    if (!noParams(u)) return;
    if (!seriesPending()) return;
    waitingSeries_ = true;
    answerWhenDone_ = false;
}

void Session::tstQ(const Unit &u)
{
    // The program has nothing of its own to test; the unit checks itself at power-on.
    if (noParams(u)) answer(QStringLiteral("0"));
}

// --- SYSTem and STATus -------------------------------------------------------------------------

void Session::errQ(const Unit &u)
{
    if (noParams(u)) answer(status_.popError());
}

void Session::errCountQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.errorCount()));
}

void Session::versionQ(const Unit &u)
{
    if (noParams(u)) answer(QStringLiteral("1999.0"));
}

void Session::remoteCmd(const Unit &u)
{
    if (noParams(u)) act({Action::Remote});
}

void Session::localCmd(const Unit &u)
{
    if (noParams(u)) act({Action::Local});
}

void Session::remoteQ(const Unit &u)
{
    if (noParams(u)) answer(snap()->remote ? QStringLiteral("1") : QStringLiteral("0"));
}

void Session::operCondQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.operationCondition()));
}

void Session::operEventQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.takeOperationEvent()));
}

void Session::operEnable(const Unit &u)
{
    if (!oneParam(u)) return;
    int err = 0;
    // Accepts 0 to 32767, the low 15 bits.
    if (const auto v = scpi::ParseInteger(u.params.front(), 0, 32767, &err))
        status_.setOperationEnable(int(*v));
    else
        error(err);
}

void Session::operEnableQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(status_.operationEnable()));
}

void Session::statusPreset(const Unit &u)
{
    // Here the preset only clears the operation enable mask.
    if (noParams(u)) status_.setOperationEnable(0);
}

} // namespace remote
