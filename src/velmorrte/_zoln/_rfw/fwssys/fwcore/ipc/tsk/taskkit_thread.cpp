#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include <Python.h>

namespace velmor {

long long _TaskKit::GetCurPyThreadRuntimeID() noexcept {
    // The host's own reading, so the id matches threading.get_native_id(); it needs no
    // interpreter, and a thread keeps its id for life.
    thread_local const long long runtimeID = static_cast<long long>(PyThread_get_thread_native_id());
    return runtimeID;
}

}  // namespace velmor
