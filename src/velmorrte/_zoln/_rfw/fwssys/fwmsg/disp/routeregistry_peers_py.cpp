// Agents and headers written in Python, as the card reads them: every query asks the
// Python object anew, attaching the calling thread when needed.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/owed_wakes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Process-wide slot for the agent base class, filled by DispAgentClass and compared against in
// _DispAgentOf.
_PyProcessRef dispAgentClass;

// Hands the import to the slot as a callback, so the class's module is imported on request and not
// while this module loads. It needs the interpreter attached.
nb::handle DispAgentClass() {
    return dispAgentClass.GetOrBind([] { return nb::module_::import_(modpath::ifroutebroker).attr("_IDispAgent"); });
}

// A Python object held by a C++ object that may outlive any attached thread: the
// reference goes with the interpreter attached, or is left to the process at its exit.
class _HeldPyObject {
public:
    // Takes a reference of its own, so the thread that constructs the holder must be attached.
    explicit _HeldPyObject(h obj_) : obj_(nb::borrow(obj_)) {}
    // Copying is barred because it would raise the Python reference count, perhaps on a detached
    // thread; each holder gives back exactly the one reference it took.
    _HeldPyObject(const _HeldPyObject&) = delete;
    _HeldPyObject& operator=(const _HeldPyObject&) = delete;
    // The reference is moved out, which leaves obj_ empty: the member's own destructor, run
    // afterwards, then has nothing to decrement on a thread that may be detached.
    ~_HeldPyObject() { _PyDropAttached(std::move(obj_)); }
    [[nodiscard]] h get() const noexcept { return obj_; }

private:
    nb::object obj_;
};

// Every question runs the agent's Python code, which a send's pushes may precede.
class _PyDispAgent final : public _IDispAgent {
public:
    explicit _PyDispAgent(h agent_) : agent_(agent_) {}

    [[nodiscard]] bool _isOperating() const override { return Truth("_isOperating"); }
    [[nodiscard]] bool _isFwAgent() const override { return Truth("_isFwAgent"); }
    [[nodiscard]] bool _isXTaskAgent() const override { return Truth("_isXTaskAgent"); }
    // Answers no id for anything but a Python int that fits 64 signed bits. A bool passes the
    // check as a subclass of int, so True reads as 1.
    [[nodiscard]] std::optional<long long> _agentTaskID() const override {
        // Declared first so that it is destroyed last: the Python objects made below are released
        // while the thread is still attached.
        _AttachScope attached;
        const _OwedWakesBeforePython python;
        const nb::object id = agent_.get().attr("_agentTaskID");
        if (!PyLong_Check(id.ptr()))
            return std::nullopt;
        int overflow = 0;
        const long long v = _PyLongAsLongLongAndOverflow(id, overflow);
        // A value out of range sets overflow to 1 or -1: 2**63 therefore gives no id, while 2**63
        // - 1 is returned as it is.
        return overflow == 0 ? std::optional<long long>(v) : std::nullopt;
    }
    // A name that is not a str, None included, counts as no name and is not converted.
    [[nodiscard]] std::optional<std::string> _agentName() const override {
        _AttachScope attached;
        const _OwedWakesBeforePython python;
        const nb::object name = agent_.get().attr("_agentName");
        if (!nb::isinstance<nb::str>(name))
            return std::nullopt;
        return _PyText(name);
    }
    // The wrapped object's address stands for the agent, so two adapters made for one Python
    // object compare equal here. The pointer is borrowed and holds only while the object lives.
    [[nodiscard]] const void* _agentIdentity() const noexcept override { return agent_.get().ptr(); }
    [[nodiscard]] PyObject* _agentPyObject() const noexcept override { return agent_.get().ptr(); }

    // Runs the agent's Python push and reduces its result to one of three ends. An exception
    // raised in Python leaves as a C++ exception, not as an end.
    [[nodiscard]] _EDispPushEnd _PushMessage(const _DispPushArgs& args_) const override {
        _AttachScope attached;
        const _OwedWakesBeforePython python;
        const nb::object res = agent_.get().attr("_PushMessage")(h(args_.msg.face()), _DispPushDumpOf(args_), h(args_.pldDump),
                                                                 nb::arg("bCustomPL_") = h(args_.bCustomPL),
                                                                 nb::arg("customDesCB_") = h(args_.customDesCB),
                                                                 nb::arg("callback_") = h(args_.callback));
        // A member of the command class itself answers as its properties would; anything
        // else is asked through them.
        PyObject* cmdClass = _PyEnumClass<_EExecutionCmdID>::Get();
        long long cmd = 0;
        // The type must match exactly. When it does not, or the member's value cannot be read,
        // control falls through to the properties below.
        if (cmdClass != nullptr && Py_TYPE(res.ptr()) == reinterpret_cast<PyTypeObject*>(cmdClass) &&
            _PyEnumToValue(cmdClass, res.ptr(), false, cmd))
            return _DispPushEndOf(static_cast<_EExecutionCmdID>(cmd));
        // Abort is asked before NOK, so a result that is true for both ends as eAbort and its
        // isNOK is never read.
        if (_PyTruth(res.attr("isAbort")))
            return _EDispPushEnd::eAbort;
        return _PyTruth(res.attr("isNOK")) ? _EDispPushEnd::eNOK : _EDispPushEnd::eOK;
    }

private:
    // Reads the attribute and takes its truth without calling it, so name_ must be a property or
    // plain value: a bound method would count as true.
    [[nodiscard]] bool Truth(const char* name_) const {
        _AttachScope attached;
        const _OwedWakesBeforePython python;
        return _PyTruth(agent_.get().attr(name_));
    }

