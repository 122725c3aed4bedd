// The executor of one runnable hook. Its references (runnable, guide, hook, handler,
// parameters) live in declared fields; the runnable and its executors refer to each
// other until the executor's clean-up empties every field.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_guides.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

#include <atomic>
#include <cassert>
#include <cstring>
#include <iterator>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr const char* kXtorApiModule = "velmorrte.api";  // the API package: no deliverable of ours

// The declared fields, named once: the class declares them in this order.
#define VELMOR_XTOR_FIELDS_(X) X(r) X(er) X(ag) X(af) X(fid) X(bTD) X(xph) X(xh) X(p1) X(p2) X(aa) X(ak)
#define VELMOR_XTOR_FIELD_ENUM_(n) n,
#define VELMOR_XTOR_FIELD_MEMBER_(n) XF::n,
#define VELMOR_XTOR_FIELD_SLOT_(n) "__" #n,
enum class XF : unsigned char { VELMOR_XTOR_FIELDS_(VELMOR_XTOR_FIELD_ENUM_) };
constexpr XF kXtorAllFields[] = {VELMOR_XTOR_FIELDS_(VELMOR_XTOR_FIELD_MEMBER_)};
constexpr const char* kXtorFields[] = {VELMOR_XTOR_FIELDS_(VELMOR_XTOR_FIELD_SLOT_)};
#undef VELMOR_XTOR_FIELD_ENUM_
#undef VELMOR_XTOR_FIELD_MEMBER_
#undef VELMOR_XTOR_FIELD_SLOT_

// Read and written at their place while the executor's class keeps them: each message
// passes through several of them.
#define VELMOR_XTOR_FIELD_OBJ_(n) _PySlotName("_RunnableApiExecutor__" #n),
constinit const _PySlotName xtorSlots[] = {VELMOR_XTOR_FIELDS_(VELMOR_XTOR_FIELD_OBJ_)};
#undef VELMOR_XTOR_FIELD_OBJ_
#undef VELMOR_XTOR_FIELDS_
static_assert(std::size(kXtorFields) == std::size(xtorSlots));

nb::object XGet(h self_, XF field_) { return xtorSlots[static_cast<int>(field_)].GetOrNone(self_); }
void XSet(h self_, XF field_, h value_) { xtorSlots[static_cast<int>(field_)].Set(self_, value_); }

// None as a handle: the plain walk hands it where an argument is absent, with no count taken.
h XtorNone() noexcept { return h(Py_None); }

// Whether field_ of self_ holds value_: in place by known_ while its judgement stands.
[[gnu::always_inline]] inline bool XtorHolds(h self_, XF field_, h value_, const _RblKnownWord* known_) {
    if (known_ != nullptr)
        if (const std::optional<bool> held = known_->Holds(self_, value_))
            return *held;
    return xtorSlots[static_cast<int>(field_)].Holds(self_, value_);
}

// The nine hooks an executor runs, in the order the lookup compares them, with the
// guide's property that holds each.
struct XtorHookOfGuide {
    _ERblApiFuncTag tag;
    const char* guideProperty;
};
constexpr XtorHookOfGuide kXtorHooks[] = {
    {_ERblApiFuncTag::eRFTRunExecutable, "runExecutable"},
    {_ERblApiFuncTag::eRFTSetUpExecutable, "setUpRunnable"},
    {_ERblApiFuncTag::eRFTProcessExternalMsg, "procExternalMsg"},
    {_ERblApiFuncTag::eRFTProcessInternalMsg, "procInternalMsg"},
    {_ERblApiFuncTag::eRFTOnTimeoutExpired, "onTimeoutExpired"},
    {_ERblApiFuncTag::eRFTTearDownExecutable, "tearDownRunnable"},
    {_ERblApiFuncTag::eRFTProcessExternalQueue, "procExternalQueue"},
    {_ERblApiFuncTag::eRFTProcessInternalQueue, "procInternalQueue"},
    {_ERblApiFuncTag::eRFTOnRunProgressNotification, "onRunProgressNotification"},
};

h GuideClass() {
    static _PyProcessRef guideClass;
    return guideClass.GetOrBind([] { return nb::module_::import_(modpath::taskkit).attr("_ARblApiGuide"); });
}

nb::object Cmd(_EExecutionCmdID cmd_) { return nb::borrow(_RblMember(cmd_)); }

_PyProcessRef xtorApiCommandClass;

[[gnu::noinline]] h XtorBindApiCommandClass() {
    return xtorApiCommandClass.GetOrBind([] { return nb::module_::import_(kXtorApiModule).attr("EExecutionCmdID"); });
}

// The bound class read in line, the binding apart: every hook's answer may be compared with it.
h XtorApiCommandClass() {
    const h bound = xtorApiCommandClass.Get();
    return bound.is_valid() ? bound : XtorBindApiCommandClass();
}

// The command of a member of exactly the runtime's or the API's command class, read from
// its integer (which never changes) without the host's isinstance and index calls; none
// for any other object.
[[gnu::always_inline]] inline std::optional<_EExecutionCmdID> CmdOfMember(h res_) {
    const h type(reinterpret_cast<PyObject*>(Py_TYPE(res_.ptr())));
    // The API's class first while it is bound: an application's hook answers with its
    // members. Bound only where neither class answers, as the runtime's own hooks answer
    // with the runtime's.
    if (!type.is(xtorApiCommandClass.Get()) && !type.is(_PyEnumClass<_EExecutionCmdID>::Get()) && !type.is(XtorApiCommandClass()))
        return std::nullopt;
    // A member of an integer class holds a small integer: read from its compact form in line.
    if (PyLong_Check(res_.ptr()) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(res_.ptr())))
        return ExecCmdFromIntValue(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(res_.ptr())));
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(res_, overflow);
    return overflow != 0 ? _EExecutionCmdID::eAbortOrFailed : ExecCmdFromIntValue(value);
}

