#pragma once
// A text that one thread writes and any thread reads without a lock.
//
// The texts live in a fixed ring of slots, so an object holds at most `Slots` texts however
// many distinct ones it is given over months (a new element ID per element). The current slot
// is published as an index (release) and read back with acquire. A reader announces itself in
// the slot's count and reads the text only if that slot is still the current one; the writer
// reuses a slot only when it is not current and nobody reads it. A reader therefore always gets
// a whole text, never one being replaced or freed, and its copy only bumps QString's atomic
// reference count: no allocation on the reading side, which suits the acquisition thread.
#include <QString>
#include <array>
#include <atomic>

namespace core
{

class SharedText
{
public:
    // Longer texts are cut; unit texts of the test parameters are at most this long.
    static constexpr qsizetype MaxLength = 255;
    // The texts kept at most: the current one and the last few a slow reader may still copy.
    static constexpr int Slots = 8;

    SharedText() = default;
    SharedText(const SharedText &) = delete;
    SharedText &operator=(const SharedText &) = delete;

    // Writer only (one thread per object).
    void set(const QString &text);
    // Writer only: how many slots hold a text (at most Slots).
    int keptTexts() const;

    // Any thread: the current text, sharing its data (no allocation).
    QString get() const;

private:
    struct Slot {
        QString text; // written by the writer only while no one reads it
        mutable std::atomic<int> readers{0};
        bool used = false; // writer only: has held a text
    };
    std::array<Slot, Slots> slots_;
    std::atomic<int> current_{0};
};

// A text field that one thread rewrites while another reads it: a SharedText of its own, given
// the text it is to show (a SharedText's get() or a static text; the data is shared, not
// copied). Used where the acquisition thread writes the field while the UI reads it.
class TextRef
{
public:
    TextRef() = default;
    TextRef(const TextRef &) = delete;
    TextRef &operator=(const TextRef &) = delete;

    // Writer only. Setting the text it already holds changes nothing and costs no allocation.
    void point(const QString &text) { text_.set(text); }
    void clear() { text_.set(QString()); }
    QString get() const { return text_.get(); }

private:
    SharedText text_;
};

} // namespace core
