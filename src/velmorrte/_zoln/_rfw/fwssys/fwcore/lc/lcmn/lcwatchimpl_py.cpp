// The Python classes of the lifecycle monitor and its pass summary.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

// Python calls arrive here as plain handles: a function resolves self to the C++ monitor, converts
// the arguments, calls the monitor and turns the result into Python objects. Arguments of an
// unexpected type are mostly mapped to "no value" and left to the monitor, while _Update raises
// for them. Small tables supply the uniform predicates, state queries and timespans. The
// state-flag class is made before the monitor class and kept in a process-wide reference, which
// the flag helpers need at call time; the finished attribute list then goes into the monitor class
// in one step.
VELMOR_PY_ENUM_CASTER(velmor::_ELcMonStateFlag)

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using F = _ELcMonStateFlag;

_PyProcessRef flagClass;

// Raises for an object that carries no monitor, so callers use the result without a null check.
// The shared pointer keeps the monitor alive for the length of the call.
std::shared_ptr<_LcMonitorImpl> MonitorOf(h self_) {
    return _FwObjectOrRaise<_LcMonitorImpl>(self_, "_LcMonitorImpl");
}

// A member of the flag class, or none for anything else (a plain integer included).
std::optional<F> FlagOf(h arg_) {
    const h cls = flagClass.Get();
    // The instance test can itself fail with a Python error, hence the status check around it;
    // only a clear yes goes on to the conversion.
    if (!cls.is_valid() || _PyCheckedStatus(PyObject_IsInstance(arg_.ptr(), cls.ptr())) != 1)
        return std::nullopt;
    // The mask conversion wraps instead of raising on a negative or oversized number, and the low
    // eight bits are kept: an inverted flag of value -2 becomes 0xFE.
    const nb::object number = _PyChecked(PyNumber_Index(arg_.ptr()));
    return static_cast<F>(PyLong_AsUnsignedLongLongMask(number.ptr()) & 0xFF);
}

struct FlagPredicate {
    const char* name;
    F flag;
};
constexpr FlagPredicate kFlagPredicates[] = {{"_IsCsdsByMR", F::ebfCoordSDByMR},
                                             {"_IsCsdsEnabled", F::ebfCoordSDMode},
                                             {"_IsCsdsRunning", F::ebfCoordSDRunning},
                                             {"_IsCsdsGatePreShutdown", F::ebfPreShutdownGate},
                                             {"_IsCsdsGateShutdown", F::ebfShutdownGate}};

// The predicates and bit operations ask the bit-mask helpers with the type check on, so
// that a flag of a foreign type is reported as theirs.
_PyAttrs FlagAttrs() {
    // None is admitted by the signature, so that it reaches the function body and is judged there
    // like any other wrong argument.
    const auto mask = [] { return nb::arg("eLcMonBitMask_").none(); };
    const auto flag = [] { return nb::arg("eLcMonBitFlag_").none(); };
    _PyAttrs attrs = {
        // The name without its "ebf" prefix, where the base drops one character.
        {"compactName", _PyProperty([](h self) -> nb::object {
             const nb::object name = self.attr("name");
             if (!nb::isinstance<nb::str>(name))
                 return nb::none();  // a combination without a name
             // "ebfIdle" gives "Idle". Being a Python slice, it yields an empty string for a name
             // of three characters or fewer and does not raise.
             return name[nb::slice(nb::int_(3), nb::none(), nb::none())];
         })},
        _PyStaticAttr(
            "_IsCsdsIdle",
            [](h m) {
                // Idle is asked by equality with the whole mask, unlike the table predicates,
                // which test a single bit: a mask that differs from ebfIdle in any bit is not
                // idle.
                return _PyCheckedStatus(
                           PyObject_RichCompareBool(m.ptr(), flagClass.Get().attr("ebfIdle").ptr(), Py_EQ)) == 1;
            },
            mask()),
        _PyStaticAttr(
            "AddLcMonBitFlag", [](h m, h f) { return _EBitMask::AddEnumBitFlag(m, f); }, mask(), flag()),
        _PyStaticAttr(
            "RemoveLcMonBitFlag", [](h m, h f) { return _EBitMask::RemoveEnumBitFlag(m, f); }, mask(), flag()),
        _PyStaticAttr(
            "IsLcMonBitFlagSet", [](h m, h f) { return _EBitMask::IsEnumBitFlagSet(m, f); }, mask(), flag())};
    for (const FlagPredicate& p : kFlagPredicates) {
        // The closure keeps the C++ value and casts it at each call. A Python member could not be
        // fetched here, since this function runs to supply the attributes of the very class that
        // will hold it.
        const F bit = p.flag;
        attrs.push_back(_PyStaticAttr(
            p.name, [bit](h m) { return _EBitMask::IsEnumBitFlagSet(m, nb::cast(bit)); }, mask()));
    }
    return attrs;
}

