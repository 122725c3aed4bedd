#pragma once
// The attributes of the API's task, configuration and payload objects that the message
// director reads, by names made once: a lookup by a C string builds its name anew on
// every call, and a send reads about a dozen. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

enum class _EXMsgAttr : unsigned char {
    taskConfig,
    taskUID,
    isExternalQueueEnabled,
    isInternalQueueEnabled,
    isDetachedFromFW,
    isRunning,
    isStopping,
    isCanceling,
    isValidPayload,
    numParameters,
    isMarshalingRequired,
    isCustomMarshalingRequired,
    DetachContainer,
    eCount
};

// getattr(obj_, name); throws nanobind::python_error as the host's lookup fails.
[[nodiscard]] nanobind::object _XMsgAttr(nanobind::handle obj_, _EXMsgAttr name_);

}  // namespace velmor
