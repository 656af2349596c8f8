#pragma once
// How long a hint (tool tip) stays shown: "Hintdauer" of the program INI.
namespace dialogs
{

// The platform's own duration is kept for 2500 ms (the value that means "leave it") and for
// values below 1; otherwise every widget's hint stays that many milliseconds.
inline constexpr int PlatformHintDuration = 2500;
void SetHintDuration(int ms);
int HintDuration(); // -1 while the platform's own applies

} // namespace dialogs
