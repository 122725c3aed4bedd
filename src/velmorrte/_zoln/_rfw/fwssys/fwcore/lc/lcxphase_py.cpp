// The Python classes of the execution phases, the KPI ids, the phase driver and the history.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Each reference stays empty until BindOnce fills it in the bind functions below. The argument
// checks take an empty phaseClass or driverClass as no match, while historyClass is looked up with
// an import when it is missing.
_PyProcessRef phaseClass;
_PyProcessRef driverClass;
_PyProcessRef historyClass;

// An integer value as the phase queries read it: its low 64 bits for the bit test, and
// whether it is exactly a given phase.
struct PhaseValue {
    // The value modulo 2 to the 64, so -1 reads as all bits set and 2 to the 64 reads as 0.
    unsigned long long bits;
    std::optional<long long> exact;  // none beyond 64 bits

    // The exclusive test compares the whole value; the other needs only one shared bit. If a phase
    // had the bits 4, the value 6 would pass the plain test (6 & 4 is 4) and fail the exclusive
    // one (6 is not 4). An empty exact equals no phase, so a value too large for it fails each
    // exclusive test.
    [[nodiscard]] bool Is(_ELcXPhase phase_, bool bExclusively_) const {
        return bExclusively_ ? exact == static_cast<long long>(_PhaseBits(phase_)) : (bits & _PhaseBits(phase_)) != 0;
    }
};

PhaseValue ValueOf(h value_) {
    // Takes an int or anything with __index__; the owned result stays alive through both reads
    // below.
    const nb::object number = _PyChecked(PyNumber_Index(value_.ptr()));
    const unsigned long long bits = PyLong_AsUnsignedLongLongMask(number.ptr());  // an exact int: cannot fail
    int overflow = 0;
    // An int outside the signed range sets overflow and returns -1 without an exception. Dropping
    // the result there keeps 2 to the 63 from passing as the value -1, though its bits stay usable
    // for the plain test.
    const long long exact = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    return {bits, overflow == 0 ? std::optional<long long>(exact) : std::nullopt};
}

struct LcxphasePhaseQuery {
    const char* name;
    _ELcXPhase phase;
};
constexpr LcxphasePhaseQuery kLcxphasePhaseQueries[] = {
    {"IsMxtAutoStartPhase", _ELcXPhase::eMxtAutoStartPhase}, {"IsRuntimePhase", _ELcXPhase::eRuntimePhase},
    {"IsMxtPostStartPhase", _ELcXPhase::eMxtPostStartPhase}, {"IsSetupPassed", _ELcXPhase::eSetupPassed},
    {"IsMxtStartPassed", _ELcXPhase::eMxtStartPassed},       {"IsShutdownPassed", _ELcXPhase::eShutdownPassed},
    {"IsStopPassed", _ELcXPhase::eStopPassed},               {"IsJoinPassed", _ELcXPhase::eJoinPassed},
    {"IsLcSetupFailure", _ELcXPhase::eLcSetupFailure},       {"IsLcRuntimeFailure", _ELcXPhase::eLcRuntimeFailure}};
// These become properties, which can take no flag and so use the shared-bit test:
// hasPassedSetupPhase answers what IsSetupPassed answers by default.
constexpr LcxphasePhaseQuery kPassedProperties[] = {
    {"hasPassedSetupPhase", _ELcXPhase::eSetupPassed},         {"hasPassedMxtStartPhase", _ELcXPhase::eMxtStartPassed},
    {"hasPassedShutdownPhase", _ELcXPhase::eShutdownPassed},   {"hasPassedStopPhase", _ELcXPhase::eStopPassed},
    {"hasPassedJoinPhase", _ELcXPhase::eJoinPassed},           {"hasLcSetupFailure", _ELcXPhase::eLcSetupFailure},
    {"hasLcRuntimeFailure", _ELcXPhase::eLcRuntimeFailure}};

