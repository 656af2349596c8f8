#pragma once
// The intensity shading of a DC trajectory: each point gets the rising or falling colour,
// darkened by how far the trace moved there, like the glow of an analogue scope trace.
#include "core/samples.h"

#include <QtGlobal>

namespace chart
{

// The grey for one point: c = 255 - r, r = step / maxStep * maximal rounded to the nearest
// integer (ties to even), replicated into the three colour bytes in 32-bit arithmetic. A
// maxStep that is zero, negative or not finite gives r = 0: a trace that does not move keeps
// its full colour.
qint32 ShadeGrey(double step, double maxStep, qint32 maximal);

// Writes s.Colors[0 .. n-1], n = s.RecordLength (limited to the arrays). Points up to the
// maximum point get `rising`, from the maximum point on `falling` (the maximum point itself
// falls), each ANDed with its grey. With MaxStep = 0 every point counts as rising and keeps
// the full colour; the record itself is not changed apart from its colours.
// Returns the number of points coloured.
int ShadeSample(core::TSample &s, qint32 rising, qint32 falling, qint32 maximal);
// The same colours written to colors[0 .. n-1] (room for `room`) instead of s.Colors.
int ShadeInto(const core::TSample &s, qint32 rising, qint32 falling, qint32 maximal,
              quint32 *colors, int room);

} // namespace chart
