#pragma once
// The thread and task ids of the task support that code below it needs: the calling
// thread's runtime id and the invalid task id. The task support completes the class.
// Plain C++: any thread, attached to the interpreter or not.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

namespace velmor {

class _TaskKit {
public:
    // The host's native id of the calling thread (the kernel's thread id), read once per
    // thread and cached; never fails.
    [[nodiscard]] static long long GetCurPyThreadRuntimeID() noexcept;

    [[nodiscard]] static constexpr long long GetInvalidTaskID() noexcept { return _Limits::MIN_INT; }
};

}  // namespace velmor
