// The executor of one runnable hook. Its references (runnable, guide, hook, handler,
// parameters) live in declared fields; the runnable and its executors refer to each
// other until the executor's clean-up empties every field.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_guides.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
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

#include <cstring>
#include <iterator>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr const char* kXtorApiModule = "velmorrte.api";  // the API package: no deliverable of ours

constexpr const char* kXtorFields[] = {"__r",  "__er", "__ag", "__af", "__fid", "__bTD",
                                       "__xph", "__xh", "__p1", "__p2", "__aa",  "__ak"};
// The instance attributes of the fields, in the same order.
constexpr const char* kXtorFieldAttrs[] = {
    "_RunnableApiExecutor__r",   "_RunnableApiExecutor__er",  "_RunnableApiExecutor__ag",  "_RunnableApiExecutor__af",
    "_RunnableApiExecutor__fid", "_RunnableApiExecutor__bTD", "_RunnableApiExecutor__xph", "_RunnableApiExecutor__xh",
    "_RunnableApiExecutor__p1",  "_RunnableApiExecutor__p2",  "_RunnableApiExecutor__aa",  "_RunnableApiExecutor__ak"};
static_assert(std::size(kXtorFields) == std::size(kXtorFieldAttrs));

nb::handle XtorField(const char* name_) {
    for (std::size_t i = 0; i < std::size(kXtorFields); ++i)
        if (std::strcmp(kXtorFields[i], name_) == 0)
            return _RblName(kXtorFieldAttrs[i]);
    throw nb::attribute_error(name_);  // a field of this file's own table: never reached
}

nb::object XGet(h self_, const char* name_) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(self_.ptr(), XtorField(name_).ptr(), &found) < 0)
        throw nb::python_error();
    return found != nullptr ? nb::steal(found) : nb::none();
}
void XSet(h self_, const char* name_, h value_) { nb::setattr(self_, XtorField(name_), value_); }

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
    XSet(self_, "__af", fn);
    const nb::object phase = fid_.attr("MapToTaskExecutionPhaseID")(nb::arg("bUTask_") = bUtRbl_);
    if (_PyTruth(phase.attr("_isNA")))
        return _EFwErrorCode::VFE_00140;
    XSet(self_, "__r", rbl);
    XSet(self_, "__xph", phase);
    return std::nullopt;
}

void Construct(h self_, h bUtRbl_, h apiGuide_, h fid_, h xcpHdlr_) {
    (void)_AbsSlotsObjectClass().attr("__init__")(self_);
    for (const char* field : kXtorFields)
        XSet(self_, field, nb::none());
    XSet(self_, "__ag", apiGuide_);
    XSet(self_, "__xh", xcpHdlr_);
    XSet(self_, "__bTD", nb::bool_(false));
    XSet(self_, "__fid", fid_);
    const std::optional<_EFwErrorCode> refused = SetUp(self_, bUtRbl_, apiGuide_, fid_, xcpHdlr_);
    if (!refused)
        return;
    XSet(self_, "__r", nb::none());
    vlogapi::_LogOEC(true, *refused);
    (void)self_.attr("CleanUp")();
}

// A call with positional args_ (any iterable) and keyword kwargs_ (any mapping).
nb::object CallWith(h fn_, h args_, h kwargs_) {
    const nb::object builtins = nb::module_::import_("builtins");
    const nb::object positional = builtins.attr("tuple")(args_), keywords = builtins.attr("dict")(kwargs_);
    return _PyChecked(PyObject_Call(fn_.ptr(), positional.ptr(), keywords.ptr()));
}

// Calls the hook as its tag asks; none when a parameter it needs is missing (reported).
nb::object CallHook(h self_, h rbl_, long long tag_) {
    const nb::object hook = XGet(self_, "__af");
    const auto refuse = [](_EFwErrorCode code_) {
        vlogapi::_LogOEC(true, code_);
        return nb::none();
    };
    switch (static_cast<_ERblApiFuncTag>(tag_)) {
        case _ERblApiFuncTag::eRFTOnTimeoutExpired: {
            const nb::object p1 = XGet(self_, "__p1"), aa = XGet(self_, "__aa"), ak = XGet(self_, "__ak");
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
            const nb::object p1 = XGet(self_, "__p1"), p2 = XGet(self_, "__p2");
            if (p1.is_none())
                return refuse(_EFwErrorCode::VFE_00143);
            if (!p2.is_none()) {
                const std::shared_ptr<_FwInvocable> cb = _FwObjectOf<_FwInvocable>(p2);
                if (!cb || !cb->isValid())
                    return refuse(_EFwErrorCode::VFE_00144);
            }
            return hook(p1, p2);
        }
        case _ERblApiFuncTag::eRFTOnRunProgressNotification: {
            const nb::object p1 = XGet(self_, "__p1");
            if (p1.is_none())
                return refuse(_EFwErrorCode::VFE_00145);
            return hook(p1);
        }
        case _ERblApiFuncTag::eRFTTearDownExecutable:
            if (_PyTruth(XGet(self_, "__bTD")))
                return Cmd(_EExecutionCmdID::eStopOrNOK);
            XSet(self_, "__bTD", nb::bool_(true));
            return hook();
        default:
            break;
    }
    if (_PyTruth(rbl_.attr("_rblType").attr("isXTaskRunnable")))
        return hook();
    const nb::object card = rbl_.attr("_xcard");
    return CallWith(hook, card.attr("args"), card.attr("kwargs"));
}

