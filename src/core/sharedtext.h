#pragma once
// A text that one thread writes and any thread reads without a lock.
//
// Each distinct text is kept once, immutable, for the life of the object; the current one is
// published as a pointer (release) and read back with acquire. A reader therefore always sees a
// whole text, never one being changed, and copying it only bumps QString's atomic reference
// count: no allocation on the reading side, which suits the acquisition thread. The few texts a
// station has (the units of its range lists) make the kept set tiny.
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

namespace core
{

class SharedText
{
public:
    // Longer texts are cut; unit texts of the test parameters are at most this long.
    static constexpr qsizetype MaxLength = 255;

    SharedText();
    SharedText(const SharedText &) = delete;
    SharedText &operator=(const SharedText &) = delete;

    // Writer only (one thread per object).
    void set(const QString &text);

    // Any thread. The reference stays valid, unchanged, for the life of this object.
    const QString &ref() const { return *current_.load(std::memory_order_acquire); }
    QString get() const { return ref(); }

private:
    std::atomic<const QString *> current_;
    std::vector<std::unique_ptr<const QString>> kept_; // writer only
};

// A text field that follows a SharedText without copying: it points at one of the texts the
// SharedText keeps. Used where another thread writes the field while the UI reads it.
class TextRef
{
public:
    TextRef() : current_(&empty()) {}
    TextRef(const TextRef &) = delete;
    TextRef &operator=(const TextRef &) = delete;

    // `text` must outlive this field: a SharedText's ref() or a static text.
    void point(const QString &text) { current_.store(&text, std::memory_order_release); }
    void clear() { point(empty()); }
    const QString &ref() const { return *current_.load(std::memory_order_acquire); }
    QString get() const { return ref(); }

private:
    static const QString &empty();
    std::atomic<const QString *> current_;
};

} // namespace core
