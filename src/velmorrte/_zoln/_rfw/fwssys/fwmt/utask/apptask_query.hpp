#pragma once
// The state queries a message send asks of an application's task object, answered
// along its chain: task object (_XTask), agent, app task, mirror, connection. Each
// layer's face property runs the body below, and each body reaches the next layer's
// body directly while that object's class keeps the runtime's member of that name
// (judged once per class version by the face toolkit); a Python override or a double
// in a layer is asked through its attribute there, as the face would ask it.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/slots.hpp"

#include <memory>
#include <optional>

namespace velmor {

enum class _EXtQuery : unsigned char { eTaskUID, eTaskConfig, eIsDetachedFromFW, eIsRunning, eIsStopping, eIsCanceling, eCount };

// The query's name on the task object and the agent, and on the app task.
[[nodiscard]] const char* _XtQueryName(_EXtQuery q_) noexcept;
[[nodiscard]] const char* _AtQueryName(_EXtQuery q_) noexcept;
// The query of that name on the task object and the agent; none for another name.
[[nodiscard]] std::optional<_EXtQuery> _XtQueryNamed(const char* name_) noexcept;

// The slot (or attribute) slot_ of obj_, read at its member while obj_'s class keeps the
// host's attribute access; None when it is unset or cannot be read, as nanobind's getattr
// with a default answers.
[[nodiscard]] nanobind::object _AtSlot(nanobind::handle obj_, const _PySlotName& slot_);

// The task object's slot that holds its agent.
inline constexpr const char* kXTaskAgentSlot = "_XTask__a";

// The agent a task object holds; TypeError for one never initialised.
[[nodiscard]] nanobind::object _XTaskAgentOf(nanobind::handle xt_);

class _UTaskMirror;

// The send's view of one task object (or of an agent standing as one): its chain
// resolved once to the C++ mirror while every layer's class keeps all of the queries
// (judged once per class version); otherwise each query goes down the chain layer by
// layer as the faces do. The layers' objects are written only by their construction, so
// a view holds for one operation; each query reads the state anew.
class _XtView {
public:
    explicit _XtView(nanobind::handle xt_);
    // xt_.<_XtQueryName(q_)>, as the object's face answers it.
    [[nodiscard]] nanobind::object Query(_EXtQuery q_) const;

private:
    enum class Kind : unsigned char { eFace, eNeutral, eMirror };
    nanobind::object xt_;
    Kind kind_ = Kind::eFace;
    std::shared_ptr<_UTaskMirror> mirror_;
};

// One query through a view of its own.
[[nodiscard]] nanobind::object _XtQuery(nanobind::handle xt_, _EXtQuery q_);

// The bodies of the faces' properties: the task object's, the agent's and the app task's
// (the app task's _isAttachedToFW where the others ask isDetachedFromFW).
[[nodiscard]] nanobind::object _XtQueryBody(nanobind::handle xt_, _EXtQuery q_);
[[nodiscard]] nanobind::object _AtaQueryBody(nanobind::handle agent_, _EXtQuery q_);
[[nodiscard]] nanobind::object _AtQueryBody(nanobind::handle ut_, _EXtQuery q_);

// The lower layers' answers as the app task and the mirror ask them: the mirror's
// mrIsConnected and mrUTConn, the connection's _isUTConnected.
[[nodiscard]] bool _AtMirrorConnected(nanobind::handle mirror_);
[[nodiscard]] nanobind::object _AtMirrorConn(nanobind::handle mirror_);
[[nodiscard]] bool _AtConnIsUTConnected(nanobind::handle conn_);

}  // namespace velmor
