#pragma once
// One store or print-out at a time. Their questions and the busy window run event loops, in
// which a second click on "Speichern" or "Print", or the panel's F key, would start another
// store or print-out inside the running one (the series written twice, a running number
// skipped). While one runs, further requests are ignored. UI thread only.
namespace series
{

class OutputGuard
{
public:
    OutputGuard() : engaged_(!running_) { running_ = true; }
    ~OutputGuard()
    {
        if (engaged_) running_ = false;
    }
    OutputGuard(const OutputGuard &) = delete;
    OutputGuard &operator=(const OutputGuard &) = delete;

    // False when another store or print-out is running: do nothing.
    explicit operator bool() const { return engaged_; }
    static bool running() { return running_; }

private:
    static inline bool running_ = false;
    bool engaged_;
};

} // namespace series
