// The Python class _SvcMain: its construction from the lifecycle monitor, the text form,
// the monitor property, the stored list as the host sees it, and the factory through
// which the framework main makes its runnable.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// Joins the C++ service to its Python object. Construction checks the monitor, builds the base,
// sets the three host attributes and then starts the C++ side with the same monitor. From then on
// the stored list lives in C++ under a version number, and SyncFace copies it into the host's list
// when that number has moved. The class body merges the attributes defined here with those of the
// failure side and the run hooks.
constexpr const char* kSvmPAttr = "_SvcMain__p";
constexpr const char* kSvmSAttr = "_SvcMain__s";
constexpr const char* kSvmMiAttr = "_SvcMain__mi";

_PyProcessRef svmClass;

// Made with the base's construction ahead: a clean-up during it is the base's own.
std::shared_ptr<_FwServiceRunnable> SvmMake() {
    auto svc = std::make_shared<_SvcMain>();
    svc->_SetBuildingBase(true);
    return svc;
}

std::shared_ptr<_SvcMain> SvmOf(h self_) { return _FwObjectOrRaise<_SvcMain>(self_, "_SvcMain"); }

// The monitor lcMon_ carries when it is a valid lifecycle monitor that is no dummy.
std::shared_ptr<_LcMonitorImpl> SvmUsableMonitor(h lcMon_) {
    const nb::object mod = nb::module_::import_(modpath::lcwatchimpl);
    // The type test comes first, so None or a foreign object is turned down before its attributes
    // are asked for.
    if (!_PyIsInstance(lcMon_, mod.attr("_LcMonitorImpl")) || !_PyTruth(lcMon_.attr("isValid")) ||
        _PyTruth(lcMon_.attr("_isDummyMonitor")))
        return nullptr;
    return _LcMonitorImplOf(lcMon_);
}

void SvmInit(h self_, h lcMon_) {
    // Set ahead of both early returns, so a service left unbuilt still answers None for each
    // field.
    for (const char* field : {kSvmSAttr, kSvmPAttr, kSvmMiAttr})
        nb::setattr(self_, field, nb::none());
    std::shared_ptr<_LcMonitorImpl> mon = SvmUsableMonitor(lcMon_);
    if (!mon) {
        _AttachUnbuiltFwService(self_, &SvmMake);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00066);
        return;
    }
    _InitSvcMainBase(self_, &SvmMake);
    const std::shared_ptr<_SvcMain> svc = _SvcMainOf(self_);
    // Ends the building state that SvmMake switched on; the base's construction is over by here.
    if (svc)
        svc->_SetBuildingBase(false);
    if (!svc || svc->_isInvalid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00069);
        return;
    }
    nb::setattr(self_, kSvmSAttr, nb::module_::import_(modpath::lcwatchimpl).attr("_TlbSummary")());
    // Must be a real list before entries are stored: SyncFace skips the copy for anything else,
    // yet still counts that version as seen.
    nb::setattr(self_, kSvmPAttr, nb::list());
    nb::setattr(self_, kSvmMiAttr, lcMon_);
    svc->_SetUpSvcMain(std::move(mon));
}

nb::object SvmText(h self_, h bVerbose_, h annex_) {
    const nb::object base = nb::module_::import_(modpath::svcmainbase).attr("_SvcMainBase");
    return base.attr("_ToString")(self_, bVerbose_, annex_);
}

nb::object MakeSvcMainClass(h m_) {
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", &SvmInit, _PyAnyArg("lcMon_"))},
        {"_ToString", _PyMethod("_ToString", &SvmText, nb::arg("bVerbose_").none() = false,
                                nb::arg("annex_").none() = nb::none())},
        {"_lcMonitorImpl", _PyProperty([](h self) { return nb::getattr(self, kSvmMiAttr, nb::none()); })},
        {"_GetStoredFFEsList", _PyMethod("_GetStoredFFEsList", [](h self) { return nb::getattr(self, kSvmPAttr, nb::none()); })},
        {"_UpdateSFFEsPS", _PyMethod("_UpdateSFFEsPS", [](h self) { SvmOf(self)->_UpdateSFFEsPS(); })},
    };
    // The parts are taken by value because a braced list's elements are const; the moves then
    // empty the copy.
    for (_PyAttrs part : {_SvmFailureAttrs(), _SvmHookAttrs()})
        for (_PyAttr& attr : part)
            attrs.push_back(std::move(attr));
    const nb::object base = nb::module_::import_(modpath::svcmainbase).attr("_SvcMainBase");
    // Python mangles the slot names with the class name, so "__p" becomes "_SvcMain__p". Renaming
    // the class means changing the three constants too.
    return _MakePyClass(m_, {.name = "_SvcMain",
                             .bases = nb::make_tuple(base),
                             .attrs = std::move(attrs),
                             .slots = nb::make_tuple("__p", "__s", "__mi")});
}

}  // namespace

void _SvcMain::SyncFace() {
    const _AttachScope attached;
    if (!attached.canRun())
        return;
    PyObject* raw = _PyFaceLink().AcquireRef();
    if (raw == nullptr)
        return;
    const nb::object self = nb::steal(raw);
    const auto faceLock = _LockDetached(fm_);
    _PcErrorList now;
    bool bExists = false;
    std::uint64_t version = 0;
    {
        // Taken inside fm_, and held just for the snapshot, so no Python object is touched under
        // pm_.
        const auto lock = _LockDetached(pm_);
        now = p_;
        bExists = bP_;
        version = pv_;
    }
    // If two changes take pv_ from 3 to 5 before a sync, one pass copies the latest list and sets
    // fv_ to 5; a second caller then returns here.
    if (version == fv_)
        return;
    fv_ = version;
    try {
        const nb::object lst = nb::getattr(self, kSvmPAttr, nb::none());
        if (PyList_Check(lst.ptr())) {
            nb::list faces;
            for (const std::shared_ptr<_LogItem>& e : now)
                faces.append(_PyItemOf(std::shared_ptr<_IRDLogRP>(e)));
            // Replaces the content in place, so a reference the host already holds sees the new
            // entries. The end index is clipped to the length: three old entries and one new leave
            // one.
            _PyCheckedStatus(PyList_SetSlice(lst.ptr(), 0, PY_SSIZE_T_MAX, faces.ptr()));
        }
        if (!bExists)
            for (const char* field : {kSvmPAttr, kSvmSAttr, kSvmMiAttr})
                nb::setattr(self, field, nb::none());
    } catch (nb::python_error& xcp) {
        // Only the host's view is behind; the stored list itself is whole.
        xcp.discard_as_unraisable(self);
    }
}

std::shared_ptr<_SvcMain> _SvcMainOf(h self_) noexcept { return _FwObjectOf<_SvcMain>(self_); }

nb::object _CreateSvcMain(h lcMon_) {
    return nb::borrow(svmClass.GetOrImport(modpath::svcmain))(lcMon_);
}

void _BindSvcMain(nb::module_& m_) { (void)svmClass.BindOnce(MakeSvcMainClass(m_)); }

}  // namespace velmor
