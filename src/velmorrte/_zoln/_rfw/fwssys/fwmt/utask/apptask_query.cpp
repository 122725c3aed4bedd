#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskdefs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/support/fork_reset.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/class_life.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using XS = _EUTaskXState;

// How the app task answers a query: from the mirror alone, by its attachment, or from
// the connection while connected and the mirror (or a neutral value) otherwise.
enum class XtqKind : unsigned char { eMirrored, eAttached, eForwarded };

struct XtqRow {
    const char* xtName;      // the task object's and the agent's
    const char* utName;      // the app task's
    XtqKind kind;
    const char* connName;    // eForwarded: the connection's
    bool (*connTest)(XS);    // the connection's state test; null: its configuration
    const char* mirrorName;  // the mirror's, else the neutral value while not connected
    bool (*mirrorTest)(XS);  // the mirror's state test; null: its field
    bool bNoneNeutral;       // the neutral value: None, else False
};

template <XS S>
bool XtqIs(XS s_) {
    return s_ == S;
}
// A canceling task is stopping as well, as the mirror tells it.
bool XtqMirrorStopping(XS s_) { return s_ == XS::eUTStopping || s_ == XS::eUTCanceling; }
bool XtqOperating(XS s_) { return s_ == XS::eUTRunning || XtqMirrorStopping(s_); }

constexpr std::array<XtqRow, static_cast<std::size_t>(_EXtQuery::eCount)> kXtqRows = {{
    {"taskUID", "_taskUID", XtqKind::eMirrored, nullptr, nullptr, "mrUTaskUID", nullptr, true},
    {"taskConfig", "_taskConfig", XtqKind::eForwarded, "_taskConfig", nullptr, "mrUTaskProfile", nullptr, true},
    {"isDetachedFromFW", "_isAttachedToFW", XtqKind::eAttached, nullptr, nullptr, nullptr, nullptr, false},
    {"isRunning", "_isRunning", XtqKind::eForwarded, "_isRunning", &XtqIs<XS::eUTRunning>, nullptr, nullptr, false},
    {"isStopping", "_isStopping", XtqKind::eForwarded, "_isStopping", &XtqIs<XS::eUTStopping>, "mrIsStopping", &XtqMirrorStopping, false},
    {"isCanceling", "_isCanceling", XtqKind::eForwarded, "_isCanceling", &XtqIs<XS::eUTCanceling>, "mrIsCanceling", &XtqIs<XS::eUTCanceling>,
     false},
}};

const XtqRow& XtqRowOf(_EXtQuery q_) { return kXtqRows[static_cast<std::size_t>(q_)]; }

nb::object XtqNeutral(const XtqRow& row_) { return row_.bNoneNeutral ? nb::none() : nb::object(nb::bool_(false)); }

// The mirror's C++ object while its class keeps member name_; null otherwise.
std::shared_ptr<_UTaskMirror> XtqMirror(h mirror_, const char* name_) {
    return _PyTakesHookBody(mirror_, name_) ? _CppOf<_UTaskMirror>(mirror_) : nullptr;
}

// The mirror's field or state test of the row, while not connected.
nb::object XtqMirrorAnswer(h mirror_, const XtqRow& row_) {
    const std::shared_ptr<_UTaskMirror> m = XtqMirror(mirror_, row_.mirrorName);
    if (!m)
        return _PyChecked(PyObject_GetAttr(mirror_.ptr(), _PyName(row_.mirrorName).ptr()));
    if (row_.mirrorTest != nullptr)
        return nb::bool_(m->MrStateIs(row_.mirrorTest));
    return row_.kind == XtqKind::eMirrored ? m->mrUTaskUID() : m->mrUTaskProfile();
}

// The connection's own body of the row; config_ is its configuration as read before,
// when valid.
nb::object XtqConnBody(const _AppTaskConn& c_, const XtqRow& row_, const nb::object& config_ = {}) {
    if (row_.connTest != nullptr)
        return nb::bool_(c_._IsXState(row_.connTest));
    return config_.is_valid() ? c_._TaskConfigAsRead(config_) : c_._taskConfigPy();
}

