#include "core/sharedtext.h"

#include <thread>

namespace core
{

void SharedText::set(const QString &text)
{
    const QString cut = text.size() > MaxLength ? text.left(MaxLength) : text;
    const int cur = current_.load(std::memory_order_relaxed);
    // Readers only read the current slot's text too: comparing it here is no race.
    if (slots_[size_t(cur)].text == cut) return;
    for (;;) {
        for (int k = 1; k < Slots; ++k) {
            Slot &s = slots_[size_t((cur + k) % Slots)];
            // Not current, so a reader that announces itself from now on sees another index
            // and leaves the text alone; one still counted here may be copying it.
            if (s.readers.load(std::memory_order_seq_cst) != 0) continue;
            s.text = cut; // the old text's data goes with its last copy
            s.used = true;
            current_.store(int(&s - slots_.data()), std::memory_order_seq_cst);
            return;
        }
        // Every other slot is being copied at this moment; copies take nanoseconds.
        std::this_thread::yield();
    }
}

int SharedText::keptTexts() const
{
    int n = 1; // the current one, also before the first set
    for (size_t i = 0; i < slots_.size(); ++i)
        if (int(i) != current_.load(std::memory_order_relaxed) && slots_[i].used) ++n;
    return n;
}

QString SharedText::get() const
{
    for (;;) {
        const int i = current_.load(std::memory_order_seq_cst);
        const Slot &s = slots_[size_t(i)];
        s.readers.fetch_add(1, std::memory_order_seq_cst);
        // Still current after announcing: the writer will not touch this slot until we leave.
        if (current_.load(std::memory_order_seq_cst) == i) {
            QString copy = s.text;
            s.readers.fetch_sub(1, std::memory_order_release);
            return copy;
        }
        s.readers.fetch_sub(1, std::memory_order_release);
    }
}

} // namespace core
