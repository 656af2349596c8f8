/*
 * Writes the figures report of a series as INI text. A local Writer accumulates sections and
 * key=value lines with CR LF, renders numbers in scientific form with the program's decimal
 * separator, and leaves unreached values empty. FigureIniText walks every figure in
 * analysis::AllFigures and writes its value, unit, targets, crossing points, limits and a check of
 * its limits alone, then closes with the overall [Pruefung] section. WriteFigureIni creates the
 * folder and passes the code page 1252 text to the atomic writer.
 */
#include "formats/figuresini.h"

#include "formats/referenceini.h"
#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/formats.h"
#include "runtime/strings.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace formats
{

namespace
{

class Writer
{
public:
    // Keys and values are joined as given; only text() blanks control characters.
    void section(const QString &name) { s_ += u'[' + name + QStringLiteral("]\r\n"); }
    void key(const QString &k, const QString &v) { s_ += k + u'=' + v + QStringLiteral("\r\n"); }
    // A text from the settings: no line break may split the file's line.
    void text(const QString &k, const QString &v) { key(k, runtime::BlankControlChars(v)); }
    // An unreached value is written as an empty value instead of a number.
    void number(const QString &k, double v)
    {
        key(k, analysis::Reached(v) ? ScientificText(v, sep_) : QString());
    }
    void point(const QString &k, const analysis::Crossing &c)
    {
        // Crossing points are stored 0-based, with a negative value meaning none; the file shows
        // them 1-based, so point 4 becomes "5", and none stays empty.
        key(k, c.point >= 0 ? QString::number(c.point + 1) : QString());
    }
    QString text() const { return s_; }

private:
    QString s_;
    // The separator is captured once, when the Writer is made, so one file always uses a single
    // separator.
    QChar sep_ = runtime::DecimalSeparator();
};

// An unconfigured check yields an empty value rather than a verdict text.
QString verdictOrEmpty(bool configured, analysis::Verdict v)
{
    return configured ? analysis::VerdictText(v) : QString();
}

} // namespace

QString SeriesEndText(analysis::SeriesEnd e)
{
    switch (e) {
    case analysis::SeriesEnd::LimitStop:
        return QStringLiteral("Grenzwertstopp");
    case analysis::SeriesEnd::RampEnd:
        return QStringLiteral("Rampenende");
    case analysis::SeriesEnd::Stopped:
        return QStringLiteral("vorzeitig beendet");
    case analysis::SeriesEnd::Running:
        break;
    }
    // Running, and any value the switch does not return for, gives "läuft".
    return QStringLiteral("läuft");
}

QString FigureIniText(const FigureReport &r, const QDateTime &when)
{
    const analysis::ElementFigures &e = r.figures;
    const analysis::FigureTargets &t = r.targets;
    Writer w;
    w.section(QStringLiteral("Kennwerte"));
    w.key(QStringLiteral("Punkte"), QString::number(r.points));
    w.key(QStringLiteral("Serienende"), SeriesEndText(r.end));

    for (analysis::Figure f : analysis::AllFigures) {
        const size_t i = size_t(f);
        w.section(analysis::FigureKey(f));
        const double v = analysis::FigureValue(e, f);
        // Alpha gets three decimals instead of the scientific form used for the other figures.
        if (f == analysis::Figure::Alpha)
            w.key(QStringLiteral("Wert"),
                  analysis::Reached(v) ? runtime::FloatToStrDec(v, 3) : QString());
        else
            w.number(QStringLiteral("Wert"), v);
        w.key(QStringLiteral("Einheit"), analysis::FigureUnit(f));
        switch (f) {
        case analysis::Figure::UBeiIref:
            w.number(QStringLiteral("BeiStrom"), t.Iref);
            // targetTexts is indexed Iref 0, Ialpha1 1, Ialpha2 2, ULeck 3.
            w.text(QStringLiteral("Vorgabe"), r.targetTexts[0]);
            w.point(QStringLiteral("Punkt"), e.atIref);
            break;
        case analysis::Figure::ILeck:
            // A current within the noise: Wert stays empty, Unter holds the bound it lies below.
            w.number(QStringLiteral("Unter"), e.ILeckBound);
            w.key(QStringLiteral("Hinweis"), analysis::Reached(e.ILeckBound)
                                                 ? QStringLiteral("unter der Auflösung")
                                                 : QString());
            w.number(QStringLiteral("BeiSpannung"), e.ULeck);
            w.text(QStringLiteral("Vorgabe"), r.targetTexts[3]);
            w.point(QStringLiteral("Punkt"), e.atULeck);
            break;
        case analysis::Figure::Alpha:
        // Alpha and RDyn share the same two current targets and crossings, so both sections carry
        // the same keys.
        case analysis::Figure::RDyn:
            w.number(QStringLiteral("Strom1"), t.Ialpha1);
            w.number(QStringLiteral("Strom2"), t.Ialpha2);
            w.number(QStringLiteral("Spannung1"), e.atIalpha1.value);
            w.number(QStringLiteral("Spannung2"), e.atIalpha2.value);
            w.text(QStringLiteral("Vorgabe1"), r.targetTexts[1]);
            w.text(QStringLiteral("Vorgabe2"), r.targetTexts[2]);
            w.point(QStringLiteral("Punkt1"), e.atIalpha1);
            w.point(QStringLiteral("Punkt2"), e.atIalpha2);
            break;
        }
        const analysis::FigureLimit &l = r.limits[i];
        // A limit setting that could not be read is written as "ungültig" for both bounds instead
        // of numbers.
        if (l.broken) {
            w.key(QStringLiteral("Min"), QStringLiteral("ungültig"));
            w.key(QStringLiteral("Max"), QStringLiteral("ungültig"));
        } else {
            w.number(QStringLiteral("Min"), l.min);
            w.number(QStringLiteral("Max"), l.max);
        }
        // This figure's own check: its limits alone.
        analysis::FigureLimits only;
        // A fresh FigureLimits with only this figure's entry set gives a verdict that no other
        // figure's limits can affect.
        only[i] = l;
        const analysis::CheckResult c = analysis::CheckLimits(e, only, r.end);
        w.key(QStringLiteral("Pruefung"), verdictOrEmpty(c.configured, c.verdict));
        w.key(QStringLiteral("Grund"), analysis::CheckReason(c));
    }

    w.section(QStringLiteral("Pruefung"));
    w.key(QStringLiteral("Referenz"), verdictOrEmpty(r.referenceSet, r.referenceVerdict));
    w.key(QStringLiteral("ReferenzGrund"), r.referenceSet ? r.referenceReason : QString());
    w.key(QStringLiteral("Grenzwerte"),
          verdictOrEmpty(r.limitsCheck.configured, r.limitsCheck.verdict));
    w.key(QStringLiteral("GrenzwerteGrund"), analysis::CheckReason(r.limitsCheck));
    w.key(QStringLiteral("Urteil"), analysis::VerdictText(r.overall));
    w.key(QStringLiteral("Datum"), when.toString(QStringLiteral("dd.MM.yyyy")));
    w.key(QStringLiteral("Zeit"), when.toString(QStringLiteral("hh:mm:ss")));
    // When no element ID was given, the Pruefling key is left out entirely rather than written
    // empty.
    if (!r.elementId.isEmpty()) w.key(QStringLiteral("Pruefling"), r.elementId);
    return w.text();
}

QString FigureIniPath(const QString &folder, const QString &stem)
{
    return folder + runtime::PathSep + stem + QStringLiteral("_kennwerte.ini");
}

bool WriteFigureIni(const QString &path, const FigureReport &r, const QDateTime &when, int *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists; on failure, errno from the attempt is
    // passed back.
    if (!QDir().mkpath(folder)) {
        if (error) *error = errno;
        return false;
    }
    return runtime::WriteFileAtomically(path, runtime::toCp1252(FigureIniText(r, when)), error);
}

} // namespace formats
