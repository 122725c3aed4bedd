#pragma once
// The id space of tasks, auto-enclosed threads and child processes: its constants and
// the pair in which an id is handed out. Immutable; any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <optional>

namespace velmor {

class _TaskIDDefines {
public:
    _TaskIDDefines() = delete;

    static constexpr long long _STARTUP_THREAD_ID = 1001;
    static constexpr long long _TASK_ID_RANGE_SIZE = 100000;
    static constexpr long long _TASK_ID_BASE_FACTOR = 5;
    static constexpr long long _TASK_ID_RANGE_MAXSIZE = 10000000;  // declared only: no range reads it
    static constexpr long long _ENCL_TASK_ID_BASE_FACTOR = 1;
    static constexpr long long _INVALID_TASK_ID = _Limits::MIN_INT;
    static constexpr long long _PUID_BASE = 2000;
    static constexpr long long _UTASK_ID_BASE = _TASK_ID_RANGE_SIZE * _TASK_ID_BASE_FACTOR + (_STARTUP_THREAD_ID + 1);
    static constexpr long long _CORETASK_ID_BASE = _STARTUP_THREAD_ID;
    static constexpr long long _AENCL_TASK_ID_BASE =
        _TASK_ID_RANGE_SIZE * _ENCL_TASK_ID_BASE_FACTOR + (_STARTUP_THREAD_ID + 1);

    // The last id of each bounded range: the one below the base of the next range.
    static constexpr long long _CORETASK_ID_LAST = _AENCL_TASK_ID_BASE - 1;
    static constexpr long long _AENCL_TASK_ID_LAST = _UTASK_ID_BASE;

    [[nodiscard]] static constexpr long long GetStartupThreadID() noexcept { return _STARTUP_THREAD_ID; }
};

static_assert(_TaskIDDefines::_UTASK_ID_BASE == 501002 && _TaskIDDefines::_AENCL_TASK_ID_BASE == 101002);

// An id with its index in its range (none where the kind has none): what C++ callers get
// where Python callers get a CompoundTUID of the API package.
struct _CompoundTUID {
    long long id;
    std::optional<long long> index;

    friend bool operator==(const _CompoundTUID&, const _CompoundTUID&) = default;
};

}  // namespace velmor