// The connection's answer of the row.
nb::object XtqConnAnswer(h conn_, const XtqRow& row_) {
    const std::shared_ptr<_AppTaskConn> c = _PyTakesHookBody(conn_, row_.connName) ? _AppTaskConnOf(conn_) : nullptr;
    if (!c)
        return _PyChecked(PyObject_GetAttr(conn_.ptr(), _PyName(row_.connName).ptr()));
    return XtqConnBody(*c, row_);
}

// Whether the class of obj_ declares (or inherits) the slot slot_.
bool XtqClassHas(h obj_, const char* slot_) {
    const nb::object found = nb::steal(_PyType_LookupRef(Py_TYPE(obj_.ptr()), _PyName(slot_).ptr()));
    return found.is_valid();
}

// The layers of a view: each query's name on the layer (the mirror's: those it answers
// itself), the members through which the layer reaches the next one, and the slot that
// marks the layer's class.
enum class XtqLayer : unsigned char { eXTask, eAgent, eAppTask, eMirror, eConn, eCount };
constexpr const char* kXtqMirrorLinks[] = {"mrIsConnected", "mrUTConn"};
constexpr const char* kXtqConnLinks[] = {"_isUTConnected"};
struct XtqLayerRow {
    const char* XtqRow::*name;  // null: the mirror's
    const char* slot;           // null: none asked
    std::span<const char* const> links;
};
constexpr std::array<XtqLayerRow, static_cast<std::size_t>(XtqLayer::eCount)> kXtqLayers = {{
    {&XtqRow::xtName, kXTaskAgentSlot, {}},
    {&XtqRow::xtName, kAppTaskAgentFields[0], {}},
    {&XtqRow::utName, nullptr, {}},
    {nullptr, nullptr, kXtqMirrorLinks},
    {&XtqRow::connName, nullptr, kXtqConnLinks},
}};

bool XtqMembersKept(h obj_, const XtqLayerRow& layer_) {
    for (const XtqRow& row : kXtqRows) {
        const char* member = layer_.name != nullptr ? row.*layer_.name : row.mirrorName;
        if (member != nullptr && !_PyTakesHookBody(obj_, member))
            return false;
    }
    for (const char* member : layer_.links)
        if (!_PyTakesHookBody(obj_, member))
            return false;
    return layer_.slot == nullptr || XtqClassHas(obj_, layer_.slot);
}

// The classes found to keep every member of a layer, with the version tag they had then:
// a class changed since has a new tag and is judged anew.
std::shared_mutex xtqKeepsMutex;
[[maybe_unused]] const bool xtqKeepsForkReset = (_ResetInForkedChild(xtqKeepsMutex), true);
std::map<std::pair<PyTypeObject*, XtqLayer>, unsigned int>& XtqKept() {
    static auto* kept = new std::map<std::pair<PyTypeObject*, XtqLayer>, unsigned int>();
    return *kept;
}

void XtqForgetClass(PyTypeObject* type_) noexcept {
    std::unique_lock lock(xtqKeepsMutex);
    auto& kept = XtqKept();
    kept.erase(kept.lower_bound({type_, XtqLayer{}}), kept.upper_bound({type_, XtqLayer::eCount}));
}
[[maybe_unused]] const bool xtqKeptForgotten = (_PyOnClassDeath(&XtqForgetClass), true);

// The same answers in front of the table, so that a send's five chain walks take no
// lock: the version tags of classes found to keep the layer. No tag is given twice, to
// one class or two, so a tag alone names the class and its version, and one word per
// entry serves every thread (a thread-local would cost a call into the dynamic linker
// on each read).
constexpr std::size_t kXtqKnownPerLayer = 8;
std::array<std::atomic<unsigned int>, kXtqKnownPerLayer * static_cast<std::size_t>(XtqLayer::eCount)> xtqKnown{};

std::atomic<unsigned int>& XtqKnownOf(unsigned int tag_, XtqLayer layer_) noexcept {
    return xtqKnown[static_cast<std::size_t>(layer_) * kXtqKnownPerLayer + tag_ % kXtqKnownPerLayer];
}

