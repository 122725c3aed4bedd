#pragma once
// The API executor (_HMAIF), its holder (_HCAAFH) with the dependency-injection entry,
// and the dispatch of a checked request to its implementation. A request runs on the
// caller's thread, attached to the interpreter, and takes no lock of its own: the
// registry stages and the declaration table are filled once and read afterwards.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zolng/_rfwg/bear_ids.hpp"
#include "velmorrte/_zolng/_rfwg/bear_py.hpp"

namespace velmor {

// One request: the result of the API call, or None when the name matches no API id,
// when the arguments were refused (logged by the check) or when the call failed with
// an exception of the host's Exception family (logged once as UE_00273). The API's
// task exception and exceptions outside that family (KeyboardInterrupt, SystemExit)
// leave as nanobind::python_error, as do a malformed request's errors. Fills the
// registry's first stage itself when the finalize injection has not run yet, so that
// a refusal can always be reported. The framework's start and join run with Ctrl-C held
// (held_interrupt.hpp), the imports of a first call included.
[[nodiscard]] nanobind::object _HMAIF(nanobind::handle apir_);

// _HCAAFH._HMAI: the executor as the module function, published first when needed.
[[nodiscard]] nanobind::object _HCAAFHExecutor();

// _HCAAFH._DepInjection: with eFinalize fills the registry's first stage, publishes the
// executor and builds the declaration table, then answers true; any other command does
// nothing and answers false. A failing step throws nanobind::python_error.
[[nodiscard]] bool _HCAAFHDepInjection(_EDepInjCmd dinjCmd_);

// The dispatch of one checked call: calls the implementation the id's row names and
// sets result_ as the row's rule says. result_ keeps what was set before a later step
// threw (the first of a join's pair, a new payload).
void _ApiDispatch(_HAAA id_, const _HCAAParts& parts_, nanobind::object& result_);

// The holder class and the executor as module function.
void _BindHCAAFH(nanobind::module_& m_);

}  // namespace velmor
