/*
 * Keeps the decimal and list separators as atomic UTF-16 units, so any thread can read them while
 * the settings dialog changes them. Also hands out the single BoolWords object.
 */
#include "runtime/formats.h"

#include <atomic>

namespace runtime {
namespace {
std::atomic<char16_t> gDecimal{u','};
std::atomic<char16_t> gList{u';'};
} // namespace

QChar DecimalSeparator() { return QChar(gDecimal.load(std::memory_order_acquire)); }
void SetDecimalSeparator(QChar c) { gDecimal.store(c.unicode(), std::memory_order_release); }
QChar ListSeparator() { return QChar(gList.load(std::memory_order_acquire)); }
void SetListSeparator(QChar c) { gList.store(c.unicode(), std::memory_order_release); }

BoolWords &boolWords()
{
    // Created on first use; its fields are plain, not atomic.
    static BoolWords words;
    return words;
}

} // namespace runtime