struct StateQuery {
    const char* name;
    // The pointer type includes const and noexcept, so a query can join the table only if it is
    // declared with both; the binding loop then needs no change.
    bool (_LcMonitorImpl::*query)() const noexcept;
};
constexpr StateQuery kStateQueries[] = {
    {"isValid", &_LcMonitorImpl::isValid},
    {"_isCsdsIdle", &_LcMonitorImpl::_isCsdsIdle},
    {"_isCsdsByMR", &_LcMonitorImpl::_isCsdsByMR},
    {"_isCsdsEnabled", &_LcMonitorImpl::_isCsdsEnabled},
    {"_isCsdsRunning", &_LcMonitorImpl::_isCsdsRunning},
    {"_isCsdsPreShutdownGateOpened", &_LcMonitorImpl::_isCsdsPreShutdownGateOpened},
    {"_isCsdsShutdownGateOpened", &_LcMonitorImpl::_isCsdsShutdownGateOpened},
    {"_isCsdsManagedByMR", &_LcMonitorImpl::_isCsdsManagedByMR}};

struct Timespan {
    const char* name;
    // Takes static functions only: a timespan belongs to the process, not to one monitor, and is
    // bound as a static attribute.
    long long (*getter)() noexcept;
};
constexpr Timespan kTimespans[] = {
    {"_GetPerSingleStepWaitTimespanMS", &_LcMonitorImpl::_GetPerSingleStepWaitTimespanMS},
    {"_GetPerOpenGateWaitTimespanMS", &_LcMonitorImpl::_GetPerOpenGateWaitTimespanMS},
    {"_GetPerShutdownRequestWaitTimespanMS", &_LcMonitorImpl::_GetPerShutdownRequestWaitTimespanMS},
    {"_GetPerShutdownPhaseWaitTimespanMS", &_LcMonitorImpl::_GetPerShutdownPhaseWaitTimespanMS},
    {"_GetPerShutdownPhaseFwcWaitTimespanMS", &_LcMonitorImpl::_GetPerShutdownPhaseFwcWaitTimespanMS},
    {"_GetPerShutdownPhaseTotalWaitTimespanMS", &_LcMonitorImpl::_GetPerShutdownPhaseTotalWaitTimespanMS}};

