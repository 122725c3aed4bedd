// The Python classes of xprocessphase. A state object's constructor refuses, as bad
// use, a state that is no _EPState member, a host process of another class and a
// mutex that is no _Mutex; the object then stays invalid.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kXPhaseBoundNames[] = {
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_AtomicInteger", modpath::basekinds2, "_AtomicInteger"},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_Mutex", modpath::lockres, "_Mutex"},
};

std::shared_ptr<_XProcessPhase> XPhaseOf(h self_) {
    return _FwObjectOrRaise<_XProcessPhase>(self_, "_XProcessPhase");
}

nb::handle HostProcessClass() {
    static _PyProcessRef cls;
    return cls.GetOrBind([] { return nb::module_::import_("multiprocessing").attr("Process"); });
}

nb::handle MutexClass() {
    static _PyProcessRef cls;
    return cls.GetOrBind([] { return nb::module_::import_(modpath::lockres).attr("_Mutex"); });
}

bool IsEPState(h obj_) {
    return _BaseKit::_IsInstance(obj_, _PyEnumClass<_EPState>::Get(), true);
}

void InitXPhase(h self_, h xpState_, h hostProc_, h mtx_) {
    _AttachFwObject(self_, std::make_shared<_XProcessPhase>());  // invalid until every check passed
    nb::object state = xpState_.is_none() ? nb::cast(_EPState::ePInitialized) : nb::borrow(xpState_);
    const bool ok = IsEPState(state) && (hostProc_.is_none() || _BaseKit::_IsInstance(hostProc_, HostProcessClass(), true)) &&
                    (mtx_.is_none() || _BaseKit::_IsInstance(mtx_, MutexClass(), true));
    if (!ok) {
        (void)self_.attr("CleanUp")();
        return;
    }
    std::shared_ptr<_Mutex> mtx = mtx_.is_none() ? nullptr : _FwObjectOrRaise<_Mutex>(mtx_, "_Mutex");
    _AttachFwObject(self_, std::make_shared<_XProcessPhase>(nb::cast<_EPState>(state), nb::borrow(hostProc_), std::move(mtx)));
}

nb::object SetGetState(h self_, h eNewStateID_) {
    const std::shared_ptr<_XProcessPhase> xp = XPhaseOf(self_);
    if (!xp->isValid() || !IsEPState(eNewStateID_))
        return nb::none();
    return _PyEPStateOf(xp->SetGetPStateID(nb::cast<_EPState>(eNewStateID_)));
}

}  // namespace

nb::object _PyEPStateOf(std::optional<_EPState> s_) {
    return s_ ? nb::cast(*s_) : nb::none();
}

void _BindXProcessPhaseNames(nb::module_& m_) {
    _BindModuleImports(m_, kXPhaseBoundNames);
}

void _BindEPState(nb::module_& m_) {
    using S = _EPState;
    const auto pred = [](bool (*test_)(S)) { return _PyProperty([test_](S self) { return test_(self); }); };
    (void)_BindFwIntEnum<S>(
        m_, "_EPState",
        {{"isPStarted", pred([](S s) { return _IsPStarted(s); })},
         {"isPRunning", pred([](S s) { return s == S::ePRunning; })},
         {"isPDone", pred([](S s) { return s == S::ePDone; })},
         {"isPFailed", pred([](S s) { return s == S::ePFailed; })},
         {"isPTerminated", pred([](S s) { return _IsPTerminated(s); })},
         {"isPTerminatedByCmd", pred([](S s) { return s == S::ePTermByCmd; })}});
}

void _BindXProcessPhase(nb::module_& m_) {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    (void)_MakePyClass(
        m_, {.name = "_XProcessPhase",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {_CarriedCleanedUpFlag(),
                       {"__init__", _PyMethod("__init__", &InitXPhase, optional("xpState_"), optional("hostProc_"),
                                              optional("mtx_"))},
                       {"isValid", _PyProperty([](h self) { return XPhaseOf(self)->isValid(); })},
                       {"GetPStateID", _PyMethod("GetPStateID", [](h self) { return _PyEPStateOf(XPhaseOf(self)->GetPStateID()); })},
                       {"SetGetPStateID", _PyMethod("SetGetPStateID", &SetGetState, nb::arg("eNewStateID_").none())},
                       {"_UnsetHostProcess", _PyMethod("_UnsetHostProcess", [](h self) { XPhaseOf(self)->_UnsetHostProcess(); })},
                       {"_isAliveMismatch", _PyProperty([](h self) { return XPhaseOf(self)->_isAliveMismatch(); })},
                       {"_isOwnMutex", _PyProperty([](h self) { return XPhaseOf(self)->_ownsMutex(); })},
                       {"_hasHostProcess", _PyProperty([](h self) { return XPhaseOf(self)->_hasHostProcess(); })},
                       _PyHookAttr("_CleanUp", [](h self) { XPhaseOf(self)->_XProcessPhase::_CleanUp(); })}});
}

}  // namespace velmor
