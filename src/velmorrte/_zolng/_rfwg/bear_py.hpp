#pragma once
// The API ids, the call record and the request lookup over Python objects: what the
// executor calls on every request, on the caller's thread, attached to the
// interpreter. Nothing here takes a lock on a request's path.
#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/bear_decl.hpp"

namespace velmor {

// The member of _HAAA for id_; imports bear first when it has not loaded. Throws
// nanobind::python_error when that import fails.
[[nodiscard]] nanobind::handle _HAAAMemberOf(_HAAA id_);

// The id of an _HAAA member; throws nanobind::type_error for anything else.
[[nodiscard]] _HAAA _HAAAOf(nanobind::handle member_);

// A call record's parts as the dispatch reads them: _hpK, _hpA, _hpA2, _hpA3.
struct _HCAAParts {
    nanobind::object apiID;
    nanobind::object args;
    nanobind::object kwargs;
    nanobind::object xv;
};
[[nodiscard]] _HCAAParts _HCAARead(nanobind::handle record_);
// _HMC: the record drops everything it holds, the request included.
void _HCAAClear(nanobind::handle record_);

// A new call record _HCAA(apir_, apiID_, args_, kwargs_, _xv), holding the five
// objects as given.
[[nodiscard]] nanobind::object _NewHCAA(nanobind::handle apir_, nanobind::handle apiID_, nanobind::handle args_,
                                        nanobind::handle kwargs_, nanobind::handle xv_);

// _HCASD._HMGAA: the call record of the request apir_, or None when its name (hpN)
// matches no API id or its arguments do not fit the declaration (then one error has
// been logged through the registry's logging module). The request is read once and
// never changed. Throws nanobind::python_error with the host's error for a request
// without hpN, hpA or hpA2, an hpA that is not iterable, an hpA2 whose copy is no
// mapping, a failed table build, and a missing message text.
[[nodiscard]] nanobind::object _HMGAA(nanobind::handle apir_);
// The same over the declarations of table_ (tests bring a table of their own).
[[nodiscard]] nanobind::object _HMGAAOver(_HCASDTable& table_, nanobind::handle apir_);

// Throws the host's exception for a declaration text that did not parse: the one the
// host raises on the same text (AttributeError, IndexError).
[[noreturn]] void _ThrowHCASDFault(_EHCASDFault fault_);

// The module's classes: _HAAA, _HCAA, _KWAM and _HCASD.
void _BindHAAA(nanobind::module_& m_);
void _BindHCAA(nanobind::module_& m_);
void _BindKWAM(nanobind::module_& m_);
void _BindHCASD(nanobind::module_& m_);

}  // namespace velmor