h XtorApiCommandClass() {
    static _PyProcessRef apiCommandClass;
    return apiCommandClass.GetOrBind([] { return nb::module_::import_(kXtorApiModule).attr("EExecutionCmdID"); });
}

// A result of another type than a command or a Boolean is misuse: reported, and it stops.
nb::object CheckedResult(h rbl_, nb::object res_) {
    if (res_.is_none() || PyBool_Check(res_.ptr()) || _PyIsInstance(res_, _PyEnumClass<_EExecutionCmdID>::Get()))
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
    const nb::object empty = nb::module_::import_("builtins").attr("Exception")();
    (void)WhileHandling(empty, [&] { return rbl_.attr("_CheckNotifyLcFailure")(); });
}

// The phase on the driving task itself: the runnable's own setter only forwards to it.
void XtorSetTaskXPhase(h dtask_, h phase_) {
    if (dtask_.is_none())
        return;
    _ETaskXPhaseID id{};
    if (const std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(dtask_); part && nb::try_cast(phase_, id, false)) {
        part->_SetTaskXPhase(id);
        return;
    }
    (void)_RblAttr(dtask_, "_SetTaskXPhase")(phase_);
}

void XtorSetTaskXPhase(h dtask_, _ETaskXPhaseID id_) {
    if (const std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(dtask_))
        part->_SetTaskXPhase(id_);
    else
        XtorSetTaskXPhase(dtask_, _RblMember(id_));
}

bool XtorIsScrNOK(h dtask_) {
    if (dtask_.is_none())
        return false;
    if (const std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(dtask_))
        return IsScrNOK(part->_selfCheckResult());
    return _PyTruth(dtask_.attr("_selfCheckResult").attr("_isScrNOK"));
}

nb::object Run(h self_, h rbl_, long long tag_) {
    const nb::object dtask = _RblTask(rbl_);
    XtorSetTaskXPhase(dtask, XGet(self_, "__xph"));
    nb::object res = CheckedResult(rbl_, CallHook(self_, rbl_, tag_));
    XtorSetTaskXPhase(dtask, _ETaskXPhaseID::eFwHandling);
    const bool scrNOK = XtorIsScrNOK(dtask);
    if (scrNOK)
        res = Cmd(MapPyExecState2ExecCmdID(rbl_));
    // Converted here, to the kept member: the guide's own conversion makes it anew each call.
    res = Cmd(ExecCmdConvertFrom(res));
    _RblGuideRecordExecCmd(XGet(self_, "__ag"), res);
    if (!scrNOK && ExecCmdConvertFrom(res) == _EExecutionCmdID::eAbortOrFailed)
        ProcXRAbort(rbl_);
    return res;
}

nb::object HandleEscaped(h self_, const nb::python_error& e_) {
    return XGet(self_, "__xh")(_RblXcpAsHandled(e_.value()));
}

}  // namespace

nb::object _RblXcpAsHandled(h xcp_) {
    const bool apiTask = _IsApiTaskException(xcp_);
    if ((apiTask && _IsXTXcp(xcp_)) || (!apiTask && _IsVmoXcpRoot(xcp_)))
        return nb::borrow(xcp_);
    const std::string tb = WhileHandling(xcp_, [] { return logapi::_GetFormattedTraceback(); });
    return _NewVmoBaseException(xcp_, nb::str(tb.data(), tb.size()));
}

nb::object _RblExecute(h self_) {
    const nb::object fid = XGet(self_, "__fid");
    if (fid.is_none())
        return XGet(self_, "__er");
    const nb::object rbl = XGet(self_, "__r");
    const long long tag = nb::cast<long long>(nb::int_(fid));
    nb::object res = nb::none();
    const auto record = [&] { XSet(self_, "__er", Cmd(ExecCmdConvertFrom(res))); };
    try {
        res = Run(self_, rbl, tag);
    } catch (nb::python_error& e) {
        try {
            res = HandleEscaped(self_, e);
        } catch (...) {
            record();  // the handler's own failure passes on, the result recorded first
            throw;
        }
    }
    record();
    for (const char* field : {"__p1", "__aa", "__ak"})
        XSet(self_, field, nb::none());
    return XGet(self_, "__er");
}

void _RblSetExecutorParams(h self_, h p1_, h p2_, h args_, h kwargs_) {
    if (XGet(self_, "__fid").is_none())
        return;
    XSet(self_, "__p1", p1_);
    XSet(self_, "__p2", p2_);
    XSet(self_, "__aa", args_);
    XSet(self_, "__ak", kwargs_);
}

namespace {

nb::object XtorText(h self_) {
    const nb::object fid = XGet(self_, "__fid");
    if (fid.is_none())
        return nb::none();
    const std::string fmt = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_002);
    return nb::str(fmt.data(), fmt.size())
        .attr("format")(self_.type().attr("__name__"), XGet(self_, "__r").attr("_runnableName"), fid.attr("functionName"));
}

}  // namespace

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
                                       for (const char* field : kXtorFields)
                                           XSet(self, field, nb::none());
                                   })},
             .slots = nb::tuple(slots)});
}

}  // namespace velmor
