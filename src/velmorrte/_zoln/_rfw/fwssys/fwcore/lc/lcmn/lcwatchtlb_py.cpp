// The Python face of a task's life-sign blocks. Instances only carry their C++ block, so
// a block read twice gives two instances of one block: they compare equal.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef tlbDynamicClass;
_PyProcessRef tlbCeaseClass;

template <class Block>
nb::object TlbFaceOf(const std::shared_ptr<Block>& tlb_, _PyProcessRef& cls_, const char* name_) {
    if (!tlb_)
        return nb::none();
    const h cls = cls_.GetOrBind([name_] { return nb::module_::import_(modpath::lcwatchtlb).attr(name_); });
    nb::object inst = cls.attr("__new__")(cls);
    _AttachCpp<Block>(inst, tlb_);
    return inst;
}

template <class Block>
std::shared_ptr<Block> TlbOrRaise(h self_, const char* className_) {
    std::shared_ptr<Block> tlb = _CppOf<Block>(self_);
    if (!tlb)
        throw nb::type_error((std::string(className_) + ": the object carries no block").c_str());
    return tlb;
}

// Two faces of one block are equal; a face and anything else are not.
template <class Block>
_PyAttrs TlbIdentityAttrs() {
    return {{"__eq__", _PyMethod("__eq__",
                                 [](h self, h other) -> nb::object {
                                     const std::shared_ptr<Block> a = _CppOf<Block>(self);
                                     const std::shared_ptr<Block> b = _CppOf<Block>(other);
                                     if (!a || !b)
                                         return nb::borrow(Py_NotImplemented);
                                     return nb::bool_(a == b);
                                 },
                                 nb::arg("other").none())},
            {"__hash__", _PyMethod("__hash__", [](h self) {
                 return static_cast<long long>(reinterpret_cast<std::uintptr_t>(_CppOf<Block>(self).get()) >> 4);
             })}};
}

template <class T>
std::optional<T> TlbValueOr(h v_, const char* name_) {
    if (v_.is_none())
        return std::nullopt;
    T v{};
    if (!nb::try_cast(v_, v, false))
        throw nb::type_error((std::string(name_) + ": unsupported value").c_str());
    return v;
}

// A task handed in from Python, kept alive by its block.
class TlbPyTaskLink final : public _ILcTLBTask {
public:
    explicit TlbPyTaskLink(std::shared_ptr<_AbsCoreTask> task_) : task_(std::move(task_)) {}
    bool isValid() const override { return task_->isValid(); }
    void CleanUp() override { task_->CleanUp(); }
    std::uintptr_t _itemID() const noexcept override { return reinterpret_cast<std::uintptr_t>(task_.get()); }

private:
    const std::shared_ptr<_AbsCoreTask> task_;
};

nb::object CreateTlb(h tskInst_, h tskBadg_, h xcard_, h bUTask_) {
    const _PyLcTLBArgs a = _PyLcTLBArgsOf(tskInst_, tskBadg_, xcard_, bUTask_);
    return _PyLcDynamicTLBOf(_LcDynamicTLB::_CreateTLB(a.tskInst, a.tskBadg, a.xcard, a.bUTask));
}

void UpdateTlb(h self_, h euRNumber_, h xphaseID_, h tskState_, h bCleanedUp_) {
    const std::shared_ptr<_LcDynamicTLB> tlb = TlbOrRaise<_LcDynamicTLB>(self_, "_LcDynamicTLB");
    const std::optional<long long> number = TlbValueOr<long long>(euRNumber_, "euRNumber_");
    const std::optional<_ETaskXPhaseID> xphase = TlbValueOr<_ETaskXPhaseID>(xphaseID_, "xphaseID_");
    const std::optional<_ETaskState> phase = TlbValueOr<_ETaskState>(tskState_, "tskState_");
    const std::optional<bool> cleanedUp = bCleanedUp_.is_none() ? std::nullopt : std::optional(_PyTruth(bCleanedUp_));
    tlb->_UpdateDynTLB(number, xphase, phase, cleanedUp);
}

