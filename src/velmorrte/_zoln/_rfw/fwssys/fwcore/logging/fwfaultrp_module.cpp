// The stand-in of the outside module fwfaultrp: the error-report base of the log
// director, on the lifecycle delegate client. Instances carry their C++ base.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/fwfaultrp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;
using namespace velmor;

std::shared_ptr<_FwFaultRp> FaultRpOf(h self_) {
    return _FwObjectOrRaise<_FwFaultRp>(self_, "_FwFaultRp");
}

// A new entry of the error or the fatal group, or None (another group, or no entry
// could be built). An entry only refers to its log exception, so the published log
// manager keeps a fatal entry's exception, as it keeps those of the entries it makes;
// without one the exception goes when the call returns.
nb::object CreateErrorJournal(h taskName_, h taskUID_, h logTypeGroup_, h logType_, h shortMsg_, h longMsg_, h errCode_,
                              h sysOpXcp_, h xcpTraceback_, h xrn_) {
    const std::optional<_ELogType> group = _MemberOf<_ELogType>(logTypeGroup_);
    const std::optional<_ELogType> type = _MemberOf<_ELogType>(logType_);
    if (!group || !type || (*group != _ELogType::ERR && *group != _ELogType::FTL))
        return nb::none();
    long long uid = 0;
    if (!taskUID_.is_none() && !nb::try_cast(taskUID_, uid, false))
        throw nb::type_error("taskUID_: a task id (an integer within 64 bits) or None is required");
    const _ErrorEntryArgs args{.taskName = _LogValueOf(taskName_),
                               .taskID = taskUID_.is_none() ? std::nullopt : std::optional(uid),
                               .logTypeGroup = *group,
                               .logType = *type,
                               .shortMsg = _LogValueOf(shortMsg_),
                               .longMsg = _LogValueOf(longMsg_),
                               .errCode = _LogValueOf(errCode_),
                               .sysOpXcp = _LogValueOf(sysOpXcp_),
                               .xcpTraceback = _LogValueOf(xcpTraceback_),
                               .xrn = _LogValueOf(xrn_)};
    _LogValue logXcp;
    const std::shared_ptr<_ErrorJournal> entry = _FwFaultRp::_CreateErrorJournal(args, &logXcp);
    if (const auto director = std::dynamic_pointer_cast<_LogDirector>(_AbsLogDirector::GetInstance())) {
        if (const std::shared_ptr<_LogDirectorData> data = director->_data())
            data->KeepLogXcp(std::move(logXcp));
    }
    return _PyOfLogItem(entry);
}

// The report stage over the host's entry and delegate information; the caller's level
// of the API lock passes to the stage, which gives it back.
nb::object ProcessErrorJournal(h self_, h entry_, h curPInfo_, h bApiLogType_, h bUnhandledVmoBaseXcp_,
                               h logApiOpOption_) {
    const std::shared_ptr<_FwFaultRp> rp = FaultRpOf(self_);
    _ErrorReportHold hold(rp->_rpData(), _ProxyInfoOfPy(curPInfo_));
    hold.AdoptLevel();
    const _LogValue xcp = rp->_RPProcessErrorJournal(
        std::dynamic_pointer_cast<_ErrorJournal>(_LogItemOfPy(entry_)), hold, _PyTruth(bApiLogType_),
        _PyTruth(bUnhandledVmoBaseXcp_),
        _MemberOf<_ELogApiOperationOption>(logApiOpOption_).value_or(_ELogApiOperationOption::eDontCare));
    return _PyObjectOf(xcp);
}

}  // namespace

VELMOR_MODULE(fwfaultrp, m) {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const nb::handle client = nb::module_::import_(kLcDelegateClientModule).attr("_LcDelegateClient");
    (void)_MakePyClass(
        m, {.name = "_FwFaultRp",
            .bases = nb::make_tuple(client),
            .attrs = {{"__init__", _PyMethod("__init__", [](h self) { _AttachFwObject(self, std::make_shared<_FwFaultRp>()); })},
                      {"_RPSetUp", _PyMethod(
                                       "_RPSetUp", [](h self, h data) { return FaultRpOf(self)->_RPSetUp(_LogDirectorDataOf(data)); },
                                       any("data_"))},
                      _PyStaticAttr("_CreateErrorJournal", &CreateErrorJournal, any("taskName_"), any("taskUID_"),
                                    any("logTypeGroup_"), any("logType_"), optional("shortMsg_"),
                                    optional("longMsg_"), optional("errCode_"), optional("sysOpXcp_"),
                                    optional("xcpTraceback_"), optional("xrn_")),
                      {"_RPProcessErrorJournal",
                       _PyMethod("_RPProcessErrorJournal", &ProcessErrorJournal, any("entry_"), any("curPInfo_"),
                                 any("bApiLogType_"), nb::arg("bUnhandledVmoBaseXcp_").none() = false,
                                 optional("logApiOpOption_"))},
                      _PyHookAttr("_CleanUp", [](h self) { FaultRpOf(self)->_FwFaultRp::_CleanUp(); })}});
}