// The command a result converts to.
_EExecutionCmdID CmdOf(h res_) {
    const std::optional<_EExecutionCmdID> member = CmdOfMember(res_);
    return member ? *member : ExecCmdConvertFrom(res_);
}

// The construction's checks after the fields are set; the code of the first that fails.
std::optional<_EFwErrorCode> SetUp(h self_, h bUtRbl_, h apiGuide_, h fid_, h xcpHdlr_) {
    if (!_PyIsInstance(fid_, _PyEnumClass<_ERblApiFuncTag>::Get()))
        return _EFwErrorCode::VFE_00135;
    if (xcpHdlr_.is_none())
        return _EFwErrorCode::VFE_00136;
    if (!_PyIsInstance(apiGuide_, GuideClass()))
        return _EFwErrorCode::VFE_00137;
    const nb::object rbl = apiGuide_.attr("_runnable");
    if (!_PyIsInstance(rbl, _AbsRunnableClass()))
        return _EFwErrorCode::VFE_00138;
    const long long bits = nb::cast<long long>(nb::int_(fid_));
    if (bits < static_cast<long long>(_ERblApiFuncTag::eRFTRunExecutable) ||
        bits > static_cast<long long>(_ERblApiFuncTag::eRFTOnRunProgressNotification))
        return _EFwErrorCode::VFE_00139;
    const XtorHookOfGuide* found = nullptr;
    for (const XtorHookOfGuide& hook : kXtorHooks)
        if (static_cast<long long>(hook.tag) == bits)
            found = &hook;
    if (found == nullptr)
        return _EFwErrorCode::VFE_00146;
    const nb::object fn = apiGuide_.attr(found->guideProperty);
    if (fn.is_none())
        return _EFwErrorCode::VFE_00147;
    XSet(self_, XF::af, fn);
    const nb::object phase = fid_.attr("MapToTaskExecutionPhaseID")(nb::arg("bUTask_") = bUtRbl_);
    if (_PyTruth(phase.attr("_isNA")))
        return _EFwErrorCode::VFE_00140;
    XSet(self_, XF::r, rbl);
    XSet(self_, XF::xph, phase);
    return std::nullopt;
}

void Construct(h self_, h bUtRbl_, h apiGuide_, h fid_, h xcpHdlr_) {
    (void)_AbsSlotsObjectClass().attr("__init__")(self_);
    for (const XF field : kXtorAllFields)
        XSet(self_, field, nb::none());
    XSet(self_, XF::ag, apiGuide_);
    XSet(self_, XF::xh, xcpHdlr_);
    XSet(self_, XF::bTD, nb::bool_(false));
    XSet(self_, XF::fid, fid_);
    const std::optional<_EFwErrorCode> refused = SetUp(self_, bUtRbl_, apiGuide_, fid_, xcpHdlr_);
    if (!refused)
        return;
    XSet(self_, XF::r, nb::none());
    vlogapi::_LogOEC(true, *refused);
    (void)self_.attr("CleanUp")();
}

// A call with positional args_ (any iterable) and keyword kwargs_ (any mapping), as
// fn(*tuple(args_), **dict(kwargs_)): the hook gets a dict of its own, never kwargs_.
nb::object CallWith(h fn_, h args_, h kwargs_) {
    const nb::object positional =
        PyTuple_CheckExact(args_.ptr()) ? nb::borrow(args_) : _PyChecked(PySequence_Tuple(args_.ptr()));
    if (PyDict_CheckExact(kwargs_.ptr()) && PyDict_GET_SIZE(kwargs_.ptr()) == 0)
        return _PyChecked(PyObject_Call(fn_.ptr(), positional.ptr(), nullptr));
    const nb::object keywords = nb::handle(reinterpret_cast<PyObject*>(&PyDict_Type))(kwargs_);
    return _PyChecked(PyObject_Call(fn_.ptr(), positional.ptr(), keywords.ptr()));
}

// Whether the runnable runs an application task's hook, which takes no start arguments.
bool RunsXTaskHook(h rbl_) {
    if (!_PyTakesHookBody(rbl_, "_rblType"))
        return _PyTruth(rbl_.attr("_rblType").attr("isXTaskRunnable"));  // the class's override answers
    const std::shared_ptr<_AbsRunnable> part = _AbsRunnableOf(rbl_);
    const std::optional<_ERblType> type = part ? part->_rblType() : std::nullopt;
    if (!type) {
        // An invalid runnable's type is None, which has no such attribute.
        PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute 'isXTaskRunnable'");
        throw nb::python_error();
    }
    return IsXTaskRunnable(*type);
}

// The start arguments of the runnable's card: read in C++ while the runnable's class
// and the card's keep their accessors.
std::pair<nb::object, nb::object> StartArgsOf(h rbl_) {
    const nb::object card = _PyTakesHookBody(rbl_, "_xcard") ? _GetField(rbl_, _ERblField::xc) : nb::object(rbl_.attr("_xcard"));
    if (_PyTakesHookBody(card, "args") && _PyTakesHookBody(card, "kwargs"))
        if (const std::shared_ptr<_TaskXSheet> sheet = _FwObjectOf<_TaskXSheet>(card)) {
            const nb::ft_object_guard guard(card);  // as the card's own accessors: its first read fills it
            return {sheet->args(), sheet->kwargs()};
        }
    return {card.attr("args"), card.attr("kwargs")};
}

