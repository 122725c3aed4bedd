#pragma once
// What the child-process connection and its target reach of their neighbours and of
// the host: the classes they test and build, the token manager's static operations,
// and texts filled by the host's formatting. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <string>

namespace velmor {

[[nodiscard]] nanobind::handle _XProcBrokerClass();         // ifxprocs._IXProcBroker
[[nodiscard]] nanobind::handle _XProcConnClass();           // ifxprocs._IXProcConn
[[nodiscard]] nanobind::handle _SvcProcDirectorIfClass();   // ifxprocs._ISvcProcDirector
[[nodiscard]] nanobind::handle _PxsTokenMgrClass();         // pxstdirector._FwPxsTokenMgr
[[nodiscard]] nanobind::handle _PxsDataExchangeClass();     // pxsdataswap._PxsDataExchange
[[nodiscard]] nanobind::handle _XProcessTargetClass();      // xprocesslink._XProcessTarget

// Whether obj_ is a host integer (a Boolean counts as one).
[[nodiscard]] inline bool _XPIsInt(nanobind::handle obj_) { return PyLong_Check(obj_.ptr()) != 0; }

// The set-up of the module xprocesslink, in its load order.
void _BindXProcessLinkNames(nanobind::module_& m_);  // _PyProcess, _PySysExit, SIGTERM, _PxsTDirector, ...
void _BindXProcessTarget(nanobind::module_& m_);     // _XProcessTarget
void _BindXProcessLink(nanobind::module_& m_);       // _XProcessLink

}  // namespace velmor