    _HeldPyObject agent_;
};

// Lets the registry's C++ matching read a header implemented in Python. Nothing is cached, so two
// reads of one property may differ if the Python object changes between them.
class _PyEnvelopeHeader final : public _IFwEnvelopeHeader {
public:
    explicit _PyEnvelopeHeader(h header_) : hdr_(header_) {
        _SetCleanedUpFlag(true);  // a view for one call: nothing of its own to release
    }

    [[nodiscard]] bool isValid() const override { return Truth("isValid"); }
    [[nodiscard]] bool isVmoMsgHeader() const override { return Truth("isVmoMsgHeader"); }
    [[nodiscard]] bool isFwMsgHeader() const override { return Truth("isFwMsgHeader"); }
    [[nodiscard]] bool isInternalMsg() const override { return Truth("isInternalMsg"); }
    [[nodiscard]] bool isBroadcastMsg() const override { return Truth("isBroadcastMsg"); }
    [[nodiscard]] bool isGlobalBroadcastMsg() const override { return Truth("isGlobalBroadcastMsg"); }
    [[nodiscard]] bool isFwBroadcastMsg() const override { return Truth("isFwBroadcastMsg"); }
    [[nodiscard]] bool isXTaskBroadcastMsg() const override { return Truth("isXTaskBroadcastMsg"); }
    [[nodiscard]] std::optional<_MsgID> typeID() const override { return ID("typeID"); }
    [[nodiscard]] std::optional<_MsgID> channelID() const override { return ID("channelID"); }
    [[nodiscard]] std::optional<_MsgID> clusterID() const override { return ID("clusterID"); }
    [[nodiscard]] std::optional<_MsgID> labelID() const override { return ID("labelID"); }
    [[nodiscard]] std::optional<_MsgID> senderID() const override { return ID("senderID"); }
    [[nodiscard]] std::optional<_MsgID> receiverID() const override { return ID("receiverID"); }
    // Cloning is not offered for a Python header; whoever asks must be ready for null.
    [[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> CloneHeader() const override { return nullptr; }

private:
    [[nodiscard]] bool Truth(const char* name_) const {
        _AttachScope attached;
        return _PyTruth(hdr_.get().attr(name_));
    }
    // Turns an id that is none into an empty optional, so callers test for absence in one way.
    [[nodiscard]] std::optional<_MsgID> ID(const char* name_) const {
        _AttachScope attached;
        _MsgID id = _MsgIDOf(hdr_.get().attr(name_));
        return id.isNone() ? std::nullopt : std::optional<_MsgID>(std::move(id));
    }

    _HeldPyObject hdr_;
};

}  // namespace

// A dump already made wins over the wire form, which is wrapped only when there is no dump. With
// neither, or with an empty wire, Python receives None.
nb::object _DispPushDumpOf(const _DispPushArgs& args_) {
    if (args_.msgDump != nullptr)
        return nb::borrow(args_.msgDump);
    return args_.wire != nullptr && *args_.wire ? _XMsgWireFace(*args_.wire) : nb::none();
}

// Null for an empty handle, None or an object of another class. Otherwise it prefers the C++ agent
// the object carries, then one its C++ body supplies, and only then the adapter that asks through
// Python.
std::shared_ptr<_IDispAgent> _DispAgentOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none() || !_PyIsInstance(obj_, DispAgentClass()))
        return nullptr;
    if (const std::shared_ptr<_AbsSlotsObject> carried = _FwObjectOf<_AbsSlotsObject>(obj_)) {
        if (std::shared_ptr<_IDispAgent> agent = std::dynamic_pointer_cast<_IDispAgent>(carried))
            return agent;
        if (const auto body = std::dynamic_pointer_cast<_IDispAgentBody>(carried))
            if (std::shared_ptr<_IDispAgent> agent = body->_DispAgentFor(obj_.ptr()))
                return agent;
    }
    // Each call makes a new adapter, so the same Python agent yields different shared pointers;
    // compare agents by _agentIdentity, not by pointer.
    return std::make_shared<_PyDispAgent>(obj_);
}

// Skips the class check and the search for a C++ agent, so the caller must pass a real agent
// object: a null handle would fail at the first query.
std::shared_ptr<_IDispAgent> _PyDispAgentOf(nb::handle obj_) {
    return std::make_shared<_PyDispAgent>(obj_);
}

// Same order as for agents: the carried C++ header if there is one, else a Python view made anew.
std::shared_ptr<_IFwEnvelopeHeader> _EnvelopeHeaderOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none() || !_PyIsInstance(obj_, _IFwEnvelopeHeaderClass()))
        return nullptr;
    if (std::shared_ptr<_IFwEnvelopeHeader> header = _FwObjectOf<_IFwEnvelopeHeader>(obj_))
        return header;
    return std::make_shared<_PyEnvelopeHeader>(obj_);
}

// Fills at most one of the two members: the C++ invocable where one is found, else the bare Python
// object. None gives the empty argument, the same as registering without a callback.
_DispatchCallbackArg _DispatchCallbackArgOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return {};
    if (std::shared_ptr<_FwInvocable> invocable = _FwInvocableOf(obj_))
        return {std::move(invocable), nullptr};
    // No reference is taken here, so the caller keeps obj_ alive while the argument is in use.
    return {nullptr, obj_.ptr()};
}

}  // namespace velmor