// The registered hook bodies. The host binds a C++ method to an instance with a
// bound-method object of the binding library's; its function and instance are read at
// their places, which the registration checks on a method bound for the purpose.
struct XtorBoundMethodLayout {
    PyObject_HEAD
    void* vectorcall;
    PyObject* func;
    PyObject* self;
};
// The registered bodies of one kind of hook (Body: _RblMessageHookBody or _RblRunHookBody).
template <class Body>
struct XtorBodies {
    struct Slot {
        std::atomic<PyObject*> fn{nullptr};  // kept for the process's life
        std::atomic<Body> body{nullptr};
    };
    Slot slots[4];

    // The body of hook_ bound to rbl_, or null: pointer comparisons only, per message.
    [[nodiscard]] Body Of(h hook_, h rbl_) const noexcept;
    // Registers body_ for the method fn_, at module set-up.
    void Register(h fn_, Body body_);
};
XtorBodies<_RblMessageHookBody> xtorMessageBodies;
XtorBodies<_RblRunHookBody> xtorRunBodies;
std::atomic<PyTypeObject*> xtorBoundMethodType{nullptr};  // null while no layout was confirmed

template <class Body>
Body XtorBodies<Body>::Of(h hook_, h rbl_) const noexcept {
    if (Py_TYPE(hook_.ptr()) != xtorBoundMethodType.load(std::memory_order_acquire))
        return nullptr;
    const auto* bound = reinterpret_cast<const XtorBoundMethodLayout*>(hook_.ptr());
    if (bound->self != rbl_.ptr())
        return nullptr;
    for (const Slot& known : slots)
        if (known.fn.load(std::memory_order_acquire) == bound->func)
            return known.body.load(std::memory_order_acquire);
    return nullptr;
}

template <class Body>
void XtorBodies<Body>::Register(h fn_, Body body_) {
    descrgetfunc bind = Py_TYPE(fn_.ptr())->tp_descr_get;
    if (bind == nullptr)
        return;  // not a method: the host's call stays
    // The layout confirmed on a method bound to None; a binding that lays it out otherwise
    // keeps the host's call for every hook.
    const nb::object probe = _PyChecked(bind(fn_.ptr(), Py_None, nullptr));
    const auto* bound = reinterpret_cast<const XtorBoundMethodLayout*>(probe.ptr());
    if (Py_TYPE(probe.ptr()) == Py_TYPE(fn_.ptr()) || bound->func != fn_.ptr() || bound->self != Py_None)
        return;
    for (Slot& slot : slots) {
        PyObject* expected = nullptr;
        if (!slot.fn.compare_exchange_strong(expected, fn_.ptr(), std::memory_order_acq_rel))
            continue;
        fn_.inc_ref();
        slot.body.store(body_, std::memory_order_release);
        xtorBoundMethodType.store(Py_TYPE(probe.ptr()), std::memory_order_release);
        return;
    }
    assert(false && "more hook bodies than slots");
}

// The body of hook_ bound to rbl_, or null: pointer comparisons only, per message.
_RblMessageHookBody XtorMessageBodyOf(h hook_, h rbl_) noexcept { return xtorMessageBodies.Of(hook_, rbl_); }

// A C++ failure of a body called directly, raised as the binding raises it from its call.
[[noreturn]] void XtorRaiseAsHost(const std::exception& e_) {
    PyObject* type = PyExc_RuntimeError;
    if (const auto* builtin = dynamic_cast<const nb::builtin_exception*>(&e_)) {
        switch (builtin->type()) {
            case nb::exception_type::type_error: type = PyExc_TypeError; break;
            case nb::exception_type::value_error: type = PyExc_ValueError; break;
            case nb::exception_type::key_error: type = PyExc_KeyError; break;
            case nb::exception_type::index_error: type = PyExc_IndexError; break;
            case nb::exception_type::attribute_error: type = PyExc_AttributeError; break;
            default: break;
        }
    }
    PyErr_SetString(type, e_.what());
    throw nb::python_error();
}

// known_: the body of hook_ bound to rbl_ as the caller judged it (a null body: the host's call).
inline nb::object XtorCallMessageHook(h hook_, h rbl_, const _RblDelivery& delivery_, h msg_, h callback_,
                               std::optional<_RblMessageHookBody> known_) {
    const _RblMessageHookBody body = known_ ? *known_ : XtorMessageBodyOf(hook_, rbl_);
    if (body == nullptr)
        return hook_(msg_, callback_);
    try {
        return body(rbl_, msg_, callback_, delivery_);
    } catch (const nb::python_error&) {
        throw;
    } catch (const std::exception& e) {
        XtorRaiseAsHost(e);
    }
}

// What one call of an executor reads before its hook runs: from its fields, or as a run
// phase found them once (the message hooks' parameters then passed directly).
struct XtorCall {
    h self;
    h rbl;
    // The message's delivery record, its view standing; a call without one (null) reads
    // the task itself.
    const _RblDelivery* delivery = nullptr;
    long long tag;
    h xph;
    h af;
    h p1;
    h p2;
    h ag = {};  // the guide, when a run phase read it once; null: read at the call
    const _RblKnownWord* cmdWord = nullptr;  // where ag keeps its command, as the run phase judged
    // What a run phase judged once of af and xph; none: judged by the call.
    std::optional<_RblMessageHookBody> body = std::nullopt;
    std::optional<_ETaskXPhaseID> xphID = std::nullopt;
};

