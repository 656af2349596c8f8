/*
 * Builds one record's compensation read-out and caches the translated hints for each mark. The
 * hints are translated again only when the current language differs from the one they were built
 * for.
 */
#include "chart/compensationreadout.h"

#include "dialogs/translate.h"
#include "dialogs/tzrtranslator.h"
#include "runtime/strings.h"
#include "scope/compensationunits.h"

namespace chart
{

CompensationReadout CompensationReadoutTexts::readoutFor(core::CompensationMark mark,
                                                         double capacitancePf)
{
    const int m = int(mark);
    // Off, and any value outside the hint array, give an empty text and an empty hint.
    if (mark == core::CompensationMark::Off || m < 0 || m >= Marks) return {};
    const int language = dialogs::CurrentLanguage();
    if (language != language_) {
        hints_[int(core::CompensationMark::Applied)] =
            dialogs::Translate(QStringLiteral("Kapazitiver Strom abgezogen"));
        const QString raw = dialogs::Translate(QStringLiteral("Nicht kompensiert: "));
        // Every mark from NoSlope upward gets the translated prefix "Nicht kompensiert: " followed
        // by that mark's own translated text.
        for (int k = int(core::CompensationMark::NoSlope); k < Marks; ++k)
            hints_[size_t(k)] =
                raw + dialogs::Translate(scope::CompensationMarkText(core::CompensationMark(k)));
        language_ = language;
    }
    if (mark == core::CompensationMark::Applied)
        return {QStringLiteral("C ") + runtime::FloatToStrDec(capacitancePf, 1) +
                    QStringLiteral(" pF"),
                hints_[size_t(m)]};
    return {QStringLiteral("C –"), hints_[size_t(m)]};
}

} // namespace chart
