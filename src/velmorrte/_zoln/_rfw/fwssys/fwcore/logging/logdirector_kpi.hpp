#pragma once
// The start-up KPI log book as the log manager uses it: record a time point, and the
// text form of the span between two recorded points. Each attaches the calling thread;
// without an interpreter or without a book they do nothing and answer none.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"

#include <optional>
#include <string>

namespace velmor {

[[nodiscard]] bool _HasStartupKpiBook();
// Records kpi_ in the book; a point recorded before keeps its time.
void _RecordKpi(_ELcKpiID kpi_);
// The time parts of the span between two recorded points as text; none when either
// is not recorded (nothing is reported then).
[[nodiscard]] std::optional<std::string> _KpiSpanText(_ELcKpiID later_, _ELcKpiID earlier_);
// The run time of the summary: from the first text fetch to the log manager's end, or
// from the start request when the texts were fetched before it (in an earlier run of
// the process), so that each run counts its own time.
[[nodiscard]] std::optional<std::string> _RunTimeText();

}  // namespace velmor