// Either of two exact phases: the second asked only when the first fails.
bool EitherExactly(h self_, _ELcXPhase first_, _ELcXPhase second_) {
    // Converted once, so both tests judge the same number and an __index__ written in Python runs
    // a single time.
    const PhaseValue v = ValueOf(self_);
    return v.Is(first_, true) || v.Is(second_, true);
}

_PyAttrs LcxphasePhaseAttrs() {
    const auto exclusively = [] { return nb::arg("bExclusively_").none() = false; };
    // IsIdle compares the exact value with 0, since a bit test against 0 would never succeed. 2 to
    // the 64 has empty low bits but no exact value, so it is not idle. The flag is accepted and
    // ignored.
    _PyAttrs attrs = {
        {"IsIdle", _PyMethod("IsIdle", [](h self, h) { return ValueOf(self).exact == 0; }, exclusively())}};
    for (const LcxphasePhaseQuery& q : kLcxphasePhaseQueries) {
        const _ELcXPhase phase = q.phase;
        attrs.push_back({q.name, _PyMethod(
                                     q.name, [phase](h self, h bExclusively) {
                                         return ValueOf(self).Is(phase, _PyTruth(bExclusively));
                                     },
                                     exclusively())});
    }
    for (const LcxphasePhaseQuery& q : kPassedProperties) {
        const _ELcXPhase phase = q.phase;
        attrs.push_back({q.name, _PyProperty([phase](h self) { return ValueOf(self).Is(phase, false); })});
    }
    // Not the opposite of isFailureState: this one fails on any failure bit, that one needs the
    // value to be exactly one failure phase. A failure bit joined with bits of an ordinary phase
    // makes both false, and the value 0 is failure free.
    attrs.push_back({"isFailureFree", _PyProperty([](h self) {
                         const PhaseValue v = ValueOf(self);
                         return !v.Is(_ELcXPhase::eLcSetupFailure, false) && !v.Is(_ELcXPhase::eLcRuntimeFailure, false);
                     })});
    attrs.push_back({"isFailureState", _PyProperty([](h self) {
                         return EitherExactly(self, _ELcXPhase::eLcSetupFailure, _ELcXPhase::eLcRuntimeFailure);
                     })});
    attrs.push_back({"isTransitionalMxtStartPhase", _PyProperty([](h self) {
                         return EitherExactly(self, _ELcXPhase::eMxtAutoStartPhase, _ELcXPhase::eMxtPostStartPhase);
                     })});
    // The static helpers pass both arguments to _EBitMask unconverted; None gets through the
    // binding as well, so its handling lies with _EBitMask.
    const auto mask = [] { return nb::arg("eLcESMask_").none(); };
    const auto flag = [] { return nb::arg("eLcESFlag_").none(); };
    attrs.push_back(_PyStaticAttr(
        "IsLcExecutionStateSet", [](h m, h f) { return _EBitMask::IsEnumBitFlagSet(m, f); }, mask(), flag()));
    attrs.push_back(_PyStaticAttr(
        "AddLcExecutionState", [](h m, h f) { return _EBitMask::AddEnumBitFlag(m, f); }, mask(), flag()));
    attrs.push_back(_PyStaticAttr(
        "RemoveLcExecutionState", [](h m, h f) { return _EBitMask::RemoveEnumBitFlag(m, f); }, mask(), flag()));
    return attrs;
}

// The phase an argument stands for: only a value of _ELcXPhase is one.
std::optional<_ELcXPhase> LcxphasePhaseOf(h arg_) {
    const h cls = phaseClass.Get();
    // A plain int is refused even when its number equals that of a phase. Before the enum class is
    // bound, nothing passes.
    if (!cls.is_valid() || _PyCheckedStatus(PyObject_IsInstance(arg_.ptr(), cls.ptr())) != 1)
        return std::nullopt;
    // Keeps the low 32 bits; the cast does not check for a named member, so a combined flag value
    // comes through as it is.
    return static_cast<_ELcXPhase>(static_cast<std::uint32_t>(ValueOf(arg_).bits));
}