// judgedTag_ (when given) gets the class's version tag the answer holds for.
bool XtqKeeps(h obj_, XtqLayer layer_, unsigned int* judgedTag_ = nullptr) {
    PyTypeObject* type = Py_TYPE(obj_.ptr());
    const unsigned int tag = _PyClassVersionTag(type);
    if (judgedTag_ != nullptr)
        *judgedTag_ = tag;
    if (tag != 0 && XtqKnownOf(tag, layer_).load(std::memory_order_acquire) == tag)
        return true;
    bool bKept = false;
    if (tag != 0) {
        std::shared_lock lock(xtqKeepsMutex);
        const auto it = XtqKept().find({type, layer_});
        bKept = it != XtqKept().end() && it->second == tag;
    }
    if (!bKept) {
        if (!XtqMembersKept(obj_, kXtqLayers[static_cast<std::size_t>(layer_)]))
            return false;
        if (tag != 0 && _PyWatchClassLife(type)) {
            std::unique_lock lock(xtqKeepsMutex);
            XtqKept().insert_or_assign({type, layer_}, tag);
        }
    }
    if (tag != 0)
        XtqKnownOf(tag, layer_).store(tag, std::memory_order_release);
    return true;
}

}  // namespace

bool _AtMirrorConnected(h mirror_) {
    if (const std::shared_ptr<_UTaskMirror> m = XtqMirror(mirror_, "mrIsConnected"))
        return m->mrIsConnected();
    return _PyTruth(_PyChecked(PyObject_GetAttr(mirror_.ptr(), _PyName("mrIsConnected").ptr())));
}

nb::object _AtMirrorConn(h mirror_) {
    if (const std::shared_ptr<_UTaskMirror> m = XtqMirror(mirror_, "mrUTConn"))
        return m->mrUTConn();
    return _PyChecked(PyObject_GetAttr(mirror_.ptr(), _PyName("mrUTConn").ptr()));
}

bool _AtConnIsUTConnected(h conn_) {
    if (const std::shared_ptr<_AppTaskConn> c = _PyTakesHookBody(conn_, "_isUTConnected") ? _AppTaskConnOf(conn_) : nullptr)
        return c->_isUTConnected();
    return _PyTruth(_PyChecked(PyObject_GetAttr(conn_.ptr(), _PyName("_isUTConnected").ptr())));
}

nb::object _AtSlot(h obj_, const _PySlotName& slot_) {
    try {
        nb::object value = slot_.Get(obj_);
        return value.is_valid() ? value : nb::none();
    } catch (const nb::python_error&) {
        return nb::none();  // unreadable counts as unset
    }
}

const char* _XtQueryName(_EXtQuery q_) noexcept { return XtqRowOf(q_).xtName; }

const char* _AtQueryName(_EXtQuery q_) noexcept { return XtqRowOf(q_).utName; }

std::optional<_EXtQuery> _XtQueryNamed(const char* name_) noexcept {
    for (std::size_t i = 0; i < kXtqRows.size(); ++i)
        if (std::strcmp(kXtqRows[i].xtName, name_) == 0)
            return static_cast<_EXtQuery>(i);
    return std::nullopt;
}

void _XTaskNeverInitialised(h xt_) {
    throw nb::type_error((std::string(nb::type_name(xt_.type()).c_str()) + ": the task object was never initialised").c_str());
}

namespace {

// The query down the chain layer by layer, each layer's class asked for its member.
nb::object XtqQueryByLayer(h xt_, _EXtQuery q_) {
    const char* name = _XtQueryName(q_);
    // The task object and the agent share the names; an agent may stand as a task object.
    if (_PyTakesHookBody(xt_, name)) {
        if (XtqClassHas(xt_, kXTaskAgentSlot))
            return _XtQueryBody(xt_, q_);
        if (XtqClassHas(xt_, kAppTaskAgentFields[0]))
            return _AtaQueryBody(xt_, q_);
    }
    return _PyChecked(PyObject_GetAttr(xt_.ptr(), _PyName(name).ptr()));
}

}  // namespace

bool _XtView::Keeps(Judged& judged_, h obj_, unsigned char layer_) {
    unsigned int tag = 0;
    if (!XtqKeeps(obj_, static_cast<XtqLayer>(layer_), &tag))
        return false;
    judged_ = Judged{obj_.ptr(), tag};
    return true;
}