// Calls the hook as its tag asks; none when a parameter it needs is missing (reported).
nb::object CallHook(const XtorCall& call_) {
    const h self_ = call_.self, rbl_ = call_.rbl, hook = call_.af;
    const long long tag_ = call_.tag;
    const auto refuse = [](_EFwErrorCode code_) {
        vlogapi::_LogOEC(true, code_);
        return nb::none();
    };
    switch (static_cast<_ERblApiFuncTag>(tag_)) {
        case _ERblApiFuncTag::eRFTOnTimeoutExpired: {
            const h p1 = call_.p1;
            const nb::object aa = XGet(self_, XF::aa), ak = XGet(self_, XF::ak);
            if (p1.is_none() || aa.is_none() || ak.is_none())
                return refuse(_EFwErrorCode::VFE_00142);
            nb::list args;
            args.append(p1);
            for (h a : aa)
                args.append(a);
            return CallWith(hook, args, ak);
        }
        case _ERblApiFuncTag::eRFTProcessInternalMsg:
        case _ERblApiFuncTag::eRFTProcessExternalMsg: {
            const h p1 = call_.p1, p2 = call_.p2;
            if (p1.is_none())
                return refuse(_EFwErrorCode::VFE_00143);
            if (!p2.is_none()) {
                const std::shared_ptr<_FwInvocable> cb = _FwObjectOf<_FwInvocable>(p2);
                if (!cb || !cb->isValid())
                    return refuse(_EFwErrorCode::VFE_00144);
            }
            return XtorCallMessageHook(hook, rbl_, *call_.delivery, p1, p2, call_.body);
        }
        case _ERblApiFuncTag::eRFTOnRunProgressNotification: {
            const h p1 = call_.p1;
            if (p1.is_none())
                return refuse(_EFwErrorCode::VFE_00145);
            return hook(p1);
        }
        case _ERblApiFuncTag::eRFTTearDownExecutable:
            if (_PyTruth(XGet(self_, XF::bTD)))
                return Cmd(_EExecutionCmdID::eStopOrNOK);
            XSet(self_, XF::bTD, nb::bool_(true));
            return hook();
        default:
            break;
    }
    if (RunsXTaskHook(rbl_))
        return hook();
    const auto [args, kwargs] = StartArgsOf(rbl_);
    return CallWith(hook, args, kwargs);
}

// A result of another type than a command or a Boolean is misuse: reported, and it stops.
nb::object CheckedResult(h rbl_, nb::object res_) {
    if (res_.is_none() || PyBool_Check(res_.ptr()) || CmdOfMember(res_) || _PyIsInstance(res_, _PyEnumClass<_EExecutionCmdID>::Get()))
        return res_;
    if (_PyIsInstance(res_, XtorApiCommandClass()))
        return res_;
    const std::string fmt = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_BAD_XCMD_RETURN_TYPE);
    const nb::object ctx = _BaseKit::_DeCapialize(rbl_.attr("_GetTaskApiContext")().attr("compactName"));
    const nb::object text = nb::str(fmt.data(), fmt.size()).attr("format")(res_.type().attr("__name__"), ctx);
    logapi::_LogErrorEC(_EFwErrorCode::UE_00259, _LogValueOf(text));
    return Cmd(_EExecutionCmdID::eStopOrNOK);
}

// Runs body_ with xcp_ as the exception being handled, as an except clause would.
template <class Body>
auto WhileHandling(h xcp_, Body&& body_) {
    struct Restore {
        PyObject* prev = PyErr_GetHandledException();
        ~Restore() {
            PyErr_SetHandledException(prev);
            Py_XDECREF(prev);
        }
    } restore;
    PyErr_SetHandledException(xcp_.ptr());
    return body_();
}

// The task failed by its hook's command: its state, then the lifecycle failure check.
void ProcXRAbort(h rbl_) {
    (void)rbl_.attr("_SetTaskPhase")(nb::cast(_ETaskState::eFailedByXCmdReturn));
    const nb::object empty = nb::handle(PyExc_Exception)();
    (void)WhileHandling(empty, [&] { return rbl_.attr("_CheckNotifyLcFailure")(); });
}

// The phase a member names: a member of exactly the phase class (an integer enumeration)
// by its integer, without the host's isinstance and attribute calls; anything else as the
// binding converts it.
bool XtorPhaseIDOf(h phase_, _ETaskXPhaseID& id_) {
    if (reinterpret_cast<PyObject*>(Py_TYPE(phase_.ptr())) == _PyEnumClass<_ETaskXPhaseID>::Get()) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(phase_.ptr(), &overflow);
        if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
            id_ = static_cast<_ETaskXPhaseID>(value);
            return true;
        }
        PyErr_Clear();
    }
    return nb::try_cast(phase_, id_, false);
}

// The phase on the driving task itself: the runnable's own setter only forwards to it.
// known_: the phase phase_ names, when the caller read it once.
void XtorSetTaskXPhase(const _RblTaskView& dtask_, h phase_, std::optional<_ETaskXPhaseID> known_ = std::nullopt) {
    if (dtask_.isNone())
        return;
    _ETaskXPhaseID id = known_.value_or(_ETaskXPhaseID{});
    if (dtask_.part && (known_ || XtorPhaseIDOf(phase_, id))) {
        dtask_.PlainPart()->_PlainSetTaskXPhase(id);
        return;
    }
    (void)_RblAttr(dtask_.task, "_SetTaskXPhase")(phase_);
}

// After the hook: the framework's phase set and the self check asked of the task the hook
// ran for, on before_'s finding of its C++ part while its class is judged as it was (the
// hook may have changed the class: the part is then found anew). judged_: whether before_
// was judged as it was.
[[gnu::always_inline]] inline bool XtorEndHookPhase(h rbl_, const _RblTaskView& before_, bool& judged_) {
    std::optional<_RblTaskView> anew;
    judged_ = before_.Judged();
    const _RblTaskView& task = judged_ ? before_ : anew.emplace(_RblTaskViewOf(rbl_, before_.task));
    if (task.part) {
        task.PlainPart()->_PlainSetTaskXPhase(_ETaskXPhaseID::eFwHandling);
        return IsScrNOK(task.part->_selfCheckResult());
    }
    XtorSetTaskXPhase(task, _RblMember(_ETaskXPhaseID::eFwHandling));
    return !task.isNone() && _PyTruth(task.task.attr("_selfCheckResult").attr("_isScrNOK"));
}