// What the block last recorded, by value name; None for a value never reported.
nb::object TlbLastUpdate(h self_) {
    const _LcDynTLBRecord rec = TlbOrRaise<_LcDynamicTLB>(self_, "_LcDynamicTLB")->_lastUpdate();
    nb::dict d;
    d["euRNumber_"] = rec.euRNumber ? nb::object(nb::int_(*rec.euRNumber)) : nb::none();
    d["xphaseID_"] = rec.xphaseID ? nb::cast(*rec.xphaseID) : nb::none();
    d["tskState_"] = rec.tskState ? nb::cast(*rec.tskState) : nb::none();
    d["bCleanedUp_"] = nb::bool_(rec.bCleanedUp);
    d["updateCount"] = nb::int_(rec.updateCount);
    return d;
}

template <class Block, class Get>
_PyAttr TlbQuery(const char* name_, const char* className_, Get get_) {
    return {name_, _PyProperty([get_, className_](h self) { return get_(*TlbOrRaise<Block>(self, className_)); })};
}

template <class E>
_PyAttr TlbMemberIs(const char* name_, E member_) {
    return {name_, _PyProperty([member_](E self) { return self == member_; })};
}

void BindCeaseStates(nb::module_& m_) {
    using S = _ELcCeaseTLBState;
    (void)_BindPyEnum<S>(m_, {.name = "_ELcCeaseTLBState",
                              .base = _FwIntEnumClass(),
                              .members = _EnumTable<S>::entries,
                              .attrs = {TlbMemberIs("_isNone", S::eNone),
                                        TlbMemberIs("_isPrepareCeasing", S::eRFTPrepareCeasing),
                                        TlbMemberIs("_isEnterCeasing", S::eRFTEnterCeasing),
                                        TlbMemberIs("_isCeasing", S::eRFTCeasing),
                                        TlbMemberIs("_isEndingCease", S::eRFTEndingCease),
                                        TlbMemberIs("_isDeceased", S::eDeceased)},
                              .unique = true});
}

void BindCeaseGates(nb::module_& m_) {
    using G = _ELcCeaseGateFlag;
    (void)_BindPyEnum<G>(m_, {.name = "_ELcCeaseGateFlag",
                              .base = _FwIntFlagClass(),
                              .members = _EnumTable<G>::entries,
                              .attrs = {TlbMemberIs("_isCeasingGate", G::ebfCeasingGate),
                                        TlbMemberIs("_isPreShutdownGate", G::ebfPreShutdownGate)},
                              .unique = true});
}

// The registered monitor's Python instance: its face while it has one.
nb::object TlbMonitorFace(const std::shared_ptr<_ILcTLBMonitor>& m_) {
    const std::shared_ptr<_AbsSlotsObject> mon = std::dynamic_pointer_cast<_AbsSlotsObject>(m_);
    if (!mon)
        return nb::none();
    return _FaceOf(mon, nb::module_::import_(modpath::lcwatchimpl).attr("_LcMonitorImpl"));
}

// A gate's bound: None opens without waiting; an infinite timeout waits for the task
// as long as it takes.
std::optional<std::chrono::nanoseconds> TlbGateBound(h timeout_) {
    if (timeout_.is_none())
        return std::nullopt;
    const std::optional<_Timeout> t = _TimeoutValueOf(timeout_);
    if (!t)
        throw nb::type_error("timeout_: a valid _Timeout or None");
    if (t->isInfiniteTimeout())
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24 * 365 * 100));
    return std::chrono::nanoseconds(t->toNSec());
}

template <bool (_LcCeaseTLB::*Open)(std::optional<std::chrono::nanoseconds>)>
_PyAttr TlbGate(const char* name_) {
    return {name_, _PyMethod(name_,
                             [](h self, h timeout) {
                                 const std::shared_ptr<_LcCeaseTLB> tlb = TlbOrRaise<_LcCeaseTLB>(self, "_LcCeaseTLB");
                                 return ((*tlb).*Open)(TlbGateBound(timeout));
                             },
                             nb::arg("timeout_").none() = nb::none())};
}

