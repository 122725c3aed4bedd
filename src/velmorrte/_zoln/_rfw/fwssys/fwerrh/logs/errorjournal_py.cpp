// The Python class _ErrorJournal over the C++ entry, and the faces of C++-made entries.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr const char* kLockResModule = modpath::lockres;

_PyProcessRef journalClass;
_PyProcessRef mutexClass;

std::shared_ptr<_ErrorJournal> JournalOf(h self_) {
    return _FwObjectOrRaise<_ErrorJournal>(self_, "_ErrorJournal");
}

std::optional<_EErrorImpact> ImpactOf(h obj_) {
    return _MemberOf<_EErrorImpact>(obj_);
}

nb::object MakeFace(const std::shared_ptr<_IRDLogRP>& provider_) {
    std::shared_ptr<_ErrorJournal> entry = std::dynamic_pointer_cast<_ErrorJournal>(provider_);
    if (!entry)
        return {};
    return _FaceOf(entry, journalClass.Get());
}

void Init(h self_, h errLogType_, h errCode_, h taskName_, h taskID_, h shortMsg_, h longMsg_, h cloneby_,
          h doSkipSetup_, h xrn_) {
    const _ErrorJournalArgs args = _ErrorJournalArgsOf(errLogType_, errCode_, taskName_, taskID_, shortMsg_, longMsg_,
                                                       cloneby_, doSkipSetup_, xrn_);
    auto entry = std::make_shared<_ErrorJournal>();
    _AttachFwObject(self_, entry);  // first: a refused set-up cleans up through the face's own hooks
    entry->_SetUpEJ(args);
}

void SetTaskInstance(h self_, h tskInst_, h bAdaptTaskInfo_) {
    std::optional<_TaskStamp> stamp;
    if (_PyTruth(bAdaptTaskInfo_) && !tskInst_.is_none() && _PyTruth(tskInst_.attr("isValid")))
        stamp = _TaskStamp{.dtaskName = _LogValueOf(tskInst_.attr("dtaskName")),
                           .dtaskUID = _LogValueOf(tskInst_.attr("dtaskUID"))};
    JournalOf(self_)->_SetTaskInstance(_LogValueOf(tskInst_), stamp);
}

void SetErrorImpact(h self_, h eErrImpact_, h mtxErrImpact_) {
    std::shared_ptr<_Mutex> m;
    if (!mtxErrImpact_.is_none() && !(m = _FwObjectOf<_Mutex>(mtxErrImpact_)))
        throw nb::type_error("_ErrorJournal._SetErrorImpact: mtxErrImpact_ must be None or a _Mutex");
    JournalOf(self_)->_SetErrorImpact(ImpactOf(eErrImpact_), std::move(m));
}

nb::object LockInstance(h self_) {
    std::shared_ptr<_Mutex> m = JournalOf(self_)->_LockInstance();
    if (!m)
        return nb::none();
    const nb::handle cls =
        mutexClass.GetOrBind([] { return nb::module_::import_(kLockResModule).attr("_Mutex"); });
    return _FaceOf(m, cls);
}

_PyAttrs JournalAttrs() {
    const auto none = nb::none();
    return {
        {"__init__", _PyMethod("__init__", &Init, _PyAnyArg("errLogType_"), _PyAnyArg("errCode_") = none,
                               _PyAnyArg("taskName_") = none, _PyAnyArg("taskID_") = none, _PyAnyArg("shortMsg_") = none,
                               _PyAnyArg("longMsg_") = none, _PyAnyArg("cloneby_") = none, _PyAnyArg("doSkipSetup_") = false,
                               _PyAnyArg("xrn_") = none)},
        {"_isShared", _PyProperty([](h self) { return JournalOf(self)->_isShared(); })},
        {"isAnonymousError", _PyProperty([](h self) { return JournalOf(self)->isAnonymousError(); })},
        {"_logAnomalyEnclosedBy", _PyProperty([](h self) { return _PyObjectOf(JournalOf(self)->_logAnomalyEnclosedBy()); })},
        {"_SetTaskInstance",
         _PyMethod("_SetTaskInstance", &SetTaskInstance, _PyAnyArg("tskInst_"), _PyAnyArg("bAdaptTaskInfo_") = false)},
        {"_SetErrorImpact",
         _PyMethod("_SetErrorImpact", &SetErrorImpact, _PyAnyArg("eErrImpact_"), _PyAnyArg("mtxErrImpact_") = none)},
        {"_UpdateErrorImpact", _PyMethod(
                                   "_UpdateErrorImpact",
                                   [](h self, h ei) { JournalOf(self)->_UpdateErrorImpact(ImpactOf(ei)); },
                                   _PyAnyArg("eErrImpact_"))},
        {"_MakeClone", _PyMethod(
                           "_MakeClone",
                           [](h self, h ei, h task) { JournalOf(self)->_MakeClone(ImpactOf(ei), _LogValueOf(task)); },
                           _PyAnyArg("eErrorImpact_"), _PyAnyArg("tskInst_"))},
        {"_LockInstance", _PyMethod("_LockInstance", &LockInstance)},
    };
}

}  // namespace

nb::handle _ErrorJournalClass() {
    return journalClass.GetOrImport(kErrorJournalModule);
}

_ErrorJournalArgs _ErrorJournalArgsOf(h errLogType_, h errCode_, h taskName_, h taskID_, h shortMsg_, h longMsg_,
                                      h cloneby_, h doSkipSetup_, h xrn_) {
    _ErrorJournalArgs args{.errLogType = _MemberOf<_ELogType>(errLogType_),
                           .errCode = _LogValueOf(errCode_),
                           .taskName = _LogValueOf(taskName_),
                           .taskID = _LogValueOf(taskID_),
                           .shortMsg = _LogValueOf(shortMsg_),
                           .longMsg = _LogValueOf(longMsg_),
                           .cloneby = std::monostate(),
                           .doSkipSetup = _PyTruth(doSkipSetup_),
                           .xrn = _LogValueOf(xrn_),
                           .errCodeTypeName = _PyStrText(errCode_.type().attr("__name__"))};
    if (cloneby_.is_none())
        return args;
    if (std::shared_ptr<_LogItem> source = _FwObjectOf<_LogItem>(cloneby_))
        args.cloneby = std::shared_ptr<const _LogItem>(std::move(source));
    else if (_PyCheckedStatus(PyObject_IsInstance(cloneby_.ptr(), _LogItemClass().ptr())) == 1)
        args.cloneby = std::shared_ptr<const _LogItem>(std::make_shared<_LogItem>());  // never set up: invalid
    else
        args.cloneby = _NotALogItem{};
    return args;
}

void _BindErrorJournal(nb::module_& m_) {
    (void)journalClass.BindOnce(
        _MakePyClass(m_, {.name = "_ErrorJournal", .bases = nb::make_tuple(_LogItemClass()), .attrs = JournalAttrs()}));
    _RegisterRDLogRPFace(&MakeFace);
}

}  // namespace velmor