// The host's integer type or a subtype (bool included) is a period; a value beyond 64
// bits is kept as the largest one.
std::optional<long long> PeriodOf(h arg_) {
    // No coercion takes place: None and 50.0 both give no period, while True passes as 1.
    if (!PyLong_Check(arg_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(arg_.ptr(), &overflow);
    // Overflow is reported through the flag, without a Python error to clear. 2**64 becomes the
    // largest 64-bit value, and -2**64 becomes one above the smallest, a number that can still be
    // negated.
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min() + 1;
    return v;
}

void InitMonitor(h self_, h ppass_, h rst_, h xhist_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    // An unreadable pass does not stop the construction: 0 stands in for it, and the monitor is
    // attached before the refusal. Whatever _RefuseOwnerPass does, self_ already carries its
    // monitor by then.
    auto mon = _LcMonitorImpl::Create(pass.value_or(0), _RunStateOf(rst_), _LcXPhaseHistoryOf(xhist_));
    _AttachFwObject(self_, mon);
    if (!pass)
        _RefuseOwnerPass(*mon);
}

nb::object AliveReading(h self_) {
    const auto reading = MonitorOf(self_)->_GetAliveCounter();
    // The result has three places in either case, so callers can unpack it blindly. The first
    // place tells the cases apart: it is None only without a reading, whereas a None in the second
    // place alone means that no phase is set.
    if (!reading)
        return nb::make_tuple(nb::none(), nb::none(), nb::none());
    return nb::make_tuple(nb::bool_(reading->bSDEnabled), nb::cast(reading->curSDPh), nb::int_(reading->aliveCtr));
}

// A list of cease-block faces, None for an empty one.
nb::object CeaseListFace(const std::vector<std::shared_ptr<_LcCeaseTLB>>& blocks_) {
    if (blocks_.empty())
        return nb::none();
    nb::list faces;
    for (const auto& block : blocks_)
        faces.append(_PyLcCeaseTLBOf(block));
    return faces;
}

// Anything but a cease state is a state no block is in.
nb::object CeaseTLBLists(h self_, h cstate_, h bRSorted_) {
    const std::shared_ptr<_LcMonitorImpl> mon = MonitorOf(self_);
    _ELcCeaseTLBState state{};
    const std::optional<_ELcCeaseTLBState> wanted =
        nb::try_cast(cstate_, state, false) ? std::optional(state) : std::nullopt;
    // May block for the whole wait of the monitor. Framework tasks come first in the tuple, X
    // tasks second.
    const auto lists = mon->_GetCeaseTLBLists(wanted, _PyTruth(bRSorted_));
    // A broken-off wait looks the same to Python as one that found no matching block, because
    // CeaseListFace also turns empty lists into None.
    if (!lists)
        return nb::make_tuple(nb::none(), nb::none());
    return nb::make_tuple(CeaseListFace(lists->fwTasks), CeaseListFace(lists->xTasks));
}

void Update(h self_, h tlbSum_) {
    // Stays null for None, and the pass then runs without handing out its counts. Otherwise it
    // points into the caller's object, which the call fills in place, so the same summary can be
    // passed again and again.
    _TlbSummary* sum = nullptr;
    if (!tlbSum_.is_none() && !nb::try_cast<_TlbSummary*>(tlbSum_, sum))
        throw nb::type_error("_Update: tlbSum_ must be a _TlbSummary or None");
    MonitorOf(self_)->_Update(sum);
}

}  // namespace

// The quiet counterpart of MonitorOf: it answers null where that one raises, and it also accepts
// an invalid handle, which is why validity is asked first.
std::shared_ptr<_LcMonitorImpl> _LcMonitorImplOf(nb::handle obj_) noexcept {
    return obj_.is_valid() ? _FwObjectOf<_LcMonitorImpl>(obj_) : nullptr;
}

void _BindTlbSummary(nb::module_& m_) {
    using S = _TlbSummary;
    // The writable properties go through lambdas because getter and setter share one overloaded
    // name. The properties bound by address are read-only. After a monitor pass,
    // lifeSignAlarmReport is None if no alarm text was gathered.
    nb::class_<S>(m_, "_TlbSummary")
        .def(nb::init<>())
        .def("_Update", &S::_Update, nb::arg("rhs_"))
        .def("__eq__", [](const S& a, const S& b) { return a == b; }, nb::arg("rhs_"))
        .def("__ne__", [](const S& a, const S& b) { return !(a == b); }, nb::arg("rhs_"))
        .def_prop_ro("unchangedCounter", &S::unchangedCounter)
        .def_prop_rw("lifeSignAlarmReport", [](const S& s) { return s.lifeSignAlarmReport(); },
                     [](S& s, std::optional<std::string> val_) { s.lifeSignAlarmReport(std::move(val_)); })
        .def_prop_rw("numTasks", [](const S& s) { return s.numTasks(); }, [](S& s, long long v) { s.numTasks(v); })
        .def_prop_rw("numRunningTasks", [](const S& s) { return s.numRunningTasks(); },
                     [](S& s, long long v) { s.numRunningTasks(v); })
        .def_prop_rw("numXTasks", [](const S& s) { return s.numXTasks(); }, [](S& s, long long v) { s.numXTasks(v); })
        .def_prop_rw("numRunningXTasks", [](const S& s) { return s.numRunningXTasks(); },
                     [](S& s, long long v) { s.numRunningXTasks(v); })
        .def_prop_ro("numCoreTasks", &S::numCoreTasks)
        .def_prop_ro("numRunningCoreTasks", &S::numRunningCoreTasks);
}

void _BindLcMonitorImpl(nb::module_& m_) {
    // Made before the class it is nested in, because the predicates and FlagOf depend on it; the
    // qualified name already announces the later place.
    nb::object flags = _BindPyEnum<F>(m_, {.name = "_ELcMonStateFlag",
                                           .base = _FwIntFlagClass(),
                                           .members = _EnumTable<F>::entries,
                                           .attrs = FlagAttrs(),
                                           .unique = true,
                                           .qualname = "_LcMonitorImpl._ELcMonStateFlag"});
    (void)flagClass.BindOnce(flags);

    // From here on entries are only collected; Python sees none of them until _MakePyClass takes
    // the list at the end.
    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.push_back({"__init__", _PyMethod("__init__", &InitMonitor, nb::arg("ppass_").none(), nb::arg("rst_").none(),
                                           nb::arg("xhist_").none())});
    for (const Timespan& t : kTimespans) {
        // A copy of the pointer goes into the closure, which is called long after the loop has
        // ended.
        const auto getter = t.getter;
        attrs.push_back(_PyStaticAttr(t.name, [getter] { return getter(); }));
    }
    for (const StateQuery& q : kStateQueries) {
        const auto query = q.query;
        attrs.push_back({q.name, _PyProperty([query](h self) { return ((*MonitorOf(self)).*query)(); })});
    }
    // Ignores self: the answer belongs to the type, so it is given even for an object that carries
    // no monitor.
    attrs.push_back({"_isDummyMonitor", _PyProperty([](h) { return _LcMonitorImpl::_isDummyMonitor(); })});
    attrs.push_back({"_hpDivAC", _PyProperty([](h self) { return MonitorOf(self)->_hpDivAC(); })});
    attrs.push_back(
        {"_lcMonRunPhaseFreqMS", _PyProperty([](h self) { return MonitorOf(self)->_lcMonRunPhaseFreqMS(); })});
    attrs.push_back({"_ActivateCsdsByMR",
                     _PyMethod(
                         "_ActivateCsdsByMR", [](h self, h freq) { MonitorOf(self)->_ActivateCsdsByMR(PeriodOf(freq)); },
                         nb::arg("runPhaseFreqMS_").none())});
    attrs.push_back({"_HMDivCD", _PyMethod(
                                     "_HMDivCD",
                                     [](h self, h sdPhase) {
                                         // The initial value is only a place for the cast to write
                                         // to. For anything that is not a request the call returns
                                         // without effect, and self is not even resolved to a
                                         // monitor.
                                         _ELcSDRequest phase{};
                                         if (nb::try_cast(sdPhase, phase, false))  // only a request is a phase
                                             MonitorOf(self)->_HMDivCD(phase);
                                     },
                                     nb::arg("sdPhase_").none())});
    attrs.push_back({"_EnableCoordinatedShutdown",
                     _PyMethod(
                         "_EnableCoordinatedShutdown",
                         [](h self, h managed) {
                             // None and False are different answers: None is handed on as "not
                             // stated", while anything else is reduced to its truth value, so 0
                             // arrives as false.
                             MonitorOf(self)->_EnableCoordinatedShutdown(
                                 managed.is_none() ? std::nullopt : std::optional<bool>(_PyTruth(managed)));
                         },
                         nb::arg("bManagedByMR_").none() = nb::none())});
    attrs.push_back({"_OpenCoordinatedGate",
                     _PyMethod(
                         "_OpenCoordinatedGate",
                         [](h self, h gate) {
                             // Anything but a member goes on as a value no member has: reported, no change.
                             MonitorOf(self)->_OpenCoordinatedGate(FlagOf(gate).value_or(static_cast<F>(0x80)));
                         },
                         nb::arg("bfLcMonState_").none())});
    attrs.push_back({"_StopCoordinatedShutdown",
                     _PyMethod(
                         "_StopCoordinatedShutdown",
                         [](h self, h unexpected) { MonitorOf(self)->_StopCoordinatedShutdown(_PyTruth(unexpected)); },
                         nb::arg("bDueToUnexpectedError_").none() = nb::bool_(false))});
    attrs.push_back({"_GetAliveCounter", _PyMethod("_GetAliveCounter", &AliveReading)});
    attrs.push_back({"_Update", _PyMethod("_Update", &Update, nb::arg("tlbSum_").none() = nb::none())});
    // With bRSorted_ left out, the blocks come with the latest started task first. The state has
    // no default and must be given, though None is accepted and then matches as described at
    // CeaseTLBLists.
    attrs.push_back({"_GetCeaseTLBLists", _PyMethod("_GetCeaseTLBLists", &CeaseTLBLists, nb::arg("cstate_").none(),
                                                    nb::arg("bRSorted_").none() = nb::bool_(true))});
    // The returned list lives until the loop ends, so its entries can be moved out one by one.
    for (_PyAttr& a : _LcMonitorBlockAttrs())
        attrs.push_back(std::move(a));
    attrs.push_back(_PyHookAttr("_ToString", [](h self) { return MonitorOf(self)->_ToString(); }));
    attrs.push_back(_PyHookAttr("_CleanUpByOwnerRequest", [](h self) { MonitorOf(self)->_CleanUpByOwnerRequest(); }));
    // The base is read from the module itself, so the imported names must be bound before this
    // function runs.
    nb::object cls = _MakePyClass(
        m_, {.name = "_LcMonitorImpl", .bases = nb::make_tuple(m_.attr("_LcXPhaseDriver")), .attrs = std::move(attrs)});
    // Makes the qualified name of the flag class resolve; it can only happen now that the
    // enclosing class exists.
    nb::setattr(cls, "_ELcMonStateFlag", flags);
}

}  // namespace velmor
