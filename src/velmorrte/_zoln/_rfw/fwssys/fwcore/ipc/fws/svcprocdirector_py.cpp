// The Python classes of svcprocdirector: the process manager on the service base and
// the process-manager interface, its singleton with the task profile made for it, and
// its nested table entry.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcprocdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxprocs_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <string>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// Connects the Python service class and its table entry class to their C++ objects. A Python call
// finds the C++ object behind self, converts the arguments and forwards them, with self passed
// along where the service needs its Python face. The class attribute named here holds the one
// installed instance or None; construction, _GetInstance and release all work on it. The binder
// must run before anything else here, as the other functions read the two class references it
// fills.
constexpr const char* kPmSingletonAttr = "_SvcProcDirector__sgltn";
// Both names are written in the form Python gives a class's private __sgltn and __tskPrf, because
// attribute access from C++ gets no name mangling.
constexpr const char* kPmProfileAttr = "_SvcProcDirector__tskPrf";

_PyProcessRef pmClass;
_PyProcessRef pmEntryClass;

std::shared_ptr<_SvcProcDirector> PmOf(h self_) { return _FwObjectOrRaise<_SvcProcDirector>(self_, "_SvcProcDirector"); }
std::shared_ptr<_ProcEntry> PmEntryOf(h self_) { return _FwObjectOrRaise<_ProcEntry>(self_, "_ProcEntry"); }

// Gives a bare object whose two mutexes are still null; ConstructPm has them set up only once the
// base is built.
std::shared_ptr<_FwServiceRunnable> MakePmObject() { return std::make_shared<_SvcProcDirector>(); }

// A process UID as registration takes it: an integer that fits; none for anything else.
std::optional<long long> PmUidArg(h puid_) {
    // A bool is an int subclass, so True passes as 1, while 7.0 or "7" gives none.
    if (!PyLong_Check(puid_.ptr()))
        return std::nullopt;
    int overflow = 0;
    // The flag, not the returned number, tells whether the value fitted: -1 is a valid result with
    // overflow 0, whereas 2**63 sets the flag and gives none.
    const long long uid = _PyLongAsLongLongAndOverflow(puid_, overflow);
    return overflow == 0 ? std::optional<long long>(uid) : std::nullopt;
}

void ConstructPm(h self_) {
    // Constructing the class directly while a singleton is installed raises nothing here: the new
    // instance gets an object without a built base, the error is logged, and the constructor
    // returns.
    if (!pmClass.Get().attr(kPmSingletonAttr).is_none()) {
        // Stops before the base: the installed singleton and the service table keep theirs.
        _AttachUnbuiltFwService(self_, &MakePmObject);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00951);
        return;
    }
    const nb::object card = _TaskXSheetClass()(nb::arg("runPhaseFreqMS_") = _SvcProcDirector::kRunPhaseFreqMS,
                                               nb::arg("cceaseFreqMS_") = _SvcProcDirector::kCeaseFreqMS);
    // The timeout serves only to turn the 3 seconds into the nanoseconds the alert takes, so it is
    // cleaned up as soon as the alert exists.
    const nb::object timeout = _TimeoutClass().attr("CreateTimeoutSec")(_SvcProcDirector::kRunLogAlertSec);
    const nb::object alert = nb::module_::import_(modpath::timekit).attr("_TimeAlert")(timeout.attr("toNSec"));
    (void)timeout.attr("CleanUp")();
    _InitFwService(self_, nb::cast(_ERblType::eFwProcMgrRbl), nb::none(), alert, card, &MakePmObject);
    (void)card.attr("CleanUp")();
    const std::shared_ptr<_SvcProcDirector> pm = _FwObjectOf<_SvcProcDirector>(self_);
    // A failed base shows as a missing or invalid object, not necessarily as an exception. The
    // instance is then cleaned up through its Python face and the service's own set-up is skipped.
    if (!pm || pm->_isInvalid()) {
        (void)self_.attr("CleanUp")();
        return;
    }
    pm->_SetUpProcDirector();
}

nb::object PmGetInstance(h bCreate_) {
    const h cls = pmClass.Get();
    nb::object installed = cls.attr(kPmSingletonAttr);
    // With bCreate_ left at its default of false, this is a plain look-up that returns None when
    // nothing is installed.
    if (!installed.is_none() || !_PyTruth(bCreate_))
        return installed;
    return _MakeFwServiceSingleton(cls, kPmSingletonAttr, kPmProfileAttr, _EFwErrorCode::VFE_00952);
}

// Looks the object up without raising, so an instance that is unbuilt or already invalid gives
// None as its text. Both Python arguments are ignored.
nb::object PmText(h self_, h, h) {
    const std::shared_ptr<_SvcProcDirector> pm = _FwObjectOf<_SvcProcDirector>(self_);
    if (!pm || pm->_isInvalid())
        return nb::none();
    const std::string name = nb::cast<std::string>(self_.attr("_fwSID").attr("compactName"));
    const std::string text =
        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_005), name, _SvcProcDirector::_TableSize());
    return nb::str(text.c_str(), text.size());
}

