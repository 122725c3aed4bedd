#pragma once
// The Python face of taskkit for C++ modules: its enumerations cross as members of their
// Python classes, and the operations of the thread kit over host thread objects
// (threading.Thread), which C++ callers holding such objects use. Everything here needs
// an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_ids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <optional>
#include <string>

VELMOR_PY_ENUM_CASTER(velmor::_ETaskType)
VELMOR_PY_ENUM_CASTER(velmor::_ETaskXPhaseID)
VELMOR_PY_ENUM_CASTER(velmor::_ETaskApiContextID)
VELMOR_PY_ENUM_CASTER(velmor::_EProcessingFeasibilityID)
VELMOR_PY_ENUM_CASTER(velmor::_EFwApiBookmarkID)
VELMOR_PY_ENUM_CASTER(velmor::_EFwsID)
VELMOR_PY_ENUM_CASTER(velmor::_ERblType)
VELMOR_PY_ENUM_CASTER(velmor::_EUTaskApiID)
VELMOR_PY_ENUM_CASTER(velmor::_EUTaskApiFuncTag)
VELMOR_PY_ENUM_CASTER(velmor::_ETaskSelfCheckResultID)
VELMOR_PY_ENUM_CASTER(velmor::_ERunProgressID)
VELMOR_PY_ENUM_CASTER(velmor::_ERblExecStepID)
VELMOR_PY_ENUM_CASTER(velmor::_ERblApiID)
VELMOR_PY_ENUM_CASTER(velmor::_ERblApiFuncTag)

namespace velmor {

inline constexpr const char* kTaskKitModule = modpath::taskkit;

// ---- Application task phases.

// The name of an application task's phase method, as the text database gives it.
[[nodiscard]] std::string _UTaskApiFunctionName(_EUTaskApiID id_);
// The same as a host string, made once while the text database has it.
[[nodiscard]] nanobind::str _UTaskApiFunctionNamePy(_EUTaskApiID id_);
// The phase method id_ of the application's task object, looked up anew at each call
// (its name is made once);
// raises the host's attribute error when the object has none.
[[nodiscard]] nanobind::object _XTaskPhaseOf(nanobind::handle xtInst_, _EUTaskApiID id_);

// ---- Host threads.


[[nodiscard]] nanobind::object _PyCurThread();   // threading.current_thread()
[[nodiscard]] nanobind::object _PyMainThread();  // threading.main_thread()
// Whether the calling thread, attached, is the host's main thread, the one that runs the
// signal handlers. Its identifier is asked once; a forked child asks again, since there the
// thread that forked is the main one.
[[nodiscard]] bool _PyOnMainThread();
// Whether obj_ is a host thread object (an instance of threading.Thread).
[[nodiscard]] bool _PyIsHostThread(nanobind::handle obj_);
// The thread UID: the object's identity (the host's id()), None for None.
[[nodiscard]] nanobind::object _PyThreadUID(nanobind::handle hthrd_);
// The calling thread's UID, from any thread: this one attaches for the ask itself. None
// on a thread that never ran Python (it hosts no task, and asking would register a
// stand-in thread object for it), without an interpreter, or when the host fails.
[[nodiscard]] std::optional<long long> _CurThreadUIDOrNone() noexcept;
[[nodiscard]] bool _PyIsCurThread(nanobind::handle hthrd_);      // false for what is no thread
[[nodiscard]] bool _PyIsStartupThread(nanobind::handle hthrd_);  // creates the start-up thread when missing
[[nodiscard]] bool _PyIsMainThread(nanobind::handle hthrd_);     // of the main thread's class
// Marks a new host thread as the framework's own and returns it: the interpreter's exit
// tells the application's threads from the framework's by the mark.
nanobind::object _PyMarkFwHostThread(nanobind::object hthrd_);
[[nodiscard]] bool _PyIsFwHostThread(nanobind::handle thrd_);
// thrd_.join(timeout=timeoutSEC_); the host's errors pass through.
void _PyJoinThread(nanobind::handle thrd_, nanobind::handle timeoutSEC_);
// Starts a host thread that is not alive; false, doing nothing, for anything else. With
// bNPRD_ false the caller then sleeps the pre-run delay.
[[nodiscard]] bool _PyStartHThread(nanobind::handle hthrd_, bool bNPRD_ = true);
// A non-empty string of printable characters without white space.
[[nodiscard]] bool _PyIsValidAliasName(nanobind::handle aliasName_);
// The API's CompoundTUID of an id and its index.
[[nodiscard]] nanobind::object _PyCompoundTUID(const _CompoundTUID& tuid_);
[[nodiscard]] nanobind::object _PyCompoundTUID(nanobind::handle id_, nanobind::handle index_);

// ---- Rights masks: the static operations of _ETaskRightFlag.

// A value of _ETaskRightFlag (else bad use) without bits that no right names.
[[nodiscard]] bool _PyIsValidTaskRightMask(nanobind::handle trMask_);
// Valid, with eCoreTask and without eAppTask; the app-task one the other way round.
[[nodiscard]] bool _PyIsValidCoreTaskRightMask(nanobind::handle trMask_);
[[nodiscard]] bool _PyIsValidAppTaskRightMask(nanobind::handle trMask_);
// Whether a mask (an integer value) carries eXTaskTask.
[[nodiscard]] bool _PyHasXTaskTaskRight(nanobind::handle trMask_);
// The member flag_, a mask holding that right alone.
[[nodiscard]] nanobind::object _PyTaskRightMask(_ETaskRightFlag flag_);
// A valid mask with eXTaskTask added; None after VFE_00315 for one not valid.
[[nodiscard]] nanobind::object _PyAddXTaskTaskRight(nanobind::handle trMask_);

// The set-up of the module taskkit, in its load order.
void _BindTaskKitNames(nanobind::module_& m_);    // the host's and the neighbours' names
void _BindTaskEnums(nanobind::module_& m_);       // _ETaskType .. _EFwApiBookmarkID
void _BindTaskIDDefines(nanobind::module_& m_);
void _BindStartupThread(nanobind::module_& m_);
void _BindAutoEnclosedThreadsBag(nanobind::module_& m_);
void _BindTaskKit(nanobind::module_& m_);
void _BindServiceEnums(nanobind::module_& m_);    // _EFwsID, _ERblType
// _EUTaskApiID, _EUTaskApiFuncTag, _ETaskSelfCheckResultID, _ERunProgressID,
// _ERblExecStepID, _ERblApiID, _ERblApiFuncTag
void _BindTaskCallbackEnums(nanobind::module_& m_);
// _UTaskApiGuide, _ARblApiGuide: _BindApiGuides in taskkit_guides.hpp

}  // namespace velmor