// A driver is an instance of _LcXPhaseDriver; one whose own __init__ never ran still
// is one by its class.
const _LcXPhaseDriver* DriverOf(h driver_, std::shared_ptr<_LcXPhaseDriver>& keep_) {
    if (driver_.is_none())
        return nullptr;
    // The caller's keep_ owns the driver behind the returned raw pointer, so it has to outlive
    // every use of that pointer.
    if ((keep_ = _FwObjectOf<_LcXPhaseDriver>(driver_)))
        return keep_.get();
    const h cls = driverClass.Get();
    if (!cls.is_valid() || _PyCheckedStatus(PyObject_IsInstance(driver_.ptr(), cls.ptr())) != 1)
        return nullptr;
    // Reached with keep_ still null: each such instance is answered with this one driver, built
    // with pass 0 on first use. It is never deleted, so the raw pointer stays valid without an
    // owner.
    static const _LcXPhaseDriver* const byClass = new _LcXPhaseDriver(0);  // kept for the process
    return byClass;
}

std::shared_ptr<_LcXPhaseHistory> HistoryOf(h self_) {
    return _FwObjectOrRaise<_LcXPhaseHistory>(self_, "_LcXPhaseHistory");
}

// Hands the owner pass to the C++ object; a pass that is no integer releases it at once.
template <class T>
void InitProtected(h self_, h ppass_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    // A missing pass and the pass 0 build the same object; only the missing one is refused below,
    // so the two are told apart by the optional and not by the number.
    auto obj = std::make_shared<T>(pass.value_or(0));
    // Attached before the refusal, so self_ carries its C++ object in both cases.
    _AttachFwObject(self_, obj);
    if (!pass)
        _RefuseOwnerPass(*obj);
}

struct HistoryQuery {
    const char* name;
    bool (_LcXPhaseHistory::*query)() const;
};
constexpr HistoryQuery kHistoryQueries[] = {
    {"isValid", &_LcXPhaseHistory::isValid},
    {"isFailureFree", &_LcXPhaseHistory::isFailureFree},
    {"hasReachedRuntimePhase", &_LcXPhaseHistory::hasReachedRuntimePhase},
    {"hasPassedConfigPhase", &_LcXPhaseHistory::hasPassedConfigPhase},
    {"hasPassedBoostPhase", &_LcXPhaseHistory::hasPassedBoostPhase},
    {"hasPassedCustomSetupPhase", &_LcXPhaseHistory::hasPassedCustomSetupPhase},
    {"hasPassedSetupPhase", &_LcXPhaseHistory::hasPassedSetupPhase},
    {"hasPassedMxtStartPhase", &_LcXPhaseHistory::hasPassedMxtStartPhase},
    {"hasPassedTeardownPhase", &_LcXPhaseHistory::hasPassedTeardownPhase},
    {"hasLcSetupFailure", &_LcXPhaseHistory::hasLcSetupFailure},
    {"hasLcRuntimeFailure", &_LcXPhaseHistory::hasLcRuntimeFailure}};

_PyAttr HistoryChange(const char* name_, void (_LcXPhaseHistory::*change_)(_ELcXPhase, const _LcXPhaseDriver*)) {
    return {name_, _PyMethod(
                       name_,
                       [change_](h self, h eExecState, h driver) {
                           const std::optional<_ELcXPhase> phase = LcxphasePhaseOf(eExecState);
                           // An argument that is no phase is dropped silently, before the history
                           // or the driver is looked at.
                           if (!phase)
                               return;
                           // Lives until the method returns, which keeps the driver alive
                           // throughout the change.
                           std::shared_ptr<_LcXPhaseDriver> keep;
                           ((*HistoryOf(self)).*change_)(*phase, DriverOf(driver, keep));
                       },
                       nb::arg("eExecState_").none(), nb::arg("lcExecStateDriver_").none() = nb::none())};
}

}  // namespace

std::shared_ptr<_LcXPhaseHistory> _LcXPhaseHistoryOf(nb::handle obj_) noexcept {
    return obj_.is_valid() ? _FwObjectOf<_LcXPhaseHistory>(obj_) : nullptr;
}

