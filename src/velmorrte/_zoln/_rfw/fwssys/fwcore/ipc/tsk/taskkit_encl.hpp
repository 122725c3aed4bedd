#pragma once
// _AutoEnclosedThreadsBag: the process-wide record of the host threads being enclosed
// automatically right now, so that enclosing never re-enters on the same thread. Inactive
// (records nothing, answers false) until an injection other than a de-injection. Any
// attached thread may call. Its lock is the innermost of the system: nothing is called
// and no reference is dropped while it is held. Membership is object identity.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/support/annotations.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace velmor {

class _AutoEnclosedThreadsBag {
public:
    _AutoEnclosedThreadsBag() = delete;

    // Whether the thread (null or None: the calling thread) is being enclosed.
    [[nodiscard]] static bool _IsProcessingCurPyThread(nanobind::handle curPyThrd_ = nanobind::handle());
    static void _AddPyThread(nanobind::handle pythrd_);
    static void _RemovePyThread(nanobind::handle pythrd_);
    // Forgets every thread; a de-injection makes the bag inactive, any other command active.
    static void _DepInjection(_EDepInjCmd dinjCmd_);

private:
    static std::mutex mtx_;  // guards the members below; innermost, bookkeeping only
    static bool bActive_ VELMOR_GUARDED_BY(mtx_);
    // The threads, each a strong reference owned here (raw, so that the process's end
    // never drops one into a finalized interpreter); none while nothing is recorded.
    static std::optional<std::vector<PyObject*>> bag_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
