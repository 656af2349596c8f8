// Time-stamped events for tests and benchmarks: commands received, answers sent, triggers and
// records. Taken (and cleared) by the control command "events".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim
{

int64_t monotonicNs();

class EventLog
{
public:
    void add(int64_t tNs, const char *kind, std::string text);
    // JSON array of the events since the last call, on one line.
    std::string takeJson();

private:
    struct Event {
        int64_t tNs;
        const char *kind;
        std::string text;
    };
    static constexpr size_t kMaxEvents = 200000;
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Text as a JSON string literal; bytes above 0x7F are taken as Windows-1252/Latin-1 code points.
std::string jsonString(const std::string &text);

} // namespace sim
