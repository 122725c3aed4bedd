#pragma once
// _IDispAgent as C++ sees it: the party a dispatch target delivers to (a runnable, or a
// Python object that implements the Python interface). Its queries are snapshots of
// state owned by other threads; callers ask again before relying on them.
#include <optional>
#include <string>

struct _object;

namespace velmor {

class _IDispAgent {
public:
    _IDispAgent() = default;
    _IDispAgent(const _IDispAgent&) = delete;
    _IDispAgent& operator=(const _IDispAgent&) = delete;
    virtual ~_IDispAgent() = default;

    [[nodiscard]] virtual bool _isOperating() const = 0;
    [[nodiscard]] virtual bool _isFwAgent() const = 0;
    [[nodiscard]] virtual bool _isXTaskAgent() const = 0;
    // The task's id; none when the agent gives no integer.
    [[nodiscard]] virtual std::optional<long long> _agentTaskID() const = 0;
    // The name; none when the agent gives no text.
    [[nodiscard]] virtual std::optional<std::string> _agentName() const = 0;

    // What makes two agents the same: the Python object when the agent is one, else
    // this object.
    [[nodiscard]] virtual const void* _agentIdentity() const noexcept { return this; }
    // The Python object the agent is, or null for an agent written in C++.
    [[nodiscard]] virtual _object* _agentPyObject() const noexcept { return nullptr; }
};

}  // namespace velmor
