#pragma once
// What a join does with an exception that ended its wait for the joined task's end,
// alike for a framework task and a framework thread. Joining thread, attached.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>

namespace velmor {

// Sorts the exception e_ that ended the wait of a join of the task taskName_: a keyboard
// interrupt is booked for the framework, the framework's own exceptions are dropped,
// and any other one is returned, to be reported with _ReportJoinXcp once the join's
// final steps ran.
[[nodiscard]] std::optional<nanobind::object> _SortJoinXcp(nanobind::python_error& e_, const std::string& taskName_);
// Reports an exception that _SortJoinXcp returned as an unhandled one of the join.
void _ReportJoinXcp(nanobind::handle xcp_);

}  // namespace velmor