// A hook's command with its kept member, when the step that found the command read it
// (a null handle: not read), so that the executor's record finds it with no second look-up.
struct XtorEnd {
    _EExecutionCmdID cmd;
    h member;
};

// After the hook: its result checked, the phase and self check asked of the task it ran
// for (dtask_), the command recorded on the guide, and a failure command's abort.
// judged_: whether dtask_'s class was judged as it was, with no Python code run since.
[[gnu::always_inline]] inline XtorEnd XtorHookEnded(const XtorCall& call_, nb::object hookRes_, const _RblTaskView& dtask_,
                                                             bool* judged_ = nullptr) {
    const h rbl_ = call_.rbl;
    // A command member is read once: it needs no check of its type.
    const std::optional<_EExecutionCmdID> member = CmdOfMember(hookRes_);
    if (!member)
        hookRes_ = CheckedResult(rbl_, std::move(hookRes_));
    bool judged = false;
    const bool scrNOK = XtorEndHookPhase(rbl_, dtask_, judged);
    const _EExecutionCmdID res = scrNOK ? MapPyExecState2ExecCmdID(rbl_) : member ? *member : CmdOf(hookRes_);
    // Recorded as the kept member: the guide's own conversion makes it anew each call.
    // The member is kept for the process, the guide held by the call: handles will do.
    const h cmd = _RblMember(res);
    if (call_.ag.is_valid()) {
        // Mostly the member it holds already: compared in place while the guide's class stands.
        const std::optional<bool> held = call_.cmdWord != nullptr ? call_.cmdWord->Holds(call_.ag, cmd) : std::nullopt;
        if (!held.value_or(false)) {
            judged = false;  // a guide's own record may run Python code
            _RblGuideRecordExecCmd(call_.ag, cmd);
        }
    } else {
        judged = false;
        _RblGuideRecordExecCmd(XGet(call_.self, XF::ag), cmd);
    }
    if (!scrNOK && res == _EExecutionCmdID::eAbortOrFailed)
        ProcXRAbort(rbl_);
    if (judged_ != nullptr)
        *judged_ = judged && !scrNOK && res != _EExecutionCmdID::eAbortOrFailed;
    return {res, cmd};
}

XtorEnd Run(const XtorCall& call_) {
    const h rbl_ = call_.rbl;
    // The delivery's record as its batch judged it, with no Python code run since; a call
    // without one (or with what its caller found of the runnable only) judges its own,
    // which the hook's C++ body then reads.
    std::optional<_RblTaskView> own;
    std::optional<_RblDelivery> ownDelivery;
    std::optional<XtorCall> judged;
    if (call_.delivery == nullptr || call_.delivery->task == nullptr) {
        ownDelivery.emplace(call_.delivery != nullptr ? *call_.delivery : _RblDelivery{});
        ownDelivery->face = rbl_;
        ownDelivery->Judge(own.emplace(rbl_));
        judged.emplace(call_);
        judged->delivery = &*ownDelivery;
    }
    const XtorCall& call = judged ? *judged : call_;
    const _RblTaskView& dtask = *call.delivery->task;
    XtorSetTaskXPhase(dtask, call.xph, call.xphID);
    return XtorHookEnded(call, CallHook(call), dtask);
}

nb::object HandleEscaped(h self_, const nb::python_error& e_) {
    return XGet(self_, XF::xh)(_RblXcpAsHandled(e_.value()));
}

// A member of the tag class is an int; anything else set there converts as int() does.
long long XtorTagOf(h fid_) {
    return PyLong_Check(fid_.ptr()) ? _PyLongAsLongLong(fid_) : nb::cast<long long>(nb::int_(fid_));
}

// The result recorded in the executor's field; a field that holds that very member keeps it.
// known_: where the field is, as a run phase judged (null: asked of the class).
[[gnu::always_inline]] inline void XtorRecordResult(h self_, XtorEnd end_, const _RblKnownWord* known_ = nullptr) {
    const h cmd = end_.member.is_valid() ? end_.member : _RblMember(end_.cmd);
    if (!XtorHolds(self_, XF::er, cmd, known_))
        XSet(self_, XF::er, cmd);
}

// run_() for the executor self_, an escaped exception handed to its handler; the result recorded.
template <class RunFn>
[[gnu::always_inline]] inline _EExecutionCmdID XtorGuarded(h self_, RunFn&& run_, const _RblKnownWord* er_ = nullptr) {
    XtorEnd end{_EExecutionCmdID::eAbortOrFailed, h()};  // as a result of None converts
    try {
        end = run_();
    } catch (nb::python_error& e) {
        try {
            end = {CmdOf(HandleEscaped(self_, e)), h()};
        } catch (...) {
            XtorRecordResult(self_, end, er_);  // the handler's own failure passes on, the result recorded first
            throw;
        }
    }
    XtorRecordResult(self_, end, er_);
    return end.cmd;
}

_EExecutionCmdID ExecuteCall(const XtorCall& call_) {
    return XtorGuarded(call_.self, [&call_] { return Run(call_); });
}

}  // namespace

nb::object _RblXcpAsHandled(h xcp_) {
    const bool apiTask = _IsApiTaskException(xcp_);
    if ((apiTask && _IsXTXcp(xcp_)) || (!apiTask && _IsVmoXcpRoot(xcp_)))
        return nb::borrow(xcp_);
    const std::string tb = WhileHandling(xcp_, [] { return logapi::_GetFormattedTraceback(); });
    return _NewVmoBaseException(xcp_, nb::str(tb.data(), tb.size()));
}

