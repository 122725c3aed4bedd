// The Python class of svclogrd: the log-redirection service on the service base beside
// its interface, its construction, and its singleton with the task profile made for it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svclogrd.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

// Python mangles a private name such as __sgltn inside class _SvcLogRD to _SvcLogRD__sgltn. C++
// gets no such help, so both constants spell out the mangled form that Python code in the class
// body would reach.
constexpr const char* kLogRDSingletonAttr = "_SvcLogRD__sgltn";
constexpr const char* kLogRDProfileAttr = "_SvcLogRD__tskPrf";

// Filled by _BindSvcLogRD when the module is set up. Code that may run earlier goes through
// LogRDClass, which imports the module if needed.
_PyProcessRef logRDClass;

h LogRDClass() { return logRDClass.GetOrImport(modpath::svclogrd); }

// For methods that need a built service: an object that carries none raises, where _FwObjectOf
// gives null for the caller to test.
std::shared_ptr<_SvcLogRD> LogRDOf(h self_) { return _FwObjectOrRaise<_SvcLogRD>(self_, "_SvcLogRD"); }

std::shared_ptr<_FwServiceRunnable> MakeLogRDObject() { return std::make_shared<_SvcLogRD>(); }

// _TimeAlert takes its span as a plain count of nanoseconds, so kRunLogAlert, 3 seconds, arrives
// as 3000000000.
nb::object LogRDTimeAlert(std::chrono::nanoseconds span_) {
    return nb::module_::import_(modpath::timekit).attr("_TimeAlert")(nb::int_(span_.count()));
}

// Runs as __init__ and ends in one of three ways: refused because a singleton is installed,
// cleaned up because the base failed, or set up. Only the last reaches _SetUpLogRD, so _isSetUp
// tells a complete service from the other two.
void ConstructLogRD(h self_) {
    if (!LogRDClass().attr(kLogRDSingletonAttr).is_none()) {
        // Stops before the base: the singleton keeps its entry in the service table.
        _AttachUnbuiltFwService(self_, &MakeLogRDObject);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00984);
        return;
    }
    // The keywords must match the parameter names of the Python constructor exactly, cceaseFreqMS_
    // included. The card only carries the periods into _InitFwService and is cleaned up straight
    // after it.
    const nb::object card = _TaskXSheetClass()(nb::arg("runPhaseFreqMS_") = _SvcLogRD::kRunPhaseFreqMS,
                                               nb::arg("runPhaseMPTMS_") = _SvcLogRD::kRunPhaseMPTMS,
                                               nb::arg("cceaseFreqMS_") = _SvcLogRD::kCeaseFreqMS);
    _InitFwService(self_, nb::cast(_ERblType::eFwLogRDRbl), nb::none(), LogRDTimeAlert(_SvcLogRD::kRunLogAlert), card,
                   &MakeLogRDObject);
    (void)card.attr("CleanUp")();
    // A failed base construction shows in the object itself, as a missing or invalid service, so
    // it is looked up again before anything is set up on it.
    const std::shared_ptr<_SvcLogRD> svc = _FwObjectOf<_SvcLogRD>(self_);
    if (!svc || svc->_isInvalid()) {
        (void)self_.attr("CleanUp")();
        // CleanUp was called through the Python attribute, so an override in a subclass takes part
        // in undoing the half-built service.
        return;
    }
    svc->_SetUpLogRD();
}

// Gives None for an object without a valid service instead of raising, so a text can be asked for
// at any time in the object's life.
nb::object LogRDText(h self_, h bVerbose_, h) {
    const std::shared_ptr<_SvcLogRD> svc = _FwObjectOf<_SvcLogRD>(self_);
    if (!svc || svc->_isInvalid())
        return nb::none();
    const std::string annex = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eSvcLogRD_ToString_001), "True");
    return _AbsFwServiceClass().attr("_ToString")(self_, bVerbose_, nb::str(annex.c_str()));
}

// Every record is converted before the service is called. An exception from a bad entry therefore
// leaves the sinks untouched, and no service lock is held while the Python list is walked.
void FlushLogRDBacklog(h self_, h backlog_, h bHLEnabled_) {
    _LogPacketList records;
    for (h rec : nb::list(nb::borrow(backlog_)))
        records.push_back(_RecordArg(rec));
    LogRDOf(self_)->_FlushBacklog(records, _PyTruth(bHLEnabled_));
}

// The two singleton attributes start as None, the value that ConstructLogRD and _SvcLogRDInstance
// both read as no singleton installed.
_PyAttrs LogRDAttrs() {
    return {
        {"_SvcLogRD__bHL", nb::bool_(true)},
        {kLogRDSingletonAttr, nb::none()},
        {kLogRDProfileAttr, nb::none()},
        {"__init__", _PyMethod("__init__", &ConstructLogRD)},
        {"_IsPMEnabled", _PyMethod("_IsPMEnabled", [](h self) { return LogRDOf(self)->_IsPMEnabled(); })},
        {"_AddLR", _PyMethod("_AddLR", [](h self, h logRec) { LogRDOf(self)->_AddLR(_RecordArg(logRec)); },
                             "logRec_"_a.none())},
        {"_FlushBacklog", _PyMethod("_FlushBacklog", &FlushLogRDBacklog, "backlog_"_a.none(), "bHLEnabled_"_a.none())},
        {"_EnablePM", _PyMethod("_EnablePM", [](h self) { LogRDOf(self)->_EnablePM(); })},
        _PyStaticAttr("_GetInstance", [](h bCreate) { return _SvcLogRDInstance(_PyTruth(bCreate)); },
                      "bCreate_"_a.none() = false),
        {"_ToString", _PyMethod("_ToString", &LogRDText, "bVerbose_"_a.none() = false, "annex_"_a.none() = nb::none())},
        {"_RunExecutable", _PyMethod("_RunExecutable", [](h self) { return LogRDOf(self)->_RunExecutable(); })},
        {"_TearDownExecutable",
         _PyMethod("_TearDownExecutable", [](h self) { return LogRDOf(self)->_TearDownExecutable(); })},
    };
}

}  // namespace

// The C++ _GetInstance and the Python static method both come through here, so the two languages
// share one instance. An installed singleton is returned whatever bCreate_ says.
nb::object _SvcLogRDInstance(bool bCreate_) {
    const h cls = LogRDClass();
    nb::object installed = cls.attr(kLogRDSingletonAttr);
    if (!installed.is_none() || !bCreate_)
        return installed;
    return _MakeFwServiceSingleton(cls, kLogRDSingletonAttr, kLogRDProfileAttr, _EFwErrorCode::VFE_00985);
}

void _ReleaseLogRDSingleton(h self_) { (void)_ReleaseFwServiceSingleton(logRDClass.Get(), self_, kLogRDSingletonAttr, kLogRDProfileAttr); }

// The order of the bases matters: a name missing from LogRDAttrs is looked up on the service base
// before the interface.
void _BindSvcLogRD(nb::module_& m_) {
    (void)logRDClass.BindOnce(
        _MakePyClass(m_, {.name = "_SvcLogRD",
                          .bases = nb::make_tuple(_AbsFwServiceClass(), _ILogRDServiceClass()),
                          .attrs = LogRDAttrs(),
                          .slots = nb::tuple()}));
}

}  // namespace velmor
