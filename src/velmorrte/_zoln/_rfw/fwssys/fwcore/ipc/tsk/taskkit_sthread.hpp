#pragma once
// _StartupThread: the process-wide record of the start-up thread, the host thread that
// counts as task 1001, with the freeze flag of its injection. Creation, registration,
// re-binding and release are serialised under one class lock, so racing first callers
// share one singleton. Any attached thread may call; the lock is held for bookkeeping
// only, never while Python runs or a reference is dropped.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _StartupThread : public _PyFaced {
public:
    // Use _Construct or _GetInstance: the object starts empty.
    _StartupThread() noexcept = default;
    _StartupThread(const _StartupThread&) = delete;
    _StartupThread& operator=(const _StartupThread&) = delete;
    ~_StartupThread();

    // A new object bound to the calling thread under taskID_ (none: 1001) and registered
    // as the singleton; while one is registered, VFE_00317 and an empty object.
    [[nodiscard]] static std::shared_ptr<_StartupThread> _Construct(nanobind::handle taskID_);
    // The singleton, created on the calling thread when none is registered.
    [[nodiscard]] static std::shared_ptr<_StartupThread> _GetInstance();
    // Drops the registered singleton while the interpreter still runs (at its exit), so
    // the host objects it holds are released, not left behind. Needs an attached thread.
    static void _ReleaseAtExit();
    // Re-binds the singleton (created first when missing) to the calling thread and sets
    // or clears the freeze flag, as the update table says; refusals are reported.
    static void _DepInjection(_EDepInjCmd dinjCmd_, nanobind::handle bFreezeUpdate_);
    [[nodiscard]] static bool _isFrozen() noexcept;

    [[nodiscard]] nanobind::object hostThread() const VELMOR_EXCLUDES(mtx_);  // None when empty
    [[nodiscard]] nanobind::object dtaskUID() const VELMOR_EXCLUDES(mtx_);    // None when empty
    // The UID as an integer; nothing when empty or when it was given as no integer.
    [[nodiscard]] std::optional<long long> _dtaskUIDValue() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] nanobind::object hostThreadName() const;  // None when empty
    [[nodiscard]] nanobind::object hostThreadUID() const;   // None when empty
    // Whether the wrapped thread is of the class of the host's main thread.
    [[nodiscard]] bool isMainPyThread() const;
    // The wrapped thread's name; "" when empty.
    [[nodiscard]] nanobind::object ToString() const;
    // Empties the object; unregisters it when it is the singleton. The flag stays.
    void CleanUp();

private:
    // The update of one object; true when applied.
    [[nodiscard]] bool Update(_EDepInjCmd dinjCmd_, nanobind::handle bFreezeUpdate_) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] static std::shared_ptr<_StartupThread> GetOrCreate(nanobind::handle taskID_, bool bConstruct_);

    // Guards the two fields of every object and the class state below; innermost.
    static std::mutex mtx_;
    nanobind::object h_ VELMOR_GUARDED_BY(mtx_);
    nanobind::object tid_ VELMOR_GUARDED_BY(mtx_);
    static std::shared_ptr<_StartupThread> sgltn_ VELMOR_GUARDED_BY(mtx_);
    static bool bF_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