_EExecutionCmdID _RblExecuteCmd(h self_) {
    const nb::object fid = XGet(self_, XF::fid);
    if (fid.is_none())
        return CmdOf(XGet(self_, XF::er));
    const nb::object rbl = XGet(self_, XF::r), xph = XGet(self_, XF::xph), af = XGet(self_, XF::af);
    const nb::object p1 = XGet(self_, XF::p1), p2 = XGet(self_, XF::p2);
    const _EExecutionCmdID res =
        ExecuteCall({.self = self_, .rbl = rbl, .tag = XtorTagOf(fid), .xph = xph, .af = af, .p1 = p1, .p2 = p2});
    for (const XF field : {XF::p1, XF::aa, XF::ak})
        XSet(self_, field, nb::none());
    return res;
}

template <class Call_>
void _RblReadExecutorFields(Call_& call_, h executor_, PyTypeObject* xtorType_, unsigned int xtorTag_) {
    call_.fidWord_ = _RblKnownWord::Of(xtorTag_, xtorSlots[static_cast<int>(XF::fid)].OffsetOn(xtorType_));
    call_.erWord_ = _RblKnownWord::Of(xtorTag_, xtorSlots[static_cast<int>(XF::er)].OffsetOn(xtorType_));
    call_.executor_ = nb::borrow(executor_);
    call_.xph_ = XGet(executor_, XF::xph);
    call_.af_ = XGet(executor_, XF::af);
    call_.ag_ = XGet(executor_, XF::ag);
    if (!call_.ag_.is_none())
        call_.cmdWord_ = _RblKnownWord::Of(_PyClassVersionTag(Py_TYPE(call_.ag_.ptr())), _RblGuideCmdWordOf(call_.ag_));
    if (_ETaskXPhaseID id{}; XtorPhaseIDOf(call_.xph_, id))
        call_.xphID_ = id;
}

std::optional<_RblMessageHookCall> _RblMessageHookCall::Of(h executor_) {
    if (!executor_.is_valid() || !executor_.type().is(_RunnableNested().executor))
        return std::nullopt;
    _RblMessageHookCall call;
    call.fid_ = XGet(executor_, XF::fid);
    if (call.fid_.is_none())
        return std::nullopt;
    call.tag_ = XtorTagOf(call.fid_);
    if (call.tag_ != static_cast<long long>(_ERblApiFuncTag::eRFTProcessExternalMsg) &&
        call.tag_ != static_cast<long long>(_ERblApiFuncTag::eRFTProcessInternalMsg))
        return std::nullopt;
    // The tags first: a change while judging leaves a tag that no longer matches.
    PyTypeObject* const xtorType = Py_TYPE(executor_.ptr());
    const unsigned int xtorTag = _PyClassVersionTag(xtorType);
    _RblReadExecutorFields(call, executor_, xtorType, xtorTag);
    call.rbl_ = XGet(executor_, XF::r);
    const unsigned int rblTag = _PyClassVersionTag(Py_TYPE(call.rbl_.ptr()));
    call.taskWord_ = _RblKnownWord::Of(rblTag, _rblFieldAttrs[static_cast<int>(_ERblField::ft)].OffsetOn(Py_TYPE(call.rbl_.ptr())));
    call.part_ = _AbsRunnableOf(call.rbl_);
    call.conn_ = _RblConnPartOf(call.rbl_);
    call.body_ = XtorMessageBodyOf(call.af_, call.rbl_);
    return call;
}

inline bool _RblMessageHookCall::Given(const _RblDelivery* delivery_) const {
    return delivery_ != nullptr && delivery_->task != nullptr && delivery_->face.is(rbl_) && delivery_->rbl == part_.get();
}

inline bool _RblMessageHookCall::RunsPlain(h msg_, h callback_, const _RblDelivery* delivery_) const {
    // The batch's record serves while it is of this very runnable, of a plain task whose
    // phase is known by its member; the runtime's own body of a message without callback.
    // What Run asks of the executor's fields is what this call read once; the message is no
    // None (a batch hands none), so the hook's argument checks have nothing to refuse.
    return Given(delivery_) && callback_.is_none() && body_ != nullptr && xphID_ && delivery_->task->part != nullptr && !msg_.is_none();
}

[[gnu::always_inline]] inline _EExecutionCmdID _RblMessageHookCall::RunPlain(h msg_, const _RblDelivery& delivery_, bool* judged_) const {
    return XtorGuarded(executor_, [&]() __attribute__((always_inline)) {
        const _RblTaskView& dtask = *delivery_.task;
        dtask.PlainPart()->_PlainSetTaskXPhase(*xphID_);
        const XtorCall call{.self = executor_, .rbl = rbl_, .delivery = &delivery_, .tag = tag_, .xph = xph_, .af = af_, .p1 = msg_,
                            .p2 = XtorNone(), .ag = ag_, .cmdWord = &cmdWord_};
        return XtorHookEnded(call, XtorCallMessageHook(af_, rbl_, delivery_, msg_, XtorNone(), body_), dtask, judged_);
    }, &erWord_);
}

inline bool _RblMessageHookCall::TaskStands(const _RblTaskView& task_, bool bJudged_) const {
    const std::optional<bool> held = taskWord_.Holds(rbl_, task_.task);
    return held ? *held && bJudged_ : task_.Stands(rbl_);
}

_EExecutionCmdID _RblMessageHookCall::Execute(h msg_, h callback_, const _RblDelivery* delivery_) const {
    // A clean-up empties the tag first: the executor's own way then answers.
    if (!XtorHolds(executor_, XF::fid, fid_, &fidWord_)) {
        _RblSetExecutorParams(executor_, msg_, callback_, nb::none(), nb::none());
        return _RblExecuteCmd(executor_);
    }
    if (RunsPlain(msg_, callback_, delivery_))
        return RunPlain(msg_, *delivery_);
    // Else the batch's record serves while it is of this very runnable; else the call judges its own.
    const bool given = Given(delivery_);
    const _RblDelivery found{.face = rbl_, .rbl = part_.get(), .conn = &conn_};  // the run judges the rest
    return ExecuteCall({.self = executor_, .rbl = rbl_, .delivery = given ? delivery_ : &found, .tag = tag_, .xph = xph_, .af = af_,
                        .p1 = msg_, .p2 = callback_, .ag = ag_, .body = body_, .xphID = xphID_});
}

