#pragma once
// The Python face of lcwarden: the guard class with its nested thread-state enumeration
// and monitor data, and the adapters that let the guard's C++ call the host's lifecycle
// manager, set-up runner, semaphore, thread and stop coordinator. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>
#include <optional>

namespace velmor {

// The host's objects as the guard's parties; null for none. A manager must be a
// _TILcManager, a start semaphore a threading.Semaphore (a subclass included).
[[nodiscard]] std::shared_ptr<_ILcWardenMgr> _LcWardenMgrOfPy(nanobind::handle lcDirectorTIF_);
[[nodiscard]] std::shared_ptr<_ILcWardenRunner> _LcWardenRunnerOfPy(nanobind::handle runner_);
[[nodiscard]] std::shared_ptr<_ILcWardenSem> _LcWardenSemOfPy(nanobind::handle sem_, bool bHostSemaphoreOnly_);
// Makes the guard thread as a threading.Thread whose target runs the C++ body.
[[nodiscard]] _LcWardenThreadMaker _LcWardenPyThreadMaker();
// Stop coordinators of the host's lcstopc module, when it defines one.
[[nodiscard]] _LcWardenGatesMaker _LcWardenPyGatesMaker();

// The guard obj_ carries, or null.
[[nodiscard]] std::shared_ptr<_LcWarden> _LcWardenOf(nanobind::handle obj_) noexcept;

// Arguments as the guard judges them, for every face that hands them on: a member of
// E's Python class, else none; None or a framework task, else refused; exactly a
// Boolean, else none.
template <class E>
[[nodiscard]] std::optional<E> _LcWardenMemberOf(nanobind::handle obj_) {
    long long v = 0;
    if (obj_.is_none() || !_PyEnumToValue(_PyEnumClass<E>::Get(), obj_.ptr(), false, v))
        return std::nullopt;
    return static_cast<E>(v);
}
[[nodiscard]] _LcWardenTaskArg _LcWardenTaskArgOfPy(nanobind::handle atask_);
[[nodiscard]] std::optional<bool> _LcWardenExactBool(nanobind::handle flag_);
// An integer of any size, clamped to 64 bits; none for anything else (a Boolean included).
[[nodiscard]] std::optional<long long> _LcWardenIntOf(nanobind::handle obj_);

void _BindLcWarden(nanobind::module_& m_);  // _LcWarden with _ELcWardenState and _LcMonData

}  // namespace velmor