void BindDynamicTlb(nb::module_& m_) {
    using D = _LcDynamicTLB;
    constexpr const char* kName = "_LcDynamicTLB";
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    _PyAttrs attrs = TlbIdentityAttrs<D>();
    attrs.insert(attrs.end(), {
        _PyStaticAttr("_GetDummyTLB", [] { return _PyLcDynamicTLBOf(D::_GetDummyTLB()); }),
        _PyStaticAttr("_CreateTLB", &CreateTlb, nb::arg("tskInst_").none(), nb::arg("tskBadg_").none(),
                      nb::arg("xcard_").none(), nb::arg("bUTask_").none()),
        TlbQuery<D>("_isDummyTLB", kName, [](const D& t) { return t._isDummyTLB(); }),
        TlbQuery<D>("isValid", kName, [](const D& t) { return t.isValid(); }),
        TlbQuery<D>("isRunning", kName, [](const D& t) { return t.isRunning(); }),
        TlbQuery<D>("isTerminated", kName, [](const D& t) { return t.isTerminated(); }),
        TlbQuery<D>("_isCsdsEnabled", kName, [](const D& t) { return t._isCsdsEnabled(); }),
        TlbQuery<D>("_isCsdsRunning", kName, [](const D& t) { return t._isCsdsRunning(); }),
        // The monitor that the blocks report to, None while none is registered.
        {"_lcMonitor", _PyProperty([](h self) -> nb::object {
             (void)TlbOrRaise<D>(self, "_LcDynamicTLB");
             const auto m = std::dynamic_pointer_cast<_LcMonitorImpl>(D::_lcMonitor());
             return m ? _FaceOf<_LcMonitorImpl>(m, nb::module_::import_(modpath::lcwatchimpl).attr("_LcMonitorImpl"))
                      : nb::none();
         })},
        {"_UpdateDynTLB", _PyMethod("_UpdateDynTLB", &UpdateTlb, optional("euRNumber_"), optional("xphaseID_"),
                                    optional("tskState_"), optional("bCleanedUp_"))},
        {"_CreateCeaseTLB", _PyMethod("_CreateCeaseTLB",
                                      [](h self, h md, h bEnding) {
                                          const auto mtx = std::dynamic_pointer_cast<_Mutex>(_LockResOf(md));
                                          return _PyLcCeaseTLBOf(
                                              TlbOrRaise<D>(self, "_LcDynamicTLB")->_CreateCeaseTLB(mtx, _PyTruth(bEnding)));
                                      },
                                      nb::arg("md_").none(), nb::arg("bEnding_").none())},
    });
    attrs.push_back({"_lastUpdate", _PyProperty(&TlbLastUpdate)});
    attrs.push_back({"_lcMonitor", _PyProperty([](h) { return TlbMonitorFace(D::_lcMonitor()); })});
    attrs.push_back({"_isCsdsEnabled", _PyProperty([](h) {
                         const auto m = D::_lcMonitor();
                         return m && m->_isCsdsEnabled();
                     })});
    attrs.push_back({"_isCsdsRunning", _PyProperty([](h) {
                         const auto m = D::_lcMonitor();
                         return m && m->_isCsdsRunning();
                     })});
    (void)tlbDynamicClass.BindOnce(_MakePyClass(m_, {.name = kName, .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

void BindCeaseTlb(nb::module_& m_) {
    using C = _LcCeaseTLB;
    constexpr const char* kName = "_LcCeaseTLB";
    _PyAttrs attrs = TlbIdentityAttrs<C>();
    attrs.insert(attrs.end(), {
        TlbQuery<C>("ceaseState", kName, [](const C& t) { return t.ceaseState(); }),
        TlbQuery<C>("isValid", kName, [](const C& t) { return t.isValid(); }),
        TlbQuery<C>("_isEndingCease", kName, [](const C& t) { return t._isEndingCease(); }),
        TlbQuery<C>("_isDeceased", kName, [](const C& t) { return t._isDeceased(); }),
        TlbQuery<C>("_isCeasing", kName, [](const C& t) { return t._isCeasing(); }),
        TlbQuery<C>("_hpDivAA", kName, [](const C& t) { return t._hpDivAA(); }),
        TlbQuery<C>("_isCeasingGateOpened", kName, [](const C& t) { return t._isCeasingGateOpened(); }),
        TlbQuery<C>("_isPreShutdownGateOpened", kName, [](const C& t) { return t._isPreShutdownGateOpened(); }),
        TlbQuery<C>("_isShutdownGateOpened", kName, [](const C& t) { return t._isShutdownGateOpened(); }),
        TlbQuery<C>("_isCsdsEnabled", kName, [](const C& t) { return t._isCsdsEnabled(); }),
        TlbQuery<C>("_isCsdsRunning", kName, [](const C& t) { return t._isCsdsRunning(); }),
        TlbQuery<C>("_isCsdsShutdownGateOpened", kName, [](const C& t) { return t._isCsdsShutdownGateOpened(); }),
        TlbQuery<C>("ceaseAliveCounter", kName, [](const C& t) { return t.ceaseAliveCounter(); }),
        {"_lcMonitor", _PyProperty([](h) { return TlbMonitorFace(C::_lcMonitor()); })},
        {"UpdateCeaseState", _PyMethod("UpdateCeaseState",
                                       [](h self, h bForce) { TlbOrRaise<C>(self, "_LcCeaseTLB")->UpdateCeaseState(_PyTruth(bForce)); },
                                       nb::arg("bForce_").none() = false)},
        {"IncrementCeaseAliveCounter", _PyMethod("IncrementCeaseAliveCounter", [](h self) {
             TlbOrRaise<C>(self, "_LcCeaseTLB")->IncrementCeaseAliveCounter();
         })},
        {"HopToNextCeaseState", _PyMethod("HopToNextCeaseState",
                                          [](h self, h bEnding) {
                                              TlbOrRaise<C>(self, "_LcCeaseTLB")->HopToNextCeaseState(_PyTruth(bEnding));
                                          },
                                          nb::arg("bEnding_").none() = false)},
        {"CleanUp", _PyMethod("CleanUp", [](h self) { TlbOrRaise<C>(self, "_LcCeaseTLB")->CleanUp(); })},
        TlbGate<&C::_OpenCeasingGate>("_OpenCeasingGate"),
        TlbGate<&C::_OpenPreShutdownGate>("_OpenPreShutdownGate"),
        TlbGate<&C::_OpenShutdownGate>("_OpenShutdownGate"),
    });
    (void)tlbCeaseClass.BindOnce(_MakePyClass(m_, {.name = kName, .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

}  // namespace

_PyLcTLBArgs _PyLcTLBArgsOf(h tskInst_, h tskBadg_, h xcard_, h bUTask_) {
    const std::shared_ptr<_AbsCoreTask> task = _CoreTaskOfPy(tskInst_);
    return {.tskInst = task ? std::make_shared<TlbPyTaskLink>(task) : nullptr,
            .tskBadg = _LcTLBEmblemOf(_TaskEmblemOf(tskBadg_)),
            .xcard = _FwObjectOf<_TaskXSheet>(xcard_),
            .bUTask = _PyTruth(bUTask_)};
}

nb::object _PyLcDynamicTLBOf(const std::shared_ptr<_LcDynamicTLB>& tlb_) {
    return TlbFaceOf(tlb_, tlbDynamicClass, "_LcDynamicTLB");
}

nb::object _PyLcCeaseTLBOf(const std::shared_ptr<_LcCeaseTLB>& tlb_) {
    return TlbFaceOf(tlb_, tlbCeaseClass, "_LcCeaseTLB");
}

std::shared_ptr<_LcDynamicTLB> _LcDynamicTLBOfPy(h obj_) noexcept {
    return obj_.is_valid() ? _CppOf<_LcDynamicTLB>(obj_) : nullptr;
}

std::shared_ptr<_LcCeaseTLB> _LcCeaseTLBOfPy(h obj_) noexcept {
    return obj_.is_valid() ? _CppOf<_LcCeaseTLB>(obj_) : nullptr;
}

void _BindLcWatchTLB(nb::module_& m_) {
    BindCeaseStates(m_);
    BindCeaseGates(m_);
    BindDynamicTlb(m_);
    BindCeaseTlb(m_);
}

}  // namespace velmor
