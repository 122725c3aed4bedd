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
#include "velmorrte/support/room.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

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

// The task object's slot that holds its agent, one name for its every reader and writer.
inline constexpr const char* kXTaskAgentSlot = "_XTask__a";
inline constinit const _PySlotName xtaskAgentSlot(kXTaskAgentSlot);

// Raises TypeError for xt_, a task object never initialised.
[[noreturn]] void _XTaskNeverInitialised(nanobind::handle xt_);
// The agent a task object holds; TypeError for one never initialised. In line: every send
// reads it.
[[nodiscard]] inline nanobind::object _XTaskAgentOf(nanobind::handle xt_) {
    nanobind::object agent = xtaskAgentSlot.Get(xt_);
    if (!agent.is_valid())
        _XTaskNeverInitialised(xt_);
    return agent;
}

class _UTaskMirror;
class _AppTaskConn;
class _XTaskSetupExt;
class _XtView;
// Room for a view that a step makes of its own where no scope holds one.
using _XtViewRoom = _Room<_XtView>;

// What a look-up that reached the task object from its connection knows already: the
// connection's face and the C++ object it carries. A view whose mirror holds that face
// takes the object from here rather than from the face.
struct _XtConnKnown {
    nanobind::handle connPy;
    std::shared_ptr<_AppTaskConn> conn;
    // The connection's configuration as read with its agent; a null object when not read.
    nanobind::object taskConfig = {};
};

// The send's view of one task object (or of an agent standing as one): its chain
// resolved once to the C++ mirror while every layer's class keeps all of the queries
// (judged once per class version); otherwise each query goes down the chain layer by
// layer as the faces do. The layers' objects are written only by their construction, so
// a view holds for one operation; each query reads the state anew. A view kept past its
// operation (the calling thread's own task's) serves a later one only while IsCurrent.
class _XtView {
public:
    explicit _XtView(nanobind::handle xt_, const _XtConnKnown* known_ = nullptr);
    // xt_.<_XtQueryName(q_)>, as the object's face answers it.
    [[nodiscard]] nanobind::object Query(_EXtQuery q_) const;
    // taskConfig.isExternalQueueEnabled (bExternal_) or .isInternalQueueEnabled, as the
    // configuration's face answers it.
    [[nodiscard]] nanobind::object QueueEnabled(bool bExternal_) const;
    // The truth of Query(eIsDetachedFromFW): read off the connection, without the answer's
    // Python object, where the view holds the mirror's link to it as read.
    [[nodiscard]] bool IsDetached() const;
    // Whether the task runs, stops or cancels, as the truth of isRunning, isStopping and
    // isCanceling asked in that order answers; the mirror's connection read once for all.
    [[nodiscard]] bool IsOperating() const;
    // What a receiver's checks ask in their order: IsOperating, then the truth of
    // QueueEnabled(bExternal_); the first that fails, else eReceiving. The connection's
    // state and its configuration's flag read once in C++ where the view holds both.
    enum class _EReceiving : unsigned char { eNotOperating, eQueueDisabled, eReceiving };
    [[nodiscard]] _EReceiving Receiving(bool bExternal_) const;
    // The view of the task object that the connection conn_ serves, reached from it up
    // (its agent, the agent's task object) and judged down as a view of that object is,
    // each link leading back to the object it came from; the connection's configuration
    // read with its agent. Nothing when a layer's class does not keep the queries or the
    // links it is reached through, or a link leads elsewhere: the caller then asks the
    // task object's faces.
    // Made in view_; false leaves it empty.
    [[nodiscard]] static bool UpFrom(const std::shared_ptr<_AppTaskConn>& conn_, _XtViewRoom& view_);
    [[nodiscard]] nanobind::handle Object() const noexcept { return xt_; }
    // The connection a view made by UpFrom was reached from (it holds the view's objects);
    // null for a view made down from its task object.
    [[nodiscard]] _AppTaskConn* UpConn() const noexcept { return bLinkRead_ ? conn_.get() : nullptr; }
    [[nodiscard]] bool IsOf(nanobind::handle xt_) const noexcept { return xt_.is(this->xt_); }
    // A copy that may serve later operations while IsCurrent: it holds the layer objects
    // it judged. Null when the chain was not resolved to the mirror, a judged class had no
    // version tag, or the chain no longer leads to the objects judged. bKeepLink_ (a view
    // made by UpFrom, for its connection to hold while the mirror's link to it stands):
    // the copy takes that link as read, as UpFrom's view does.
    [[nodiscard]] std::unique_ptr<_XtView> Pinned(bool bKeepLink_ = false) const;
    // Whether the view is such a copy and every layer object it judged (the connection's
    // included) is still of the class, at the version, it was judged by. The links between
    // the layers are written once, by their construction: a class changed in place has a
    // new tag (none until asked again), an object given another class has that class's.
    // Every judged entry of a copy is set (Pinned), so one pass compares them all.
    [[nodiscard]] bool IsCurrent() const noexcept {
        if (!bPinned_)
            return false;
        unsigned int changed = 0;
#pragma GCC unroll 5
        for (const Judged& j : judged_)
            changed |= __atomic_load_n(&Py_TYPE(j.obj)->tp_version_tag, __ATOMIC_ACQUIRE) ^ j.tag;
        return changed == 0;
    }

private:
    friend class _XtViewScope;
    // A view made empty, for UpFrom to fill in place.
    struct UpTag {};

public:
    explicit _XtView(UpTag) noexcept {}

private:
    enum class Kind : unsigned char { eFace, eNeutral, eMirror };
    // A layer object judged on the way down, with its class's version tag then. Borrowed:
    // read only while pins_ holds it.
    struct Judged {
        PyObject* obj = nullptr;
        unsigned int tag = 0;
    };
    nanobind::object xt_;
    Kind kind_ = Kind::eFace;
    std::shared_ptr<_UTaskMirror> mirror_;
    // The mirror's connection when the view was made, with its C++ object: set only while
    // its class keeps every query.
    nanobind::object connPy_;
    std::shared_ptr<_AppTaskConn> conn_;
    // conn_'s configuration as the look-up that knew it read it (a null object: not read),
    // answered while conn_ is valid in place of a second hold of its data mutex.
    nanobind::object connConfig_;
    // The C++ configuration connConfig_ carries, read with it by UpFrom; null otherwise.
    std::shared_ptr<_XTaskSetupExt> connConfigCpp_;
    // The task object (or agent), agent (unless the same), app task, mirror and connection;
    // in a pinned copy a layer without an object of its own repeats the task object's.
    std::array<Judged, 5> judged_;
    // Whether obj_'s class keeps the queries of the view's layer layer_; judged_ then
    // records it.
    [[nodiscard]] static bool Keeps(Judged& judged_, nanobind::handle obj_, unsigned char layer_);
    // A pinned copy's agent, app task and mirror (the task object and the connection are
    // held above); empty otherwise.
    std::array<nanobind::object, 3> pins_;
    bool bPinned_ = false;
    // The mirror's link to connPy_ was read for the one operation the view serves (UpFrom
    // found it so): its queries take it as read then, the connection's own state, which
    // tells whether it still holds its mirror, anew.
    bool bLinkRead_ = false;
};

