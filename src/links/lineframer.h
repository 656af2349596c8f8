#pragma once
// Cuts the characters of a serial line into lines, for the device and the panel link alike.
//
// A line ends at the later of the first CR LF and the first LF CR in the buffer; when both pairs
// are present the text before the later one is one line, even if it holds the earlier pair. The
// line and the first character of its terminator are taken, then every CR and LF at the start of
// what remains.
//
// A line is bounded: of a line longer than MaxLineLength only its last MaxLineLength characters
// are kept, the older ones are dropped as they arrive (counted once per line for a note). So
// garbage without line ends cannot grow memory, and an answer that follows it is still found at
// the end of its line.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace links
{

class LineFramer
{
public:
    static constexpr qsizetype MaxLineLength = 4096;

    void append(QByteArrayView data);

    // The next complete line without its terminator; nothing while none is complete.
    std::optional<QByteArray> takeLine();

    // Lines cut for their length since the last call.
    int takeDroppedLines();

    qsizetype pendingSize() const { return buffer_.size(); }
    void clear();

    // 1-based position of the line end by the rule above, 0 while there is none.
    static qsizetype lineEnd(QByteArrayView buffer);

private:
    void cut(QByteArray &text, qsizetype keep);

    QByteArray buffer_;
    bool cutting_ = false; // the unfinished line has already lost characters
    int dropped_ = 0;
};

} // namespace links
