#pragma once
// The helper classes of a runnable, as Python classes: its execution plan and its
// executor table (nested in _AbsRunnable) and the executor of one hook. Each keeps its
// Python references in declared fields; the runnable builds them once on its
// constructing thread, the run loop reads them on the task's thread. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

struct _RunnableNestedClasses {
    nanobind::handle plan;      // _AbsRunnable._RunnableExecutionPlan
    nanobind::handle table;     // _AbsRunnable._RunnableExecutorTable
    nanobind::handle item;      // _AbsRunnable._ARBackLogItem
    nanobind::handle executor;  // _RunnableApiExecutor
};

// Creates the four classes on m_ (the two nested ones under their qualified names only).
[[nodiscard]] _RunnableNestedClasses _BindRunnableNested(nanobind::module_& m_);
// The executor an executor table (or None) holds for the tag member fid_; None without
// one. Reads the table's map directly, without the host's method call.
[[nodiscard]] nanobind::object _RunnableExecutorOf(nanobind::handle table_, nanobind::handle fid_);
// The classes created by _BindRunnableNested (kept for the process's life); imports
// absrunner first when needed.
[[nodiscard]] _RunnableNestedClasses _RunnableNested();

}  // namespace velmor