_EExecutionCmdID _RblMessageHookCall::Evaluated(h msg_, _AbsRunnable* rbl_, const _RblDelivery& delivery_,
                                                std::optional<_EExecutionCmdID> res_) const {
    const _RblEvalArgs args{.bCheckBefore = false, .rbl = rbl_, .hook = this, .msg = msg_, .callback = XtorNone(), .delivery = &delivery_};
    return res_ ? _RblEvalAfterCall(delivery_.face, *res_, args) : _RblEvalXR(delivery_.face, args);
}

_EExecutionCmdID _RblMessageHookCall::Deliver(h msg_, _AbsRunnable* rbl_, const _RblDelivery& delivery_) const {
    if (rbl_ != nullptr && RunsPlain(msg_, XtorNone(), &delivery_))
        return DeliverPlain(msg_, *rbl_, delivery_);
    return Evaluated(msg_, rbl_, delivery_, std::nullopt);
}

_EExecutionCmdID _RblMessageHookCall::DeliverPlain(h msg_, _AbsRunnable& rblPart_, const _RblDelivery& delivery_) const {
    const h face = delivery_.face;
    const auto evaluated = [&](std::optional<_EExecutionCmdID> res_) { return Evaluated(msg_, &rblPart_, delivery_, res_); };
    // The plain walk: nothing of the evaluation's own refusals applies to a hook found once
    // (no executor nor result given), and the executor's own way is for its clean-up alone.
    const _RblTaskView& task = *delivery_.task;
    if (task.part == nullptr || !XtorHolds(executor_, XF::fid, fid_, &fidWord_))
        return evaluated(std::nullopt);
    bool judged = false;  // the hook's end judged the view's class with no Python code run since
    const _EExecutionCmdID res = RunPlain(msg_, delivery_, &judged);
    // After a hook that answered continue, while the face keeps every delivery member, the
    // mode has not moved since the last update found no change and the view stands for the
    // face's field: the mode check answers continue unasked, and the error processing reads
    // the mode word and the task's phase this walk read. Anything else is the evaluation's.
    const std::uint64_t modeWord = _LcModeWordNow();
    const bool faceKeeps = delivery_.classes != nullptr ? delivery_.classes->FaceKeeps(face) : rblPart_._deliveryMembers(0).KeepsAll(face);
    if (res != _EExecutionCmdID::eContinueOrOK || !faceKeeps || !rblPart_._ModeQuietAt(modeWord) ||
        !TaskStands(task, judged))
        return evaluated(res);
    // The view's one reading of the phase since the hook answers both questions, and the
    // error processing takes their answers; the view is of a plain part (asked first), whose
    // cease block is read off it in line.
    if (task.Is(_ERblTaskPredicate::eIsAborting) || task.part->ceaseTLBState() != _ELcCeaseTLBState::eNone)
        return res;
    // A command other than continue moves the task's state, as the evaluation does.
    const _EExecutionCmdID cmd = rblPart_._ProcErrorsOn(face, task, modeWord, true);
    return cmd == _EExecutionCmdID::eContinueOrOK ? cmd : evaluated(cmd);
}

std::optional<_RblRunHookCall> _RblRunHookCall::Of(h executor_) {
    if (!executor_.is_valid() || !executor_.type().is(_RunnableNested().executor))
        return std::nullopt;
    _RblRunHookCall call;
    call.fid_ = XGet(executor_, XF::fid);
    if (!PyLong_Check(call.fid_.ptr()) || XtorTagOf(call.fid_) != static_cast<long long>(_ERblApiFuncTag::eRFTRunExecutable))
        return std::nullopt;
    call.rbl_ = XGet(executor_, XF::r);
    if (call.rbl_.is_none())
        return std::nullopt;
    // The tags first: a change while judging leaves a tag that no longer matches.
    PyTypeObject* const xtorType = Py_TYPE(executor_.ptr());
    call.xtorType_ = xtorType;
    const unsigned int xtorTag = _PyClassVersionTag(xtorType);
    call.rblTag_ = _PyClassVersionTag(Py_TYPE(call.rbl_.ptr()));
    if (call.rblTag_ == 0 || _PyClassHookTake(call.rbl_, "_rblType") != _EPyHookTake::eBody ||
        _PyClassHookTake(call.rbl_, "_xcard") != _EPyHookTake::eBody)
        return std::nullopt;
    call.part_ = _AbsRunnableOf(call.rbl_);
    if (!call.part_)
        return std::nullopt;
    call.card_ = _GetField(call.rbl_, _ERblField::xc);
    if (!call.card_.is_none()) {
        call.cardTag_ = _PyClassVersionTag(Py_TYPE(call.card_.ptr()));
        if (call.cardTag_ != 0 && _PyClassHookTake(call.card_, "args") == _EPyHookTake::eBody &&
            _PyClassHookTake(call.card_, "kwargs") == _EPyHookTake::eBody)
            call.sheet_ = _FwObjectOf<_TaskXSheet>(call.card_);
    }
    _RblReadExecutorFields(call, executor_, xtorType, xtorTag);
    call.body_ = xtorRunBodies.Of(call.af_, call.rbl_);
    return call;
}

