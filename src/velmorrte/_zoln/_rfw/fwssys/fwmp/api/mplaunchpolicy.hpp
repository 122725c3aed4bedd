#pragma once
// The start-method policy as the child-process connection asks it. Until the policy
// keeps the start method fixed at start-up, the method counts as unchanged. Any thread.

namespace velmor {

class _MPLaunchPolicy {
public:
    // Whether the host's start method differs from the one fixed at start-up; warns
    // once, when bWarn_, on the first change it sees.
    [[nodiscard]] static bool _IsStartMethodChanged(bool bWarn_ = true) noexcept;
};

}  // namespace velmor