_XtView::_XtView(h xt_, const _XtConnKnown* known_) : xt_(nb::borrow(xt_)) {
    const auto keeps = [](Judged& judged_, h obj_, XtqLayer layer_) { return Keeps(judged_, obj_, static_cast<unsigned char>(layer_)); };
    nb::object agent;
    if (keeps(judged_[0], xt_, XtqLayer::eXTask))
        agent = _XTaskAgentOf(xt_);
    else if (keeps(judged_[0], xt_, XtqLayer::eAgent))
        agent = nb::borrow(xt_);
    if (!agent.is_valid() || (!agent.is(xt_) && !keeps(judged_[1], agent, XtqLayer::eAgent)))
        return;
    const nb::object ut = _AppTaskAgentUT(agent);
    if (ut.is_none()) {
        kind_ = Kind::eNeutral;
        return;
    }
    if (!keeps(judged_[2], ut, XtqLayer::eAppTask))
        return;
    const nb::object mirror = _AppTaskMirror(ut);
    if (mirror.is_none()) {
        kind_ = Kind::eNeutral;
        return;
    }
    if (!keeps(judged_[3], mirror, XtqLayer::eMirror) || !(mirror_ = _CppOf<_UTaskMirror>(mirror)))
        return;
    kind_ = Kind::eMirror;
    // The connection the mirror holds now, reached in C++ while its class keeps the
    // queries; a query that finds the mirror holding another one asks that one.
    nb::object conn = mirror_->mrUTConn();
    if (conn.is_none() || !keeps(judged_[4], conn, XtqLayer::eConn))
        return;
    if (known_ != nullptr && conn.is(known_->connPy)) {
        conn_ = known_->conn;
        connConfig_ = known_->taskConfig;
    } else {
        conn_ = _AppTaskConnOf(conn);
    }
    if (conn_)
        connPy_ = std::move(conn);
}

bool _XtView::UpFrom(const std::shared_ptr<_AppTaskConn>& conn_, _XtViewRoom& view_) {
    static constinit const _PyHookName utAgent("_utAgent");
    static constinit const _PyHookName xtInst("_xtInst");
    if (!conn_)
        return false;
    nb::object connPy = _PyOfAppTaskConn(conn_);
    _XtView& view = view_.emplace(UpTag{});
    const auto keeps = [&view](std::size_t at_, h obj_, XtqLayer layer_) {
        return Keeps(view.judged_[at_], obj_, static_cast<unsigned char>(layer_));
    };
    const auto found = [&] {
        if (connPy.is_none() || !utAgent.TakesBody(connPy) || !keeps(4, connPy, XtqLayer::eConn))
            return false;
        const nb::object agent = conn_->_utAgentPy(&view.connConfig_, &view.connConfigCpp_);
        if (agent.is_none() || !xtInst.TakesBody(agent) || !keeps(1, agent, XtqLayer::eAgent))
            return false;
        view.xt_ = _AppTaskAgentXtInst(agent);
        if (view.xt_.is_none() || !keeps(0, view.xt_, XtqLayer::eXTask) || !_AtSlot(view.xt_, xtaskAgentSlot).is(agent))
            return false;
        const nb::object ut = _AppTaskAgentUT(agent);
        if (ut.is_none() || !keeps(2, ut, XtqLayer::eAppTask))
            return false;
        const nb::object mirror = _AppTaskMirror(ut);
        return !mirror.is_none() && keeps(3, mirror, XtqLayer::eMirror) && (view.mirror_ = _CppOf<_UTaskMirror>(mirror)) &&
               view.mirror_->mrUTConn().is(connPy);
    };
    if (!found()) {
        view_.reset();
        return false;
    }
    view.kind_ = Kind::eMirror;
    view.conn_ = conn_;
    view.connPy_ = std::move(connPy);
    view.bLinkRead_ = true;
    return true;
}

std::unique_ptr<_XtView> _XtView::Pinned(bool bKeepLink_) const {
    // A copy's judged entries no longer tell which layers had objects of their own.
    if (kind_ != Kind::eMirror || bPinned_)
        return nullptr;
    for (const Judged& j : judged_)
        if (j.obj != nullptr && j.tag == 0)
            return nullptr;
    // The chain walked again: each link leads to the object judged, now held here.
    std::array<nb::object, 3> pins;
    try {
        pins[0] = judged_[1].obj != nullptr ? _XTaskAgentOf(xt_) : nb::borrow(xt_);
        pins[1] = _AppTaskAgentUT(pins[0]);
        pins[2] = _AppTaskMirror(pins[1]);
    } catch (const nb::builtin_exception&) {
        return nullptr;  // never initialised since: no copy
    } catch (const nb::python_error&) {
        return nullptr;
    }
    if (!pins[0].is(judged_[1].obj != nullptr ? judged_[1].obj : xt_.ptr()) || !pins[1].is(judged_[2].obj) ||
        !pins[2].is(judged_[3].obj) || (judged_[4].obj != nullptr && judged_[4].obj != connPy_.ptr()))
        return nullptr;
    auto kept = std::make_unique<_XtView>(*this);
    for (Judged& j : kept->judged_)
        if (j.obj == nullptr)
            j = judged_[0];
    kept->pins_ = std::move(pins);
    kept->bPinned_ = true;
    kept->bLinkRead_ = bKeepLink_ && bLinkRead_;
    return kept;
}

