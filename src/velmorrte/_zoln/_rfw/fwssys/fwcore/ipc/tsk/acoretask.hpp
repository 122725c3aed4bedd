#pragma once
// What code below the framework tasks asks of a task before the framework tasks exist:
// its unique id and name. The framework tasks complete the class.
#include <optional>
#include <string>

namespace velmor {

class _AbsCoreTask {
public:
    virtual ~_AbsCoreTask() = default;

    // The task's unique id; none while the task has none.
    [[nodiscard]] virtual std::optional<long long> dtaskUID() const = 0;
    // The task's unique name; none while the task has none.
    [[nodiscard]] virtual std::optional<std::string> dtaskName() const { return std::nullopt; }
};

}  // namespace velmor