nb::object PmJoinable(h self_, h lstPIDs_) {
    // None accepts every process id; anything else is asked as Python's "in" would. For ids 12, 31
    // and 40 in the table, [40, 12] selects the agents of 12 and 40, in table order. Capturing the
    // bare handle is enough because the predicate does not outlive this call, during which the
    // caller holds the argument.
    const auto contains = [lstPIDs_](long long pid_) {
        return lstPIDs_.is_none() || _PyCheckedStatus(PySequence_Contains(lstPIDs_.ptr(), nb::int_(pid_).ptr())) == 1;
    };
    const auto agents = PmOf(self_)->_GetJoinableList(self_, contains);
    // None means the service is not serving; an empty list means it serves but no joinable agent
    // matched.
    if (!agents)
        return nb::none();
    nb::list res;
    for (const std::shared_ptr<_IXProcBroker>& agent : *agents)
        res.append(_XProcBrokerPyObject(agent));
    return res;
}

nb::object PmEntryFace(const std::shared_ptr<_ProcEntry>& entry_) { return _FaceOf(entry_, pmEntryClass.Get()); }

nb::object PmTableFace(h self_) {
    nb::dict table;
    // The loop keeps the returned vector alive, and its shared pointers keep the entries, so the
    // walk does not depend on the table staying unchanged.
    for (const auto& [key, entry] : PmOf(self_)->_TableSnapshot())
        table[nb::int_(key)] = PmEntryFace(entry);
    return table;
}

// Reads the entry class, so it may run only after that class is bound. Both singleton attributes
// start as None, which is what the tests in ConstructPm and PmGetInstance rely on.
_PyAttrs PmAttrs() {
    return {
        {"_ProcEntry", nb::borrow(pmEntryClass.Get())},
        {kPmSingletonAttr, nb::none()},
        {kPmProfileAttr, nb::none()},
        {"__init__", _PyMethod("__init__", &ConstructPm)},
        _PyStaticAttr("_GetInstance", &PmGetInstance, nb::arg("bCreate_").none() = false),
        {"_AddProcess", _PyMethod("_AddProcess",
                                  [](h self, h conn, h puid) {
                                      // A puid_ that is no fitting integer reaches the service as
                                      // none instead of raising a type error here.
                                      return PmOf(self)->_AddProcess(self, _XProcConnOfPy(conn), PmUidArg(puid));
                                  },
                                  _PyAnyArg("xprocConn_"), _PyAnyArg("puid_"))},
        {"_GetJoinableList", _PyMethod("_GetJoinableList", &PmJoinable, nb::arg("lstPIDs_").none() = nb::none())},
        {"_RunExecutable", _PyMethod("_RunExecutable", [](h self) { return PmOf(self)->_RunExecutable(self); })},
        {"_TearDownExecutable", _PyMethod("_TearDownExecutable", [](h self) { return PmOf(self)->_TearDownExecutable(self); })},
        {"_ToString", _PyMethod("_ToString", &PmText, nb::arg("bVerbose_").none() = false,
                                nb::arg("annex_").none() = nb::none())},
        // The process table as tests read it: a new dictionary of the entries, in table order.
        {"_SvcProcDirector__tbl", _PyProperty(&PmTableFace)},
    };
}

nb::object MakePmEntryClass(h m_) {
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__",
                               [](h self, h xpa) { _AttachFwObject(self, std::make_shared<_ProcEntry>(_XProcBrokerOfPy(xpa))); },
                               _PyAnyArg("xpa_"))},
        {"_xpAgent", _PyProperty([](h self) -> nb::object { return _XProcBrokerPyObject(PmEntryOf(self)->_xpAgent()); })},
        _PyHookAttr("_ToString", [](h) -> nb::object { return nb::none(); }),
        _PyHookAttr("_CleanUp", [](h self) { PmEntryOf(self)->_CleanUp(); }),
    };
    // The class is created on the module; the dotted qualname and the _ProcEntry attribute in
    // PmAttrs make it appear nested in the service class.
    return _MakePyClass(m_, {.name = "_ProcEntry",
                             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                             .attrs = std::move(attrs),
                             .qualname = "_SvcProcDirector._ProcEntry"});
}

}  // namespace

bool _ReleaseProcDirectorSingleton(h self_) {
    return _ReleaseFwServiceSingleton(pmClass.Get(), self_, kPmSingletonAttr, kPmProfileAttr);
}

// The entry class comes first because PmAttrs puts it among the service's attributes.
void _BindSvcProcDirector(nb::module_& m_) {
    (void)pmEntryClass.BindOnce(MakePmEntryClass(m_));
    // As the second base, the interface yields to _AbsFwService wherever both define the same
    // name.
    const nb::object iface = nb::module_::import_(modpath::ifxprocs).attr("_ISvcProcDirector");
    (void)pmClass.BindOnce(_MakePyClass(m_, {.name = "_SvcProcDirector",
                                             .bases = nb::make_tuple(_AbsFwServiceClass(), iface),
                                             .attrs = PmAttrs(),
                                             .slots = nb::tuple()}));
}

}  // namespace velmor