nb::object _XtView::Query(_EXtQuery q_) const {
    const XtqRow& row = XtqRowOf(q_);
    switch (kind_) {
    case Kind::eFace: return XtqQueryByLayer(xt_, q_);
    // Without app task or mirror: detached, and the neutral answer otherwise.
    case Kind::eNeutral: return row.kind == XtqKind::eAttached ? nb::object(nb::bool_(true)) : XtqNeutral(row);
    case Kind::eMirror: break;
    }
    const _UTaskMirror& m = *mirror_;
    if (row.kind == XtqKind::eMirrored)
        return m.mrUTaskUID();
    // The mirror's connection read once, as its mrIsConnected reads it: whether it is
    // connected and what it answers come from the same one.
    const nb::object conn = bLinkRead_ ? nb::object() : m.mrUTConn();
    const _AppTaskConn* known = conn_ && (bLinkRead_ || conn.is(connPy_)) ? conn_.get() : nullptr;
    const bool bConnected = known != nullptr ? known->_isUTConnected() : !conn.is_none() && _AtConnIsUTConnected(conn);
    if (row.kind == XtqKind::eAttached)
        return nb::bool_(!bConnected);
    if (bConnected)
        return known != nullptr ? XtqConnBody(*known, row, connConfig_) : XtqConnAnswer(conn, row);
    if (row.mirrorName == nullptr)
        return XtqNeutral(row);
    return row.mirrorTest != nullptr ? nb::object(nb::bool_(m.MrStateIs(row.mirrorTest))) : m.mrUTaskProfile();
}

nb::object _XtView::QueueEnabled(bool bExternal_) const {
    // The configuration the walk up read, through the C++ object it carries, while the
    // connection it came from is connected and so still answers with it.
    if (bLinkRead_ && connConfigCpp_ && conn_->_isUTConnected())
        return _TaskCfgQueueEnabled(XtqConnBody(*conn_, XtqRowOf(_EXtQuery::eTaskConfig), connConfig_), bExternal_,
                                    connConfigCpp_.get());
    return _TaskCfgQueueEnabled(Query(_EXtQuery::eTaskConfig), bExternal_);
}

bool _XtView::IsDetached() const {
    if (kind_ == Kind::eMirror && conn_ && bLinkRead_)
        return !conn_->_isUTConnected();
    return _PyTruth(Query(_EXtQuery::eIsDetachedFromFW));
}

bool _XtView::IsOperating() const {
    if (kind_ == Kind::eMirror && conn_) {
        if (bLinkRead_ || mirror_->mrUTConn().is(connPy_)) {
            const std::optional<bool> operating = conn_->_ConnectedXState(&XtqOperating);
            return operating ? *operating : mirror_->MrStateIs(&XtqMirrorStopping);
        }
    }
    for (const _EXtQuery q : {_EXtQuery::eIsRunning, _EXtQuery::eIsStopping, _EXtQuery::eIsCanceling})
        if (_PyTruth(Query(q)))
            return true;
    return false;
}

_XtView::_EReceiving _XtView::Receiving(bool bExternal_) const {
    // The walk up read the link, the connection and its configuration: while connected the
    // connection answers both from its own state, as IsOperating and QueueEnabled read it.
    const std::optional<bool> operating =
        kind_ == Kind::eMirror && bLinkRead_ && conn_ && connConfigCpp_ ? conn_->_ConnectedXState(&XtqOperating) : std::nullopt;
    if (operating) {
        if (!*operating)
            return _EReceiving::eNotOperating;
        if (const std::optional<bool> enabled = _TaskCfgQueueEnabledBody(connConfig_, bExternal_, connConfigCpp_.get()))
            return *enabled ? _EReceiving::eReceiving : _EReceiving::eQueueDisabled;
    } else if (!IsOperating()) {
        return _EReceiving::eNotOperating;
    }
    const nb::object enabled = QueueEnabled(bExternal_);
    return enabled.is(Py_True) || _PyTruth(enabled) ? _EReceiving::eReceiving : _EReceiving::eQueueDisabled;
}

