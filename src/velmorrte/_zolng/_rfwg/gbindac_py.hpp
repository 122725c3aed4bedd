#pragma once
// The task error, task exception and process-target exception classes of the API
// (module gbindac): thin read-only wrappers that forward every query to the runtime
// object they hold. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindXTaskObjects(nanobind::module_& m_);   // _XTaskError, _XTskXcp
void _BindPTExceptions(nanobind::module_& m_);   // _PTException, _PTWrappedException

}  // namespace velmor
