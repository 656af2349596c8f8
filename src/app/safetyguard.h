#pragma once
// What keeps the high voltage from staying on when the program ends other than through its
// shutdown sequence:
// - the guard process (links::GuardLink), started here and told of every opening and closing
//   of the device port; it stops the unit after a kill or a crash;
// - the exit stop: a process ending through exit() without the shutdown (Qt's xcb platform does
//   so when the display connection breaks) sends the stop commands itself first.
namespace links
{
class DeviceLink;
class GuardLink;
} // namespace links

namespace app
{

class TFoVRT900;

// Starts the guard, before the windows exist (it needs none, and the start-up's timers are not
// held up by its start). False when it could not be started.
bool StartSafetyGuard(links::GuardLink &guard);
// Ties a running guard to the device port; a guard that could not be started is reported here
// once (message window and log) and the program runs on without it. A guard that ends while the
// program runs is noticed at once, said (message window, which keeps it, and log) and replaced
// by a new one holding the open port.
void WireSafetyGuard(links::GuardLink &guard, links::DeviceLink &dev);

// From here to DisarmExitStop, an exit() before main's shutdown has started sends the stop
// commands on the device link, then tells the guard goodbye if they were all written.
void ArmExitStop(TFoVRT900 *main, links::DeviceLink *dev, links::GuardLink *guard);
void DisarmExitStop();

} // namespace app
