#pragma once
// SIGTERM and SIGINT end the program through its own close command, so the test unit is
// brought into a safe state as when the operator closes the program.
#include <functional>

namespace app {

void RouteTerminationSignals(std::function<void()> closeCommand);

} // namespace app
