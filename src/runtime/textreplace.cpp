#include "runtime/textreplace.h"

#include <algorithm>
#include <optional>

namespace runtime
{

QString ReplaceFirstText(const QString &text, const QString &searched, const QString &replacement)
{
    if (searched.isEmpty()) return text;
    const qsizetype p = text.indexOf(searched, 0, Qt::CaseInsensitive);
    if (p < 0) return text;
    QString out = text;
    out.replace(p, searched.size(), replacement);
    return out;
}

namespace
{

// The text of a growing chain as a gap buffer: `left` ends at the search position, the rest
// starts at `rest[restFrom]`. A replacement and the step back before the next search cost the
// lengths of the searched text and the replacement, not the length of the text.
class ChainText
{
public:
    explicit ChainText(const QString &text) : rest_(text) {}

    qsizetype size() const { return left_.size() + rest_.size() - restFrom_; }
    qsizetype position() const { return left_.size(); }
    QStringView restView() const { return QStringView(rest_).mid(restFrom_); }
    const QString &left() const { return left_; }
    QString whole() const
    {
        QString w;
        w.reserve(size());
        w.append(left_).append(restView());
        return w;
    }

    // Moves the position to the next occurrence at or after it; false if there is none.
    bool findNext(const QString &searched)
    {
        const qsizetype q = restView().indexOf(searched, 0, Qt::CaseInsensitive);
        if (q < 0) return false;
        left_.append(restView().left(q));
        restFrom_ += q;
        return true;
    }

    // Replaces the occurrence at the position, then steps back `back` characters (fewer at
    // the start of the text).
    void replaceHere(qsizetype length, const QString &replacement, qsizetype back)
    {
        restFrom_ += length;
        prepend(replacement);
        const qsizetype b = std::min(back, left_.size());
        prepend(QStringView(left_).right(b));
        left_.chop(b);
    }

private:
    void prepend(QStringView part)
    {
        const qsizetype k = part.size();
        if (restFrom_ < k) {
            const qsizetype gap = std::max(k, rest_.size() - restFrom_) + 16;
            QString grown(gap, QChar());
            grown.append(restView());
            rest_ = std::move(grown);
            restFrom_ = gap;
        }
        restFrom_ -= k;
        std::copy(part.begin(), part.end(), rest_.data() + restFrom_);
    }

    QString left_;
    QString rest_;
    qsizetype restFrom_ = 0;
};

// A replacement longer than the searched text. Positions and texts below are those of the
// chain's steps: a step replaces the occurrence at p, and the next search starts at
// p - |searched| + 1 (the text before p held none).
//
// What proves a chain endless: the steps from an anchor step i to a later step j looked only
// at a window of the text at i, the "core": from the lowest search start `low` up to the end
// of the furthest occurrence, the part after it (`tail` characters) untouched. If the text at
// j holds that same core again, shifted right by d = p(j) - p(i) and still inside j's own
// window, the steps from j repeat those from i exactly, d further right, and leave the core
// once more inside a window that again holds it: the chain never ends. Anchors are taken at
// steps 1, 2, 4, 8, ... (Brent), so a chain that settles into such a repeat is found within
// about twice its start and period. Any other chain runs to its end, unless its text would
// outgrow MaxReplacedTextGrowth.
std::optional<QString> replaceGrowing(const QString &text, const QString &searched,
                                      const QString &replacement)
{
    const qsizetype m = searched.size();
    const qsizetype maxSize = text.size() + MaxReplacedTextGrowth;
    ChainText t(text);
    if (!t.findNext(searched)) return text;

    QString anchor; // the whole text at the anchor step
    qsizetype anchorP = 0, low = 0, tail = 0;
    qsizetype span = 1, steps = 0;
    auto setAnchor = [&] {
        anchor = t.whole();
        anchorP = t.position();
        low = anchorP;
        tail = anchor.size() - (anchorP + m);
        steps = 0;
    };
    setAnchor();
    for (;;) {
        if (t.size() + replacement.size() - m > maxSize) return std::nullopt;
        t.replaceHere(m, replacement, m - 1);
        low = std::min(low, t.position());
        if (!t.findNext(searched)) return t.whole();
        const qsizetype p = t.position();
        tail = std::min(tail, t.size() - (p + m));
        const qsizetype d = p - anchorP;
        const qsizetype coreSize = anchor.size() - tail - low;
        const qsizetype rel = anchorP - low;
        // The shifted core must end inside the window of step j.
        if (d >= 0 && low + d + coreSize <= t.size() - tail) {
            const QStringView core = QStringView(anchor).mid(low, coreSize);
            if (QStringView(t.left()).mid(low + d) == core.left(rel) &&
                t.restView().left(coreSize - rel) == core.mid(rel))
                return std::nullopt;
        }
        if (++steps == span) {
            setAnchor();
            span *= 2;
        }
    }
}

} // namespace

QString ReplaceAllText(const QString &text, const QString &searched, const QString &replacement)
{
    if (searched.isEmpty()) return text;
    QString once = text;
    once.replace(searched, replacement, Qt::CaseInsensitive);
    // An occurrence that the replacement brings back every time never runs out: the one-pass
    // result stands in for an endless search.
    if (replacement.contains(searched, Qt::CaseInsensitive)) return once;

    const qsizetype m = searched.size();
    const qsizetype growth = replacement.size() - m;
    if (growth > 0) return replaceGrowing(text, searched, replacement).value_or(once);

    // Search again from the start after each replacement. The part before the last hit held
    // no occurrence and is unchanged, so a new one can only begin within searched.size() - 1
    // characters before the inserted text: searching from there finds the same first hit.
    // A shorter replacement always ends (the text shrinks). One of equal length either ends or
    // comes back to a text it had (Brent's cycle test finds that with one saved copy); only
    // such a repeat is cut.
    // Equal lengths: a polynomial hash of the text, kept up to date per replacement, spares the
    // full comparison with the saved copy on all but a real repeat.
    constexpr quint64 Base = 1000003;
    auto power = [](qsizetype e) {
        quint64 r = 1, b = Base;
        for (; e; e >>= 1, b *= b)
            if (e & 1) r *= b;
        return r;
    };
    quint64 hash = 0;
    if (growth == 0)
        for (qsizetype i = text.size() - 1; i >= 0; --i)
            hash = hash * Base + text.at(i).unicode();
    QString t = text;
    QString mark = text;
    quint64 markHash = hash;
    qsizetype span = 1, steps = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = t.indexOf(searched, from, Qt::CaseInsensitive);
        if (p < 0) return t;
        if (growth == 0) {
            quint64 bp = power(p);
            for (qsizetype j = 0; j < m; ++j, bp *= Base)
                hash += (quint64(replacement.at(j).unicode()) - t.at(p + j).unicode()) * bp;
        }
        t.replace(p, m, replacement);
        from = std::max<qsizetype>(0, p - m + 1);
        if (growth == 0) {
            if (hash == markHash && t == mark) return once;
            if (++steps == span) {
                mark = t;
                markHash = hash;
                span *= 2;
                steps = 0;
            }
        }
    }
}

} // namespace runtime
