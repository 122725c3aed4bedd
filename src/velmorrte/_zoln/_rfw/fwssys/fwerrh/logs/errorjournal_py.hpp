#pragma once
// The Python face of errorjournal for C++ modules: the entry classes and the
// conversion of a construction's arguments. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kErrorJournalModule = modpath::errorjournal;

// The class _ErrorJournal; imports errorjournal first when it is not loaded yet.
[[nodiscard]] nanobind::handle _ErrorJournalClass();

// The arguments of _ErrorJournal(...) as the host gave them.
[[nodiscard]] _ErrorJournalArgs _ErrorJournalArgsOf(nanobind::handle errLogType_, nanobind::handle errCode_,
                                                    nanobind::handle taskName_, nanobind::handle taskID_,
                                                    nanobind::handle shortMsg_, nanobind::handle longMsg_,
                                                    nanobind::handle cloneby_, nanobind::handle doSkipSetup_,
                                                    nanobind::handle xrn_);

// The set-up of the module errorjournal, in its load order.
void _BindErrorJournal(nanobind::module_& m_);  // _ErrorJournal
void _BindFatalLog(nanobind::module_& m_);      // _FatalLog

}  // namespace velmor
