#pragma once
// The notes a stored series gets beside its five files, from the same copy of the curve: the
// reference verdict (`<stem>_ref.ini`, while a reference is set), the element figures
// (`<stem>_kennwerte.ini`, always) and the capacitance note (`<stem>_comp.ini`, with
// compensation on or any point compensated).
namespace chart
{
class CurveChart;
}

namespace series
{

class SeriesStorage;

void AddSeriesNotes(SeriesStorage &storage, chart::CurveChart &chart);

} // namespace series
