#pragma once
// _FwApiCore: the framework control calls of the API, static operations without state,
// each forwarding to the part that answers it. Any thread; needs an attached thread.

namespace velmor {

class _FwApiCore {
public:
    _FwApiCore() = delete;

    // Whether an API director is published, i.e. the framework is available to the API.
    [[nodiscard]] static bool FwApiIsFwAvailable();
};

}  // namespace velmor
