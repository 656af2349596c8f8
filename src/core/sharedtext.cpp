#include "core/sharedtext.h"

namespace core
{

SharedText::SharedText()
{
    kept_.push_back(std::make_unique<const QString>());
    current_.store(kept_.back().get(), std::memory_order_release);
}

void SharedText::set(const QString &text)
{
    const QString cut = text.left(MaxLength);
    if (*current_.load(std::memory_order_relaxed) == cut) return;
    for (const auto &k : kept_) {
        if (*k == cut) {
            current_.store(k.get(), std::memory_order_release);
            return;
        }
    }
    kept_.push_back(std::make_unique<const QString>(cut));
    current_.store(kept_.back().get(), std::memory_order_release);
}

const QString &TextRef::empty()
{
    static const QString e;
    return e;
}

} // namespace core
