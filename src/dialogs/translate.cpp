#include "dialogs/translate.h"

#include <QHash>
#include <QMutex>
#include <atomic>
#include <memory>

namespace dialogs
{
namespace
{
// Swapped as a whole so that the acquisition thread can translate while the UI thread
// installs or replaces the lookup, without a lock.
std::atomic<std::shared_ptr<const SectionTranslatorFn>> gTranslator;

// Shown text -> where it came from. Written by every thread that translates.
QMutex gOriginsLock;
QHash<QString, NativeText> gOrigins;

void remember(const QString &shown, const QString &section, const QString &text)
{
    QMutexLocker lock(&gOriginsLock);
    auto it = gOrigins.find(shown);
    if (it == gOrigins.end())
        gOrigins.insert(shown, NativeText{section, text});
    else if (it->text != text || it->section != section)
        *it = NativeText{section, text};
}
} // namespace

void SetSectionTranslator(SectionTranslatorFn fn)
{
    std::shared_ptr<const SectionTranslatorFn> p;
    if (fn) p = std::make_shared<const SectionTranslatorFn>(std::move(fn));
    gTranslator.store(std::move(p), std::memory_order_release);
}

void SetTranslator(TranslatorFn fn)
{
    if (!fn) {
        SetSectionTranslator({});
        return;
    }
    SetSectionTranslator([fn = std::move(fn)](const QString &section, const QString &text) {
        return section.compare(GlobalSection, Qt::CaseInsensitive) == 0 ? fn(text) : text;
    });
}

bool HasTranslator()
{
    return gTranslator.load(std::memory_order_acquire) != nullptr;
}

QString TranslateIn(const QString &section, const QString &text)
{
    if (text.isEmpty()) return text;
    const std::shared_ptr<const SectionTranslatorFn> fn =
        gTranslator.load(std::memory_order_acquire);
    if (!fn) return text;
    QString shown = (*fn)(section, text);
    remember(shown, section, text);
    return shown;
}

QString Translate(const QString &text)
{
    return TranslateIn(GlobalSection, text);
}

bool NativeOf(const QString &shown, NativeText *out)
{
    QMutexLocker lock(&gOriginsLock);
    const auto it = gOrigins.constFind(shown);
    if (it == gOrigins.constEnd()) return false;
    if (out) *out = *it;
    return true;
}

} // namespace dialogs
