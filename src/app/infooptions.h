#pragma once
// "--help" and "--version": answered before any start-up work (no instance lock, no INI, no
// window, no display needed). Every other parameter is left to the start-up.
#include <optional>
#include <string>

namespace app
{

// The text for the first of the two options among the parameters, or nothing.
std::optional<std::string> InfoOptionText(int argc, const char *const *argv);

} // namespace app
