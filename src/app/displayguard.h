#pragma once
// Qt ends a program whose display cannot be reached with a fatal message and abort() (a core
// dump for the operator). While the application object is being made, this guard turns that
// end into one clear line on stderr and exit status 1. The platform's own warnings of that
// moment are held back and passed on only when the display was reached after all.
#include <string>

namespace app
{

class DisplayGuard
{
public:
    explicit DisplayGuard(std::string line);
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;
};

} // namespace app