_XtViewScope::Held* _XtViewScope::InnermostHeld() {
    _XtViewScope* const scope = innermost_;
    if (scope == nullptr)
        return nullptr;
    return scope->held_ ? &*scope->held_ : &scope->held_.emplace();
}

const _XtView& _XtViewScope::ViewOf(h xt_, _XtViewRoom& spare_, const _XtConnKnown* known_) {
    if (Held* const held = InnermostHeld()) {
        for (const std::shared_ptr<const _XtView>& adopted : held->adopted)
            if (adopted && adopted->IsOf(xt_))
                return *adopted;
        for (_XtViewRoom& view : held->views) {
            if (!view)
                return view.emplace(xt_, known_);
            if (view->IsOf(xt_))
                return *view;
        }
    }
    return spare_.emplace(xt_, known_);
}

const _XtView& _XtViewScope::Adopt(std::shared_ptr<const _XtView>&& kept_, _XtViewRoom& spare_) {
    if (Held* const held = InnermostHeld()) {
        for (const std::shared_ptr<const _XtView>& adopted : held->adopted)
            if (adopted && adopted->IsOf(kept_->xt_))
                return *adopted;
        for (_XtViewRoom& view : held->views)
            if (view && view->IsOf(kept_->xt_))
                return *view;
        for (std::shared_ptr<const _XtView>& adopted : held->adopted)
            if (!adopted) {
                adopted = std::move(kept_);
                return *adopted;
            }
        for (_XtViewRoom& view : held->views)
            if (!view)
                return view.emplace(*kept_);
    }
    return spare_.emplace(*kept_);
}

nb::object _XtQuery(h xt_, _EXtQuery q_, const _XtConnKnown* known_) {
    _XtViewRoom spare;
    return _XtViewScope::ViewOf(xt_, spare, known_).Query(q_);
}

nb::object _XtQueryBody(h xt_, _EXtQuery q_) {
    const nb::object agent = _XTaskAgentOf(xt_);
    const char* name = _XtQueryName(q_);
    if (_PyTakesHookBody(agent, name))
        return _AtaQueryBody(agent, q_);
    return _PyChecked(PyObject_GetAttr(agent.ptr(), _PyName(name).ptr()));
}

nb::object _AtaQueryBody(h agent_, _EXtQuery q_) {
    const XtqRow& row = XtqRowOf(q_);
    const nb::object ut = _AppTaskAgentUT(agent_);
    if (ut.is_none())
        return row.kind == XtqKind::eAttached ? nb::object(nb::bool_(true)) : XtqNeutral(row);
    nb::object answer = _PyTakesHookBody(ut, row.utName) ? _AtQueryBody(ut, q_)
                                                          : _PyChecked(PyObject_GetAttr(ut.ptr(), _PyName(row.utName).ptr()));
    // The agent asks whether its task is detached, the app task whether it is attached.
    return row.kind == XtqKind::eAttached ? nb::object(nb::bool_(!_PyTruth(answer))) : answer;
}

nb::object _AtQueryBody(h ut_, _EXtQuery q_) {
    const XtqRow& row = XtqRowOf(q_);
    const nb::object mirror = _AppTaskMirror(ut_);
    if (mirror.is_none())
        return XtqNeutral(row);
    if (row.kind == XtqKind::eMirrored)
        return XtqMirrorAnswer(mirror, row);
    const bool bConnected = _AtMirrorConnected(mirror);
    if (row.kind == XtqKind::eAttached)
        return nb::bool_(bConnected);
    if (bConnected) {
        // The connection as the mirror holds it when asked: None once it let it go.
        if (const nb::object conn = _AtMirrorConn(mirror); !conn.is_none())
            return XtqConnAnswer(conn, row);
    }
    return row.mirrorName != nullptr ? XtqMirrorAnswer(mirror, row) : XtqNeutral(row);
}

}  // namespace velmor
