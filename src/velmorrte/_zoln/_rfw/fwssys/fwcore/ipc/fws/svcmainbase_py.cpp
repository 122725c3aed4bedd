// The Python class _SvcMainBase: its construction with the creation of the other
// framework services and their roll-back, the entry of a service into its table, the
// hook-name list, the text form and the clean-up hook.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmainbase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

constexpr const char* kSmbMdAttr = "_md";
constexpr const char* kSmbDcAttr = "_SvcMainBase__dc";
constexpr const char* kSmbBaAttr = "_SvcMainBase__bA";
constexpr const char* kSmbMcamnAttr = "_SvcMainBase__mcamn";
constexpr int kSmbRunLogAlertSec = 3;

_PyProcessRef smbClass;

// The other services in creation order, with the class name the module binds for each;
// the timer manager's _GetInstance takes no argument.
struct SmbServiceRow {
    _EFwsID fwSID;
    const char* className;
    bool bCreateArg;
};
constexpr SmbServiceRow kSmbServices[] = {{_EFwsID::eSvcLogRD, "_SvcLogRD", true},
                                          {_EFwsID::eSvcDisp, "_SvcDispatcher", true},
                                          {_EFwsID::eSvcProcDirector, "_SvcProcDirector", true},
                                          {_EFwsID::eFwsTmrMgr, "_SvcTickerDirector", false}};

std::shared_ptr<_FwServiceRunnable> SmbMake() { return std::make_shared<_SvcMainBase>(); }

void SmbSetFace(const _SvcMainBase& smb_, const char* name_, h value_) {
    if (PyObject* face = const_cast<_SvcMainBase&>(smb_)._PyFaceLink().AcquireRef())
        nb::setattr(nb::steal(face), name_, value_);
}

// Looked up on the module at each use, so the names the module bound are the ones used.
nb::object SmbNeighbour(const char* name_) {
    return nb::module_::import_(modpath::svcmainbase).attr(name_);
}

bool SmbAddFws(h self_, h fwSID_, h fwc_) {
    if (!_PyIsInstance(fwSID_, _PyEnumClass<_EFwsID>::Get()) || !_PyIsInstance(fwc_, _AbsFwServiceClass())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00077);
        return false;
    }
    const nb::object dc = _SvcMainTableOf(self_);
    if (!nb::isinstance<nb::dict>(dc))
        throw nb::type_error("_SvcMainBase: no service table to enter a service into");
    const nb::object key = fwSID_.attr("value");
    if (_PyCheckedStatus(PyDict_Contains(dc.ptr(), key.ptr())) == 1) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00078);
        return false;
    }
    _PyCheckedStatus(PyDict_SetItem(dc.ptr(), key.ptr(), fwc_.ptr()));
    return true;
}

// Creates every defined service in ascending id order; false at the first one that is
// missing, inactive or refused, which is released here (the ones before it are not).
bool SmbCreateServices(h self_, _SvcMainBase& smb_) {
    if (_CFwsTable::_GetSize(false) < 2) {
        smb_._SetBA(true);
        return true;
    }
    bool bAdded = false;
    nb::setattr(self_, kSmbDcAttr, nb::dict());
    const h fws = _AbsFwServiceClass();
    for (const SmbServiceRow& row : kSmbServices) {
        if (!_CFwsTable::_IsDefinedFws(row.fwSID))
            continue;
        const nb::object cls = SmbNeighbour(row.className);
        (void)(row.bCreateArg ? cls.attr("_GetInstance")(nb::arg("bCreate_") = true) : cls.attr("_GetInstance")());
        const nb::object sid = nb::cast(row.fwSID);
        const nb::object inst = fws.attr("_GetFwsInstance")(sid);
        const bool ok = !inst.is_none() && _CFwsTable::_IsActiveFws(row.fwSID) && SmbAddFws(self_, sid, inst);
        if (!ok) {
            if (!inst.is_none())
                (void)inst.attr("CleanUp")();
            return false;
        }
        bAdded = true;
    }
    if (bAdded)
        smb_._SetBA(true);
    return true;
}

// Releases the services entered so far, highest id first.
void SmbRollBack(h self_) {
    const nb::object dc = _SvcMainTableOf(self_);
    if (nb::isinstance<nb::dict>(dc)) {
        std::vector<long long> keys;
        for (h key : nb::borrow<nb::dict>(dc).keys())
            keys.push_back(nb::cast<long long>(key));
        std::sort(keys.rbegin(), keys.rend());
        for (const long long key : keys) {
            const nb::object svc = dc.attr("pop")(key);
            (void)svc.attr("CleanUp")();
        }
        dc.attr("clear")();
    }
    nb::setattr(self_, kSmbDcAttr, nb::none());
}

