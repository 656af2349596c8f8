// The station's commands of a remote session and the table that names every command.
#include "remote/session.h"

#include "scpi/errors.h"

#include <cstring>

namespace remote
{

using scpi::Unit;

namespace
{
// SCPI's value for "not a number".
constexpr double ScpiNan = 9.91e37;

// Non-finite values become SCPI's not-a-number, and finite ones keep up to 15 significant digits.
// For example, NaN gives "9.91e+37" and 0.1 gives "0.1".
QString number(double v)
{
    return QString::number(std::isfinite(v) ? v : ScpiNan, 'g', 15);
}

// Trims each item, quotes it with scpi::QuoteString and joins the results with commas. For
// example, {" A ", "B"} becomes the quoted A, a comma, then the quoted B. An empty list gives an
// empty answer.
QString quotedList(const QStringList &items)
{
    QStringList q;
    for (const QString &s : items)
        q << scpi::QuoteString(s.trimmed());
    return q.join(QLatin1Char(','));
}
} // namespace

// The table is a function-local static, so it is built once, on the first call. A setting's
// command and its query are separate rows. `changes` is true only for rows that alter the station.
// FORMat, the status registers and ABORt are marked false: FORMat and the status registers touch
// only this session's own state, and a stop must reach the station from any connection.
const std::vector<Session::Command> &Session::commands()
{
    static const std::vector<Command> table = {
        {scpi::Pattern("*IDN?"), &Session::idn, false},
        {scpi::Pattern("*RST"), &Session::rst, true},
        {scpi::Pattern("*CLS"), &Session::cls, false},
        {scpi::Pattern("*ESE"), &Session::ese, false},
        {scpi::Pattern("*ESE?"), &Session::eseQ, false},
        {scpi::Pattern("*ESR?"), &Session::esrQ, false},
        {scpi::Pattern("*SRE"), &Session::sre, false},
        {scpi::Pattern("*SRE?"), &Session::sreQ, false},
        {scpi::Pattern("*STB?"), &Session::stbQ, false},
        {scpi::Pattern("*OPC"), &Session::opc, false},
        {scpi::Pattern("*OPC?"), &Session::opcQ, false},
        {scpi::Pattern("*WAI"), &Session::wai, false},
        {scpi::Pattern("*TST?"), &Session::tstQ, false},
        {scpi::Pattern("SYSTem:ERRor[:NEXT]?"), &Session::errQ, false},
        {scpi::Pattern("SYSTem:ERRor:COUNt?"), &Session::errCountQ, false},
        {scpi::Pattern("SYSTem:VERSion?"), &Session::versionQ, false},
        {scpi::Pattern("SYSTem:REMote"), &Session::remoteCmd, true},
        {scpi::Pattern("SYSTem:LOCal"), &Session::localCmd, true},
        {scpi::Pattern("SYSTem:REMote?"), &Session::remoteQ, false},
        {scpi::Pattern("STATus:OPERation:CONDition?"), &Session::operCondQ, false},
        {scpi::Pattern("STATus:OPERation[:EVENt]?"), &Session::operEventQ, false},
        {scpi::Pattern("STATus:OPERation:ENABle"), &Session::operEnable, false},
        {scpi::Pattern("STATus:OPERation:ENABle?"), &Session::operEnableQ, false},
        {scpi::Pattern("STATus:PRESet"), &Session::statusPreset, false},
        {scpi::Pattern("[CONFigure:]ELEMent"), &Session::element, true},
        {scpi::Pattern("[CONFigure:]ELEMent?"), &Session::elementQ, false},
        {scpi::Pattern("[CONFigure:]ELEMent:CATalog?"), &Session::elementCatQ, false},
        {scpi::Pattern("[CONFigure:]CURRent:RANGe"), &Session::currentRange, true},
        {scpi::Pattern("[CONFigure:]CURRent:RANGe?"), &Session::currentRangeQ, false},
        {scpi::Pattern("[CONFigure:]CURRent:RANGe:CATalog?"), &Session::currentRangeCatQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:RANGe"), &Session::voltageRange, true},
        {scpi::Pattern("[CONFigure:]VOLTage:RANGe?"), &Session::voltageRangeQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:RANGe:CATalog?"), &Session::voltageRangeCatQ, false},
        {scpi::Pattern("[CONFigure:]RATE"), &Session::rate, true},
        {scpi::Pattern("[CONFigure:]RATE?"), &Session::rateQ, false},
        {scpi::Pattern("[CONFigure:]RATE:CATalog?"), &Session::rateCatQ, false},
        {scpi::Pattern("[CONFigure:]CURRent:LIMit"), &Session::currentLimit, true},
        {scpi::Pattern("[CONFigure:]CURRent:LIMit?"), &Session::currentLimitQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:LIMit"), &Session::voltageLimit, true},
        {scpi::Pattern("[CONFigure:]VOLTage:LIMit?"), &Session::voltageLimitQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:SETPoint"), &Session::setpoint, true},
        {scpi::Pattern("[CONFigure:]VOLTage:SETPoint?"), &Session::setpointQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:STARt"), &Session::startValue, true},
        {scpi::Pattern("[CONFigure:]VOLTage:STARt?"), &Session::startValueQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:STEP"), &Session::stepWidth, true},
        {scpi::Pattern("[CONFigure:]VOLTage:STEP?"), &Session::stepWidthQ, false},
        {scpi::Pattern("[CONFigure:]VOLTage:MODE"), &Session::mode, true},
        {scpi::Pattern("[CONFigure:]VOLTage:MODE?"), &Session::modeQ, false},
        {scpi::Pattern("[CONFigure:]ELEMent:ID"), &Session::elementId, true},
        {scpi::Pattern("[CONFigure:]ELEMent:ID?"), &Session::elementIdQ, false},
        {scpi::Pattern("[CONFigure:]RECipe"), &Session::recipe, true},
        {scpi::Pattern("[CONFigure:]RECipe?"), &Session::recipeQ, false},
        {scpi::Pattern("INITiate[:IMMediate]"), &Session::initiate, true},
        // Any connection may stop the unit: a stop is never refused.
        {scpi::Pattern("ABORt"), &Session::abort, false},
        {scpi::Pattern("STATus:MEASuring?"), &Session::measuringQ, false},
        {scpi::Pattern("FETCh:VERDict?"), &Session::verdictQ, false},
        {scpi::Pattern("FETCh:FIGures?"), &Session::figuresQ, false},
        {scpi::Pattern("FETCh:CURVe[:DATA]?"), &Session::curveQ, false},
        {scpi::Pattern("FETCh:CURVe:UNITs?"), &Session::curveUnitsQ, false},
        {scpi::Pattern("FETCh:CURVe:POINts?"), &Session::curveCountQ, false},
        {scpi::Pattern("FETCh:ROW?"), &Session::rowQ, false},
        {scpi::Pattern("FORMat[:DATA]"), &Session::formatData, false},
        {scpi::Pattern("FORMat[:DATA]?"), &Session::formatDataQ, false},
        {scpi::Pattern("MMEMory:STORe[:SERies]"), &Session::store, true},
    };
    return table;
}

// Answers the raw integer. That is a list index or a whole percent. The tenths settings answer
// through tenthsText instead, which avoids showing 125 for 12.5 %.
void Session::settingQuery(const Setting &s)
{
    answer(QString::number(s.value));
}

// The bounds come from the snapshot current when the unit runs. ParseInteger reports the SCPI
// error number itself. For example, with rate bounds 0 and 3, "RATE 9" gives that error with the
// detail "rate 0..3".
void Session::setIndex(const Unit &u, Action::Kind kind, const Setting &s, const QString &name)
{
    if (!oneParam(u)) return;
    int err = 0;
    const auto v = scpi::ParseInteger(u.params.front(), s.min, s.max, &err);
    if (!v) {
        error(err, QStringLiteral("%1 %2..%3").arg(name).arg(s.min).arg(s.max));
        return;
    }
    act({kind, *v});
}

// Percent with one decimal, held in tenths as the knob holds it.
void Session::setTenths(const Unit &u, Action::Kind kind, const Setting &s, const QString &name)
{
    // The value must be a multiple of 0.1 and lie within the setting's bounds. Those bounds are
    // held in tenths.
    if (!oneParam(u)) return;
    const auto v = scpi::ParseNumber(u.params.front());
    // If the parse fails, the tenths value stays 0, but the !v test below still takes the error
    // branch.
    const double tenths = v ? *v * 10.0 : 0.0;
    // The 1e-6 tolerance absorbs binary error. For example, 0.3 * 10 is 3.0000000000000004 and
    // still passes. A value of 12.34 gives 123.4, whose fraction 0.4 is refused.
    if (!v || std::abs(tenths - std::round(tenths)) > 1e-6) {
        error(scpi::IllegalParameterValue, name + QStringLiteral(" in steps of 0.1"));
        return;
    }
    // The bounds are compared in tenths but shown in percent. For example, min 0 and max 1000 give
    // the detail "setpoint % 0..100".
    if (tenths < s.min || tenths > s.max) {
        error(scpi::DataOutOfRange,
              QStringLiteral("%1 %2..%3").arg(name).arg(s.min / 10.0).arg(s.max / 10.0));
        return;
    }
    // llround turns a near value such as 124.99999999 into exactly 125.
    act({kind, qint64(std::llround(tenths))});
}

namespace
{
// Shows tenths as a percent with one decimal. For example, 125 gives "12.5".
QString tenthsText(const Setting &s)
{
    return QString::number(s.value / 10.0, 'f', 1);
}
} // namespace

void Session::element(const Unit &u)
{
    setIndex(u, Action::Element, snap()->element, QStringLiteral("element"));
}
void Session::elementQ(const Unit &u)
{
    if (noParams(u)) settingQuery(snap()->element);
}
void Session::elementCatQ(const Unit &u)
{
    if (noParams(u)) answer(quotedList(snap()->elements));
}
void Session::currentRange(const Unit &u)
{
    setIndex(u, Action::CurrentRange, snap()->currentRange, QStringLiteral("current range"));
}
void Session::currentRangeQ(const Unit &u)
{
    if (noParams(u)) settingQuery(snap()->currentRange);
}
void Session::currentRangeCatQ(const Unit &u)
{
    if (noParams(u)) answer(quotedList(snap()->currentRanges));
}
void Session::voltageRange(const Unit &u)
{
    setIndex(u, Action::VoltageRange, snap()->voltageRange, QStringLiteral("voltage range"));
}
void Session::voltageRangeQ(const Unit &u)
{
    if (noParams(u)) settingQuery(snap()->voltageRange);
}
void Session::voltageRangeCatQ(const Unit &u)
{
    if (noParams(u)) answer(quotedList(snap()->voltageRanges));
}
void Session::rate(const Unit &u)
{
    setIndex(u, Action::Rate, snap()->rate, QStringLiteral("rate"));
}
void Session::rateQ(const Unit &u)
{
    if (noParams(u)) settingQuery(snap()->rate);
}
void Session::rateCatQ(const Unit &u)
{
    if (noParams(u)) answer(quotedList(snap()->rates));
}
void Session::currentLimit(const Unit &u)
{
    // The limits are whole percents, so they take setIndex rather than setTenths. A value such as
    // 12.5 is refused as an integer.
    setIndex(u, Action::CurrentLimit, snap()->currentLimit, QStringLiteral("current limit %"));
}
void Session::currentLimitQ(const Unit &u)
{
    if (noParams(u)) settingQuery(snap()->currentLimit);
}
void Session::voltageLimit(const Unit &u)
{
    setIndex(u, Action::VoltageLimit, snap()->voltageLimit, QStringLiteral("voltage limit %"));
}
void Session::voltageLimitQ(const Unit &u)
{
    if (noParams(u)) settingQuery(snap()->voltageLimit);
}
void Session::setpoint(const Unit &u)
{
    // The setpoint, start and step take one decimal, held in tenths, so 12.5 is sent to the
    // station as 125.
    setTenths(u, Action::Setpoint, snap()->setpoint, QStringLiteral("setpoint %"));
}
void Session::setpointQ(const Unit &u)
{
    if (noParams(u)) answer(tenthsText(snap()->setpoint));
}
void Session::startValue(const Unit &u)
{
    setTenths(u, Action::StartValue, snap()->startValue, QStringLiteral("start %"));
}
void Session::startValueQ(const Unit &u)
{
    if (noParams(u)) answer(tenthsText(snap()->startValue));
}
void Session::stepWidth(const Unit &u)
{
    setTenths(u, Action::StepWidth, snap()->stepWidth, QStringLiteral("step %"));
}
void Session::stepWidthQ(const Unit &u)
{
    if (noParams(u)) answer(tenthsText(snap()->stepWidth));
}

void Session::mode(const Unit &u)
{
    if (!oneParam(u)) return;
    // The match is on whole words after upper-casing. Only MAN, MANUAL, AUTO and AUTOSTART are
    // taken, so "manu" is refused. Manual maps to mode 0 and autostart to mode 1.
    const QString p = u.params.front().toUpper();
    if (p == QLatin1String("MAN") || p == QLatin1String("MANUAL"))
        act({Action::Mode, 0});
    else if (p == QLatin1String("AUTO") || p == QLatin1String("AUTOSTART"))
        act({Action::Mode, 1});
    else
        error(scpi::IllegalParameterValue, QStringLiteral("MANual or AUTOstart"));
}
void Session::modeQ(const Unit &u)
{
    // Any nonzero mode answers AUTO, so both autostart values, 1 and 2, read back the same.
    if (noParams(u)) answer(snap()->mode == 0 ? QStringLiteral("MAN") : QStringLiteral("AUTO"));
}

void Session::elementId(const Unit &u)
{
    if (!oneParam(u)) return;
    // The ID must arrive quoted. The unquoted text travels in the action's text, with value 0.
    const auto id = scpi::ParseString(u.params.front());
    if (!id) {
        error(scpi::StringDataError, QStringLiteral("ID as a quoted string"));
        return;
    }
    act({Action::ElementId, 0, *id});
}
void Session::elementIdQ(const Unit &u)
{
    if (noParams(u)) answer(scpi::QuoteString(snap()->elementId));
}

void Session::recipe(const Unit &u)
{
    if (!oneParam(u)) return;
    // The part number is taken the same way as the element ID: quoted, with the text carried by
    // the action.
    const auto part = scpi::ParseString(u.params.front());
    if (!part) {
        error(scpi::StringDataError, QStringLiteral("part number as a quoted string"));
        return;
    }
    act({Action::Recipe, 0, *part});
}
void Session::recipeQ(const Unit &u)
{
    if (noParams(u)) answer(scpi::QuoteString(snap()->recipe));
}

void Session::initiate(const Unit &u)
{
    if (!noParams(u)) return;
    // The target is set only when the start succeeded. For example, an outcome value of 7 means
    // seven series had ended, so this run is the one that makes the count 8. *OPC? and *WAI wait
    // for that count. A refused start leaves the previous target as it was.
    act({Action::Initiate}, [this](const Outcome &o) {
        // The outcome carries the count of ended series at the start: this one ends the next.
        if (!o.error) seriesTarget_ = quint64(o.value) + 1;
    });
}

void Session::abort(const Unit &u)
{
    if (!noParams(u)) return;
    // The stop happens here on the server thread without waiting for the UI thread. The action
    // sent below only lets the session learn when the UI side has finished it.
    station_.abortNow();
    if (io_.log) io_.log(QStringLiteral("ABORt"));
    // The UI thread's stop follows. The next unit waits until the station reports the unit
    // stopped and no start of it still under way: an INITiate right after is not refused as
    // running, and ABORt;*OPC? answers once the stop is done.
    if (!io_.perform) return;
    // A counter rather than a flag, because one line such as "ABOR;ABOR" can have several stops in
    // flight. waiting() stays true until each one has come back.
    ++abortsWaiting_;
    io_.perform({Action::Abort}, [this](Outcome o) {
        --abortsWaiting_;
        // An error from the UI side goes to this session's error queue. run() then resumes the
        // units held behind the stop.
        if (o.error) error(o.error, o.detail);
        run();
    });
}

void Session::measuringQ(const Unit &u)
{
    if (noParams(u)) answer(snap()->measuring ? QStringLiteral("1") : QStringLiteral("0"));
}

void Session::verdictQ(const Unit &u)
{
    if (!noParams(u)) return;
    // One snapshot serves all four fields, so the verdicts and the reason all come from the same
    // publication. The answer has the form FAIL,FAIL,NONE,"reason".
    const auto s = snap();
    answer(s->verdict + QLatin1Char(',') + s->limitsVerdict + QLatin1Char(',') +
           s->referenceVerdict + QLatin1Char(',') + scpi::QuoteString(s->reason));
}

void Session::figuresQ(const Unit &u)
{
    if (!noParams(u)) return;
    const auto s = snap();
    // There are five figures, each followed by its unit. A figure not reached answers 9.91e+37
    // through number().
    answer(number(s->uAtIref) + QStringLiteral(",V,") + number(s->iLeak) + QStringLiteral(",A,") +
           number(s->alpha) + QStringLiteral(",1,") + number(s->rDyn) + QStringLiteral(",OHM,") +
           number(s->uLeak) + QStringLiteral(",V"));
}

void Session::curveQ(const Unit &u)
{
    if (!noParams(u)) return;
    const auto s = snap();
    // With no curve, n is 0. The binary form then sends an empty block, and the text form sends
    // the not-a-number value.
    const int n = s->curve ? s->curve->points() : 0;
    if (binaryFormat_) {
        // Little-endian doubles, U and I of each point in turn.
        QByteArray bytes(qsizetype(n) * 2 * qsizetype(sizeof(double)), Qt::Uninitialized);
        char *p = bytes.data();
        for (int i = 0; i < n; ++i) {
            const double pair[2] = {s->curve->U[size_t(i)], s->curve->I[size_t(i)]};
            std::memcpy(p, pair, sizeof pair);
            p += sizeof pair;
        }
        answerBlock(scpi::DefiniteBlock(bytes));
        return;
    }
    QString text;
    // This only reserves room for about 40 characters per point. It caps nothing.
    text.reserve(n * 40);
    for (int i = 0; i < n; ++i) {
        if (i) text += QLatin1Char(',');
        text += number(s->curve->U[size_t(i)]) + QLatin1Char(',') + number(s->curve->I[size_t(i)]);
    }
    // The literal matches what number() gives for non-finite values, so an empty curve reads like
    // a figure that was not reached.
    answer(text.isEmpty() ? QStringLiteral("9.91e+37") : text);
}

void Session::curveUnitsQ(const Unit &u)
{
    if (!noParams(u)) return;
    const auto s = snap();
    // With no curve, both units answer as empty quoted strings.
    answer(s->curve ? scpi::QuoteString(s->curve->unitU) + QLatin1Char(',') +
                          scpi::QuoteString(s->curve->unitI)
                    : QStringLiteral("\"\",\"\""));
}

void Session::curveCountQ(const Unit &u)
{
    if (noParams(u)) answer(QString::number(snap()->curve ? snap()->curve->points() : 0));
}

void Session::formatData(const Unit &u)
{
    // This does not use oneParam, because REAL takes an optional second parameter.
    if (u.params.isEmpty()) {
        error(scpi::MissingParameter);
        return;
    }
    const QString f = u.params.front().toUpper();
    // The second parameter is compared as exact text, so only "64" counts. For example, "REAL,32"
    // is refused.
    const bool len64 = u.params.size() == 1 || u.params.at(1) == QLatin1String("64");
    // "ASC" must stand alone, while "REAL" may stand alone or be followed by 64, and more than two
    // parameters are refused. The format belongs to this session only, so the station is not
    // involved.
    if ((f == QLatin1String("ASC") || f == QLatin1String("ASCII")) && u.params.size() == 1)
        binaryFormat_ = false;
    else if ((f == QLatin1String("REAL")) && u.params.size() <= 2 && len64)
        binaryFormat_ = true;
    else
        error(scpi::IllegalParameterValue, QStringLiteral("ASCii or REAL,64"));
}

void Session::formatDataQ(const Unit &u)
{
    // The query answers "REAL,64" even when the format was set by "REAL" alone.
    if (noParams(u)) answer(binaryFormat_ ? QStringLiteral("REAL,64") : QStringLiteral("ASC"));
}

void Session::rowQ(const Unit &u)
{
    // The answer is the last stored series' results row, quoted as one string.
    if (noParams(u)) answer(scpi::QuoteString(snap()->lastRow));
}

void Session::store(const Unit &u)
{
    // The table marks STORe as a change, so it needs control like any setting.
    if (noParams(u)) act({Action::Store});
}

} // namespace remote
