#pragma once
// The Python face of the lifecycle delegate client. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"

#include <memory>

#include <optional>

namespace velmor {

inline constexpr const char* kLcDelegateClientModule = modpath::lcdelegateclient;

void _BindLcDelegateClient(nanobind::module_& m_);  // _LcDelegateClient

enum class _EExecutionCmdID : int;
class _ILcDelegate;
class _ProxyInfo;
class _LcDelegateClient;
// The lifecycle delegate lcPxy_ stands for: the object itself when it is an
// _ILcDelegate of the host, through an adapter that C++ callers reach it by; null for
// anything else.
[[nodiscard]] std::shared_ptr<_ILcDelegate> _LcDelegateOfPy(nanobind::handle lcPxy_);

// The host object behind a delegate; None for null or a delegate of C++ only.
[[nodiscard]] nanobind::object _LcDelegatePyObject(const std::shared_ptr<_ILcDelegate>& lcPxy_);

// The delegate information info_ (a _ProxyInfo of the host) gives, as C++ callers see
// it: its release releases info_ too. Null for None; an info without a current task
// is released at once and gives null.
[[nodiscard]] std::shared_ptr<_ProxyInfo> _ProxyInfoOfPy(nanobind::handle info_);

// The Boolean lifecycle queries of a client, by their methods' names.
enum class _ELcClientQuery : unsigned char {
    eIsLcOperable, eIsLcCoreOperable, eIsLcDelegateModeNormal, eIsLcDelegateModeShutdown, eIsLcMonShutdownEnabled,
    eIsMainXTaskStarted, eIsMainXTaskStopped, eIsMainXTaskFailed, eIsTaskDirectorAvailable, eIsTaskDirectorFailed,
    eHasLcAnyFailureState
};
// The truth of client self_'s Boolean lifecycle query query_ (_PcIsLcCoreOperable for
// eIsLcCoreOperable, and so on), as its method answers it: the method's body runs on
// client_, the client self_ carries, while the class of self_ keeps it, else the method
// is called.
[[nodiscard]] bool _PyLcClientAsks(nanobind::handle self_, const _LcDelegateClient& client_, _ELcClientQuery query_);

// The face's lifecycle-mode check (_HMPKMU) of client self_: its delegate and monitoring
// read through the face, a changed mode handed to the face's _HMPKME. C++ callers run it
// directly while the class of self_ keeps it.
[[nodiscard]] nanobind::object _PyLcModeUpdate(nanobind::handle self_);
// The same as the command the answer converts to, for the C++ callers.
[[nodiscard]] _EExecutionCmdID _PyLcModeUpdateCmd(nanobind::handle self_);
// The same for a caller that holds the client carried by self_ already.
// bKeepsMonitoring_: whether the class of self_ keeps _PcIsMonitoringLcModeChange, as the
// caller judged it (none: asked of the class here).
[[nodiscard]] _EExecutionCmdID _PyLcModeUpdateCmd(nanobind::handle self_, _LcDelegateClient& client_,
                                                  std::optional<bool> bKeepsMonitoring_ = std::nullopt);

}  // namespace velmor
