/*
 * Computes conduction current for three element kinds, prints their parameters and builds models
 * from control text. configureElement starts from a kind's defaults, applies key=value pairs,
 * checks the parameters that must be positive, then calls prepare so varistorFloor matches alpha.
 * Any later change to alpha needs prepare again.
 */
#include "model.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sim
{

void ElementModel::prepare()
{
    // x to the power alpha stays below exp(-40), about 4.2e-18, while x is below exp(-40/alpha);
    // alpha 30 gives 0.2636, the header's default.
    varistorFloor = std::exp(-40.0 / alpha);
}

double ElementModel::current(double u) const
{
    const double a = std::fabs(u);
    double i = 0;
    switch (kind) {
    case Kind::Varistor: {
        // Far below the knee the power law is below any resolution; skip the exp/log.
        const double x = a / uRef;
        // exp(alpha·log x) computes x to the power alpha; x is positive here because it exceeds
        // the floor.
        if (x > varistorFloor) i = iRef * std::exp(alpha * std::log(x));
        break;
    }
    case Kind::Avalanche:
        if (a > breakdown) i = (a - breakdown) / rDyn;
        break;
    case Kind::Resistor:
        i = a / r;
        break;
    }
    // The element is symmetric, so the sign of u is applied to the magnitude.
    return u < 0 ? -i : i;
}

std::string ElementModel::describe() const
{
    std::ostringstream s;
    switch (kind) {
    case Kind::Varistor:
        s << "varistor uref=" << uRef << " iref=" << iRef << " alpha=" << alpha;
        break;
    case Kind::Avalanche:
        s << "avalanche breakdown=" << breakdown << " rdyn=" << rDyn;
        break;
    case Kind::Resistor:
        s << "resistor r=" << r;
        break;
    }
    s << " c=" << c;
    return s.str();
}

ElementModel defaultVaristor()
{
    ElementModel m;
    m.prepare();
    return m;
}

ElementModel defaultAvalanche()
{
    ElementModel m;
    m.kind = ElementModel::Kind::Avalanche;
    m.c = 50e-12;
    m.prepare();
    return m;
}

// Spaces are removed first, so "1 +" matches "1+". A single digit 0..5 is also taken as an index,
// so "3" gives 3, the same as "2+".
int parseElement(const std::string &text)
{
    std::string t;
    for (char ch : text)
        if (ch != ' ') t += ch;
    static const char *const names[kElementCount] = {"Aus", "1+", "1-", "2+", "2-", "~"};
    for (int i = 0; i < kElementCount; ++i)
        if (t == names[i]) return i;
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '5') return t[0] - '0';
    return -1;
}

bool configureElement(ElementModel &model, const std::string &kind, const std::string &params,
                      std::string &error)
{
    ElementModel m;
    if (kind == "varistor")
        m = defaultVaristor();
    else if (kind == "avalanche")
        m = defaultAvalanche();
    else if (kind == "resistor") {
        m.kind = ElementModel::Kind::Resistor;
        m.c = 0;
    } else {
        error = "unknown model " + kind;
        return false;
    }
    std::istringstream in(params);
    std::string pair;
    while (in >> pair) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) {
            error = "expected key=value: " + pair;
            return false;
        }
        const std::string key = pair.substr(0, eq);
        const std::string text = pair.substr(eq + 1);
        char *end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Rejects empty text, trailing characters, infinities, NaN and negatives.
        if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0) {
            error = "bad value for " + key;
            return false;
        }
        double *field = nullptr;
        // A key that does not belong to the kind leaves field null, so "r=" on a varistor is an
        // error.
        if (key == "c")
            field = &m.c;
        else if (m.kind == ElementModel::Kind::Varistor && key == "uref")
            field = &m.uRef;
        else if (m.kind == ElementModel::Kind::Varistor && key == "iref")
            field = &m.iRef;
        else if (m.kind == ElementModel::Kind::Varistor && key == "alpha")
            field = &m.alpha;
        else if (m.kind == ElementModel::Kind::Avalanche && key == "breakdown")
            field = &m.breakdown;
        else if (m.kind == ElementModel::Kind::Avalanche && key == "rdyn")
            field = &m.rDyn;
        else if (m.kind == ElementModel::Kind::Resistor && key == "r")
            field = &m.r;
        if (!field) {
            error = "unknown parameter " + key + " for " + kind;
            return false;
        }
        *field = v;
    }
    // breakdown and c may be 0; only these parameters must be strictly positive.
    if ((m.kind == ElementModel::Kind::Varistor && (m.uRef <= 0 || m.alpha <= 0)) ||
        (m.kind == ElementModel::Kind::Avalanche && m.rDyn <= 0) ||
        (m.kind == ElementModel::Kind::Resistor && m.r <= 0)) {
        error = "parameter must be positive";
        return false;
    }
    m.prepare();
    // The caller's model is replaced only on success, so a failed command leaves it untouched.
    model = m;
    return true;
}

} // namespace sim
