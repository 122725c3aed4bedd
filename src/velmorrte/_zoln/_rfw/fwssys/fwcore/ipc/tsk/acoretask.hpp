#pragma once
// What code below the framework tasks asks of a task before the framework tasks exist:
// its unique id and name, validity, kind and host thread. The framework tasks complete
// the class.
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
    // Whether the task is usable: true unless it reports itself invalid.
    [[nodiscard]] virtual bool isValid() const { return true; }
    // Its emblem's isCoreTask: false without an emblem.
    [[nodiscard]] virtual bool isCoreTask() const { return false; }
    // Its host thread's UID (the thread object's identity) and name; none without one.
    [[nodiscard]] virtual std::optional<long long> dHThrdUID() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> dHThrdName() const { return std::nullopt; }
};

}  // namespace velmor