void SmbInitWith(h self_, _FwServiceMaker make_) {
    nb::setattr(self_, kSmbMdAttr, nb::none());
    nb::setattr(self_, kSmbBaAttr, nb::none());
    nb::setattr(self_, kSmbDcAttr, nb::none());
    const auto stopEarly = [self_, make_](_EFwErrorCode code_) {
        _AttachUnbuiltFwService(self_, make_);
        vlogapi::_LogOEC(true, code_);
    };
    if (_CFwsTable::_GetSize(false) <= 0 || !_CFwsTable::_IsDefinedFws(_EFwsID::eSvcMain))
        return stopEarly(_EFwErrorCode::VFE_00067);
    const nb::object names = smbClass.Get().attr("GetMCApiMNL")();
    if (_BaseKit::_GetNumAttributes(self_, names, true) != static_cast<long long>(nb::len(names)))
        return stopEarly(_EFwErrorCode::VFE_00068);

    const nb::object timeout = _TimeoutClass().attr("CreateTimeoutSec")(kSmbRunLogAlertSec);
    const nb::object alert = nb::module_::import_(modpath::timekit).attr("_TimeAlert")(timeout.attr("toNSec"));
    (void)timeout.attr("CleanUp")();
    const nb::object card = _TaskXSheetClass()(nb::arg("bLcMonitor_") = true);
    _InitFwService(self_, nb::cast(_ERblType::eFwHubRbl), nb::none(), alert, card, make_);
    (void)card.attr("CleanUp")();

    const std::shared_ptr<_SvcMainBase> smb = _SvcMainBaseOf(self_);
    const nb::object md = _GetField(self_, _ERblField::md);
    if (!smb || !smb->_rblType() || md.is_none()) {
        (void)self_.attr("CleanUp")();
    } else if (!SmbCreateServices(self_, *smb)) {
        SmbRollBack(self_);
        (void)self_.attr("CleanUp")();
    }
    if (!smb || smb->_rblType() != _ERblType::eFwHubRbl)
        return vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00069);
    smb->_SetMD(std::dynamic_pointer_cast<_Mutex>(_LockResOf(md)));
    nb::setattr(self_, kSmbMdAttr, md);
}

void SmbInit(h self_) { SmbInitWith(self_, &SmbMake); }

nb::list SmbMandatoryNames() {
    nb::list names;
    const nb::object ofService = _AbsFwServiceClass().attr("_GetMCApiMNL")();
    if (!ofService.is_none())
        for (h name : ofService)
            names.append(name);
    for (h name : smbClass.Get().attr(kSmbMcamnAttr))
        names.append(name);
    return names;
}

nb::list SmbOwnHookNames() {
    const nb::object apiIds = nb::module_::import_(modpath::taskkit).attr("_ERblApiID");
    nb::list names;
    for (const char* id : {"ePrepareCeasing", "eRunCeaseIteration", "eProcFwcErrorHandlerCallback", "eOnRunProgressNotification"})
        names.append(apiIds.attr(id).attr("functionName"));
    return names;
}

// With timers off both names are the host's object type and neither module is imported.
void SmbBindTimerNames(nb::module_& m_) {
    const bool bTimersOff = _FwSSCommon::_IsSubsysTmrDisabled();
    const h objectType(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    m_.attr("_SvcTickerDirector") =
        bTimersOff ? nb::borrow(objectType) : nb::module_::import_(modpath::svctickerdirector).attr("_SvcTickerDirector");
    m_.attr("_FwTicker") = bTimersOff ? nb::borrow(objectType) : nb::module_::import_(modpath::fwticker).attr("_FwTicker");
}

nb::object MakeSvcMainBaseClass(h m_) {
    _PyAttrs attrs = {
        {kSmbMcamnAttr, SmbOwnHookNames()},
        {"__init__", _PyMethod("__init__", &SmbInit)},
        {"_StartFWCs", _PyMethod("_StartFWCs", [](h self) { return _StartFWCs(self); })},
        {"_ToString", _PyMethod("_ToString",
                                [](h self, h verbose, h annex) -> nb::object {
                                    return _AbsFwServiceClass().attr("_ToString")(self, verbose, annex);
                                },
                                nb::arg("bVerbose_").none() = false, nb::arg("annex_").none() = nb::none())},
        {"_isAwaitingCustomSetup", _PyProperty([](h self) { return _IsAwaitingCustomSetup(self); })},
        {"_isCustomSetupDone", _PyProperty([](h self) { return _IsCustomSetupDone(self); })},
        {"_isCustomSetupFailed", _PyProperty([](h self) { return _IsCustomSetupFailed(self); })},
        _PyStaticAttr("_GetMCApiMNL", &SmbMandatoryNames),
        {"_SvcMainBase__AddFws", _PyMethod("_SvcMainBase__AddFws", &SmbAddFws, nb::arg("fwSID_").none(),
                                           nb::arg("fwc_").none())},
    };
    return _MakePyClass(m_, {.name = "_SvcMainBase",
                             .bases = nb::make_tuple(_AbsFwServiceClass()),
                             .attrs = std::move(attrs),
                             .slots = nb::make_tuple("_md", "__dc", "__bA")});
}

}  // namespace

std::optional<bool> _SvcMainBase::_bA() const noexcept {
    const int bA = bA_.load(std::memory_order_acquire);
    return bA == kNoBA ? std::nullopt : std::optional<bool>(bA != 0);
}

void _SvcMainBase::_SetBA(std::optional<bool> bA_) {
    this->bA_.store(bA_ ? static_cast<int>(*bA_) : kNoBA, std::memory_order_release);
    SmbSetFace(*this, kSmbBaAttr, bA_ ? nb::bool_(*bA_) : nb::none());
}

void _SvcMainBase::_CleanUp() {
    _FwServiceRunnable::_CleanUp();
    md_.store(nullptr, std::memory_order_release);
    bA_.store(kNoBA, std::memory_order_release);
    SmbSetFace(*this, kSmbMdAttr, nb::none());
    SmbSetFace(*this, kSmbBaAttr, nb::none());
    SmbSetFace(*this, kSmbDcAttr, nb::none());
}

void _InitSvcMainBase(h self_, _FwServiceMaker make_) { SmbInitWith(self_, make_); }

nb::object _SvcMainTableOf(h self_) {
    return nb::getattr(self_, kSmbDcAttr, nb::none());
}

std::shared_ptr<_SvcMainBase> _SvcMainBaseOf(h self_) noexcept {
    return _FwObjectOf<_SvcMainBase>(self_);
}

void _BindSvcMainBase(nb::module_& m_) {
    SmbBindTimerNames(m_);
    (void)smbClass.BindOnce(MakeSvcMainBaseClass(m_));
}

}  // namespace velmor