bool _RblRunHookCall::Stands() const {
    if (__atomic_load_n(&Py_TYPE(rbl_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE) != rblTag_)
        return false;
    return card_.is_none() ||
           (_FieldHolds(rbl_, _ERblField::xc, card_) && __atomic_load_n(&Py_TYPE(card_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE) == cardTag_);
}

namespace {

// Whether a call with args_ and kwargs_ hands the hook no argument.
bool XtorNoStartArgs(h args_, h kwargs_) {
    return PyTuple_CheckExact(args_.ptr()) && PyTuple_GET_SIZE(args_.ptr()) == 0 && PyDict_CheckExact(kwargs_.ptr()) &&
           PyDict_GET_SIZE(kwargs_.ptr()) == 0;
}

// body_ called directly: what it raises other than a host exception as the binding raises it.
nb::object XtorCallRunBody(_RblRunHookBody body_, h rbl_, const std::shared_ptr<_AbsRunnable>& part_, const _RblDelivery& cycle_) {
    try {
        return body_(rbl_, part_, cycle_);
    } catch (const nb::python_error&) {
        throw;
    } catch (const std::exception& e) {
        XtorRaiseAsHost(e);
    }
}

}  // namespace

_EExecutionCmdID _RblRunHookCall::Execute(const _RblDelivery* cycle_) const {
    // A clean-up empties the tag first; an invalid runnable's type is asked as the host asks it.
    if (!XtorHolds(executor_, XF::fid, fid_, &fidWord_) || !Stands())
        return _RblExecuteCmd(executor_);
    const std::optional<_ERblType> type = part_->_rblType();
    const bool xtaskHook = type && IsXTaskRunnable(*type);
    if (!type || (!xtaskHook && !sheet_))
        return _RblExecuteCmd(executor_);
    // The cycle's view while it is of this very runnable; else one of the call's own.
    const bool given = cycle_ != nullptr && cycle_->task != nullptr && cycle_->face.is(rbl_) && cycle_->rbl == part_.get();
    const _EExecutionCmdID res = XtorGuarded(executor_, [&] {
        std::optional<_RblTaskView> own;
        const _RblTaskView& dtask = given ? *cycle_->task : own.emplace(rbl_);
        XtorSetTaskXPhase(dtask, xph_, xphID_);
        nb::object hookRes;
        if (xtaskHook) {
            hookRes = af_();
        } else {
            nb::object args, kwargs;
            {
                const nb::ft_object_guard guard(card_);  // as the card's own accessors: its first read fills it
                args = sheet_->args();
                kwargs = sheet_->kwargs();
            }
            // The registered body of a hook that takes no start arguments: what the host's
            // call of the bound method would run, with the cycle's record, whose view of a
            // plain task the phase set above left standing.
            const bool bodyRuns = given && body_ != nullptr && dtask.part != nullptr && xphID_ && XtorNoStartArgs(args, kwargs);
            hookRes = bodyRuns ? XtorCallRunBody(body_, rbl_, part_, *cycle_) : CallWith(af_, args, kwargs);
        }
        const XtorCall call{.self = executor_, .rbl = rbl_, .tag = static_cast<long long>(_ERblApiFuncTag::eRFTRunExecutable),
                            .xph = xph_, .af = af_, .p1 = XtorNone(), .p2 = XtorNone(), .ag = ag_, .cmdWord = &cmdWord_};
        return XtorHookEnded(call, std::move(hookRes), dtask);
    }, &erWord_);
    for (const XF field : {XF::p1, XF::aa, XF::ak})
        if (!xtorSlots[static_cast<int>(field)].HoldsNone(executor_))
            XSet(executor_, field, nb::none());
    return res;
}

nb::object _RblExecute(h self_) {
    if (!XGet(self_, XF::fid).is_none())
        (void)_RblExecuteCmd(self_);
    return XGet(self_, XF::er);
}

void _RblSetExecutorParams(h self_, h p1_, h p2_, h args_, h kwargs_) {
    if (XGet(self_, XF::fid).is_none())
        return;
    XSet(self_, XF::p1, p1_);
    XSet(self_, XF::p2, p2_);
    XSet(self_, XF::aa, args_);
    XSet(self_, XF::ak, kwargs_);
}

namespace {

nb::object XtorText(h self_) {
    const nb::object fid = XGet(self_, XF::fid);
    if (fid.is_none())
        return nb::none();
    const std::string fmt = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_002);
    return nb::str(fmt.data(), fmt.size())
        .attr("format")(self_.type().attr("__name__"), XGet(self_, XF::r).attr("_runnableName"), fid.attr("functionName"));
}

}  // namespace

void _RblRegisterMessageHookBody(h fn_, _RblMessageHookBody body_) { xtorMessageBodies.Register(fn_, body_); }

void _RblRegisterRunHookBody(h fn_, _RblRunHookBody body_) { xtorRunBodies.Register(fn_, body_); }

nb::object _MakeRunnableApiExecutorClass(nb::module_& m_) {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    nb::list slots;
    for (const char* field : kXtorFields)
        slots.append(field);
    return _MakePyClass(
        m_, {.name = "_RunnableApiExecutor",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {{"__init__", _PyMethod("__init__", &Construct, nb::arg("bUtRbl_").none(), nb::arg("apiGuide_").none(),
                                              nb::arg("fid_").none(), nb::arg("xcpHdlr_").none())},
                       {"_SetExecutorParams", _PyMethod("_SetExecutorParams", &_RblSetExecutorParams, optional("param1_"), optional("param2_"),
                                                        optional("args_"), optional("kwargs_"))},
                       {"_Execute", _PyMethod("_Execute", &_RblExecute)},
                       _PyHookAttr("_ToString", &XtorText),
                       _PyHookAttr("_CleanUp",
                                   [](h self) {
                                       for (const XF field : kXtorAllFields)
                                           XSet(self, field, nb::none());
                                   })},
             .slots = nb::tuple(slots)});
}

}  // namespace velmor