nb::object _LcXPhaseHistoryFace(const std::shared_ptr<_LcXPhaseHistory>& hist_) {
    // The import covers a history made in C++ before Python code loaded lcxphase; it can raise as
    // any import can.
    return _FaceOf(hist_, historyClass.GetOrImport(kLcXPhaseModule));
}

// Only phaseClass is kept, since LcxphasePhaseOf tests against it; until this has run, the
// history's methods treat each argument as no phase.
void _BindLcXPhaseEnums(nb::module_& m_) {
    (void)phaseClass.BindOnce(_BindPyEnum<_ELcXPhase>(m_, {.name = "_ELcXPhase",
                                                          .base = _FwIntFlagClass(),
                                                          .members = _EnumTable<_ELcXPhase>::entries,
                                                          .attrs = LcxphasePhaseAttrs(),
                                                          .unique = true}));
    (void)_BindPyEnum<_ELcKpiID>(m_, {.name = "_ELcKpiID",
                                      .base = _FwEnumClass(),
                                      .members = _EnumTable<_ELcKpiID>::entries,
                                      .unique = true});
}

void _BindLcXPhaseHistory(nb::module_& m_) {
    // Raises if m_ lacks this base class, so it has to be in the module before the history is
    // bound.
    const h prot = m_.attr("_ProtAbsSlotsObject");
    _PyAttrs driverAttrs = _ProtCarrierAttrs();
    driverAttrs.push_back({"__init__", _PyMethod("__init__", &InitProtected<_LcXPhaseDriver>, nb::arg("ppass_").none(),
                                                 _PyLockSelf)});
    (void)driverClass.BindOnce(
        _MakePyClass(m_, {.name = "_LcXPhaseDriver", .bases = nb::make_tuple(prot), .attrs = std::move(driverAttrs)}));

    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.push_back({"__init__", _PyMethod("__init__", &InitProtected<_LcXPhaseHistory>, nb::arg("ppass_").none(),
                                           _PyLockSelf)});
    for (const HistoryQuery& q : kHistoryQueries) {
        const auto query = q.query;
        attrs.push_back({q.name, _PyProperty([query](h self) { return ((*HistoryOf(self)).*query)(); })});
    }
    attrs.push_back({"IsLcExecutionStateSet", _PyMethod(
                                                  "IsLcExecutionStateSet",
                                                  [](h self, h eExecState) {
                                                      const std::optional<_ELcXPhase> phase = LcxphasePhaseOf(eExecState);
                                                      // A non-phase gives False without looking up the
                                                      // history, since the && stops there.
                                                      return phase && HistoryOf(self)->IsLcExecutionStateSet(*phase);
                                                  },
                                                  nb::arg("eExecState_").none())});
    attrs.push_back(HistoryChange("_AddExecutionState", &_LcXPhaseHistory::_AddExecutionState));
    attrs.push_back(HistoryChange("_RemoveExecutionState", &_LcXPhaseHistory::_RemoveExecutionState));
    attrs.push_back({"_HasPassedTransitionalExecutionState",
                     _PyMethod(
                         "_HasPassedTransitionalExecutionState",
                         [](h self, h eExecState) {
                             const std::optional<_ELcXPhase> phase = LcxphasePhaseOf(eExecState);
                             // An argument that is no phase answers False here too, so a caller
                             // cannot tell it from a phase that was not passed.
                             return phase && HistoryOf(self)->_HasPassedTransitionalExecutionState(*phase);
                         },
                         nb::arg("eExecState_").none())});
    attrs.push_back(_PyHookAttr("_ToString", [](h self) { return HistoryOf(self)->_ToString(); }));
    attrs.push_back(_PyHookAttr("_CleanUpByOwnerRequest", [](h self) { HistoryOf(self)->_CleanUpByOwnerRequest(); }));
    (void)historyClass.BindOnce(
        _MakePyClass(m_, {.name = "_LcXPhaseHistory", .bases = nb::make_tuple(prot), .attrs = std::move(attrs)}));
}

}  // namespace velmor
