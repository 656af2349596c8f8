#include "dialogs/translate.h"

#include <atomic>
#include <memory>

namespace dialogs
{
namespace
{
// Swapped as a whole so that the acquisition thread can translate while the UI thread
// installs or replaces the lookup, without a lock.
std::atomic<std::shared_ptr<const TranslatorFn>> gTranslator;
} // namespace

void SetTranslator(TranslatorFn fn)
{
    std::shared_ptr<const TranslatorFn> p;
    if (fn) p = std::make_shared<const TranslatorFn>(std::move(fn));
    gTranslator.store(std::move(p), std::memory_order_release);
}

bool HasTranslator()
{
    return gTranslator.load(std::memory_order_acquire) != nullptr;
}

QString Translate(const QString &text)
{
    if (text.isEmpty()) return text;
    const std::shared_ptr<const TranslatorFn> fn = gTranslator.load(std::memory_order_acquire);
    if (!fn) return text;
    return (*fn)(text);
}

} // namespace dialogs
