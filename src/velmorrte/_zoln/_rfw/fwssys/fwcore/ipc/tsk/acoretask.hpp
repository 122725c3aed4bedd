#pragma once
// What code below the framework tasks asks of a task before the framework tasks exist:
// its unique id. The framework tasks complete the class.
#include <optional>

namespace velmor {

class _AbsCoreTask {
public:
    virtual ~_AbsCoreTask() = default;

    // The task's unique id; none while the task has none.
    [[nodiscard]] virtual std::optional<long long> dtaskUID() const = 0;
};

}  // namespace velmor