// The views of one operation (a send's request) on the calling thread: a task object's
// view made inside it, a look-up's detachment query included, is the one its later
// steps read, so each chain is resolved once per operation. An operation run inside
// another (from a Python override) opens its own.
class _XtViewScope {
public:
    // In line: every send opens and closes one.
    _XtViewScope() noexcept : outer_(std::exchange(innermost_, this)) {}
    ~_XtViewScope() { innermost_ = outer_; }
    _XtViewScope(const _XtViewScope&) = delete;
    _XtViewScope& operator=(const _XtViewScope&) = delete;

    // xt_'s view: the one the thread's innermost scope holds, else a new one, kept there
    // while it has room, else made in spare_. It lives as long as that scope or spare_.
    [[nodiscard]] static const _XtView& ViewOf(nanobind::handle xt_, _XtViewRoom& spare_,
                                               const _XtConnKnown* known_ = nullptr);
    // The same with kept_ (a view the caller kept, current) for the new one: the scope
    // holds kept_ itself while it has room, else a copy; outside a scope, a copy in
    // spare_. A view is never changed once made, so either serves alike.
    [[nodiscard]] static const _XtView& Adopt(std::shared_ptr<const _XtView>&& kept_, _XtViewRoom& spare_);
    [[nodiscard]] static const _XtView& Adopt(const std::shared_ptr<const _XtView>& kept_, _XtViewRoom& spare_) {
        return Adopt(std::shared_ptr<const _XtView>(kept_), spare_);
    }

private:
    static constexpr std::size_t kViews = 2;  // the sender's and the receiver's
    struct Held {
        std::array<_XtViewRoom, kViews> views;
        std::array<std::shared_ptr<const _XtView>, kViews> adopted;  // kept views, held here rather than copied
    };
    // The innermost scope's views, made at its first: a send whose peers hold their own
    // views keeps none here.
    [[nodiscard]] static Held* InnermostHeld();
    // Written and read by its own thread only; opened by every send, so in the static TLS block.
    [[gnu::tls_model("initial-exec")]] static inline thread_local constinit _XtViewScope* innermost_ = nullptr;
    _XtViewScope* outer_;
    _Room<Held> held_;
};

// One query through the scope's view, or a view of its own outside a scope.
[[nodiscard]] nanobind::object _XtQuery(nanobind::handle xt_, _EXtQuery q_, const _XtConnKnown* known_ = nullptr);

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
