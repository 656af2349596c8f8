#include "links/lineframer.h"

#include <algorithm>
#include <utility>

namespace links
{

qsizetype LineFramer::lineEnd(QByteArrayView buffer)
{
    const qsizetype crlf = buffer.indexOf(QByteArrayView("\r\n")) + 1;
    const qsizetype lfcr = buffer.indexOf(QByteArrayView("\n\r")) + 1;
    return std::max(crlf, lfcr);
}

void LineFramer::append(QByteArrayView data)
{
    buffer_.append(data);
}

void LineFramer::cut(QByteArray &text, qsizetype keep)
{
    if (text.size() <= keep) return;
    text.remove(0, text.size() - keep);
    if (!std::exchange(cutting_, true)) ++dropped_;
}

std::optional<QByteArray> LineFramer::takeLine()
{
    const qsizetype end = lineEnd(buffer_);
    if (end == 0) {
        // No pair lies inside the buffer, so cutting its front never splits a terminator. A CR
        // or LF at its end may be the first half of one: it is kept beside a whole line.
        const bool halfEnd = buffer_.endsWith('\r') || buffer_.endsWith('\n');
        cut(buffer_, MaxLineLength + (halfEnd ? 1 : 0));
        return std::nullopt;
    }
    QByteArray line = buffer_.left(end - 1);
    qsizetype taken = end;
    while (taken < buffer_.size() && (buffer_.at(taken) == '\r' || buffer_.at(taken) == '\n'))
        ++taken;
    buffer_.remove(0, taken);
    cut(line, MaxLineLength);
    cutting_ = false;
    return line;
}

int LineFramer::takeDroppedLines()
{
    return std::exchange(dropped_, 0);
}

void LineFramer::clear()
{
    buffer_.clear();
    cutting_ = false;
    dropped_ = 0;
}

} // namespace links
