/*
 * Provides the monotonic nanosecond clock, the mutex-guarded EventLog whose add appends and whose
 * takeJson hands out and clears everything collected, and the JSON string escaping both use.
 * Events are stored with their timestamps and formatted only when taken.
 */
#include "eventlog.h"

#include <cstdio>
#include <ctime>

namespace sim
{

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void EventLog::add(int64_t tNs, const char *kind, std::string text)
{
    std::lock_guard lock(m_mutex);
    // A log nobody reads must not grow without bound: keep the newest events.
    if (m_events.size() >= kMaxEvents)
        m_events.erase(m_events.begin(), m_events.begin() + kMaxEvents / 2);
    m_events.push_back({tNs, kind, std::move(text)});
}

std::string EventLog::takeJson()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_mutex);
        // Swapping under the lock leaves the log empty, and the formatting then runs without
        // holding the mutex, so add is not blocked by it.
        events.swap(m_events);
    }
    std::string out = "[";
    for (size_t i = 0; i < events.size(); ++i) {
        if (i) out += ',';
        out += "{\"t_ns\":" + std::to_string(events[i].tNs) + ",\"kind\":\"" + events[i].kind +
               "\",\"text\":" + jsonString(events[i].text) + "}";
    }
    out += "]";
    return out;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(ch));
            out += buf;
        } else {
            out += char(ch);
        }
    }
    out += '"';
    return out;
}

} // namespace sim
