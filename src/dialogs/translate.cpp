#include "dialogs/translate.h"

#include <QHash>
#include <memory>
#include <mutex>

namespace dialogs
{
namespace
{
// Swapped as a whole so that the acquisition thread can translate while the UI thread
// installs or replaces the lookup; the lock is held only to copy the pointer. (libstdc++'s
// atomic<shared_ptr> hides its lock from ThreadSanitizer, which then reports a race;
// std::mutex, unlike Qt's, is seen by it.)
std::mutex gTranslatorLock;
std::shared_ptr<const SectionTranslatorFn> gTranslator;

std::shared_ptr<const SectionTranslatorFn> currentTranslator()
{
    std::unique_lock lock(gTranslatorLock);
    return gTranslator;
}

// Shown text -> where it came from. Written by every thread that translates.
std::mutex gOriginsLock;
QHash<QString, NativeText> gOrigins;

void remember(const QString &shown, const QString &section, const QString &text)
{
    std::lock_guard lock(gOriginsLock);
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
    std::unique_lock lock(gTranslatorLock);
    gTranslator.swap(p); // the old lookup is released outside the lock
    lock.unlock();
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
    return currentTranslator() != nullptr;
}

QString TranslateIn(const QString &section, const QString &text)
{
    if (text.isEmpty()) return text;
    const std::shared_ptr<const SectionTranslatorFn> fn = currentTranslator();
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
    std::lock_guard lock(gOriginsLock);
    const auto it = gOrigins.constFind(shown);
    if (it == gOrigins.constEnd()) return false;
    if (out) *out = *it;
    return true;
}

} // namespace dialogs
