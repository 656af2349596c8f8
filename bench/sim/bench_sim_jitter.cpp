// Pulse-schedule jitter: how late the simulator raises the trigger after the scheduled pulse
// start, and how late the library's caller sees data-ready after the record's end, over 10 s.
#include "simharness.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Values of "t_ns" and "text" of the events of one kind in the simulator's JSON array.
std::vector<std::pair<int64_t, std::string>> eventsOf(const std::string &json, const char *kind)
{
    // The JSON is scanned as text: an object starts at {"t_ns": and ends at the next '}'.
    // substr(8) skips those 8 characters, so stoll reads the time; the text is taken from after
    // "text":" up to the object's last character, leaving out the closing quote.
    std::vector<std::pair<int64_t, std::string>> out;
    const std::string tag = std::string("\"kind\":\"") + kind + "\"";
    size_t pos = 0;
    while ((pos = json.find("{\"t_ns\":", pos)) != std::string::npos) {
        const size_t end = json.find('}', pos);
        const std::string obj = json.substr(pos, end - pos);
        // The search continues after this object, so each object is looked at once.
        pos = end;
        if (obj.find(tag) == std::string::npos) continue;
        const int64_t t = std::stoll(obj.substr(8));
        const size_t tx = obj.find("\"text\":\"");
        out.emplace_back(t, obj.substr(tx + 8, obj.size() - tx - 9));
    }
    return out;
}

void report(const char *what, std::vector<int64_t> v)
{
    if (v.empty()) {
        std::printf("  %-44s no samples\n", what);
        return;
    }
    // With the values sorted, the median is index n/2 and p99 is index n·99/100; for n = 1000 that
    // is 990.
    std::sort(v.begin(), v.end());
    std::printf("  %-44s n=%zu median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, v.size(),
                double(v[v.size() / 2]) / 1e6, double(v[v.size() * 99 / 100]) / 1e6,
                double(v.back()) / 1e6);
}

} // namespace

int main()
{
    simbench::Sim s;
    simbench::Lib lib;
    if (!s.start(VRT_BIN_DIR) || !lib.load(VRT_BIN_DIR)) {
        std::printf("simulator or library not available\n");
        return 0;
    }
    const double frequency = 312500;
    // 3438 samples at 312 500 Hz last 11.0 ms.
    const uint64_t length = 3438; // 11 ms, the program's DC default
    s.control("slew 0");
    for (const char *c : {"VR3", "IR6", "RR0", "BR1", "S700", "O"})
        s.ask(c);
    const uint32_t h = lib.open(s.dir(), frequency, length);
    s.control("events");
    std::vector<uint16_t> u(length), i(length);
    std::vector<int64_t> seen;
    const int64_t t0 = simbench::nowNs();
    while (simbench::nowNs() - t0 < 10'000'000'000) {
        lib.ScpStart(h);
        // Polling with 100 µs sleeps means the seen time includes up to one pause of polling delay
        // on top of the library's own.
        while (!lib.ScpIsDataReady(h)) {
            timespec pause{0, 100'000}; // the acquisition thread's 100 us pause
            nanosleep(&pause, nullptr);
        }
        // The time is stamped as soon as ready is seen, before the data is read, so the read's
        // cost is not counted.
        seen.push_back(simbench::nowNs());
        lib.ScpGetDataRaw2Ch(h, u.data(), i.data(), 0, length);
    }
    lib.ScpStop(h);
    const std::string json = s.control("events");
    const auto triggers = eventsOf(json, "trigger");
    const auto records = eventsOf(json, "record");

    std::vector<int64_t> triggerLate, readyLate, seenLate;
    // 3438 / 312500 · 1e9 = 11 001 600 ns, which is added to the scheduled start to get the
    // record's end.
    const int64_t duration = int64_t(double(length) / frequency * 1e9);
    for (size_t k = 0; k < triggers.size(); ++k) {
        // The trigger event's text holds its scheduled start in ns.
        const int64_t scheduled = std::stoll(triggers[k].second);
        triggerLate.push_back(triggers[k].first - scheduled);
        // The k-th trigger is paired with the k-th record and the k-th seen ready. The bounds
        // checks only stop reads past a shorter list.
        if (k < records.size()) readyLate.push_back(records[k].first - (scheduled + duration));
        if (k < seen.size()) seenLate.push_back(seen[k] - (scheduled + duration));
    }
    std::printf("Pulse schedule over 10 s, DC \"1 aus 1\", %llu-sample records at %.0f Hz\n",
                static_cast<unsigned long long>(length), frequency);
    report("trigger raised after scheduled pulse start:", triggerLate);
    report("data-ready raised after the record's end:", readyLate);
    report("data-ready seen by a 100 us polling caller:", seenLate);
    return 0;
}
