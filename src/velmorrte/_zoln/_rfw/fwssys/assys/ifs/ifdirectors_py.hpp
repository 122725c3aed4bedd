#pragma once
// The Python faces of the interfaces between the framework's directors: the API
// connector, the child-process parties, the dispatch agent, the lifecycle manager as
// the guard sees it and the framework main. Every operation answers None until an
// implementer overrides it. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindIfFwApiDir(nanobind::module_& m_);     // _IFwApiDir
void _BindIfXProcs(nanobind::module_& m_);       // _IXProcBroker, _IXProcConn, _ISvcProcDirector
void _BindIfRouteBroker(nanobind::module_& m_);  // _IDispAgent
void _BindTifLcDirector(nanobind::module_& m_);  // _TILcManager
void _BindIfFwHub(nanobind::module_& m_);        // _IFwHub

}  // namespace velmor
