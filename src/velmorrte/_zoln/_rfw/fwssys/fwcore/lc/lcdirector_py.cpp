// The Python classes of the lifecycle manager and its nested records.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using M = _LcManager;

constexpr const char* kLcdirRecordMain = "_FwApiReturnRecord__m";
constexpr const char* kLcdirRecordSem = "_FwApiReturnRecord__s";

_PyProcessRef lcdirRecordClass;

std::shared_ptr<M> LcdirMgrOf(h self_) { return _FwObjectOrRaise<M>(self_, "_LcManager"); }
std::shared_ptr<M::_LcDirectorSetupRunner> LcdirRunnerOf(h self_) {
    return _FwObjectOrRaise<M::_LcDirectorSetupRunner>(self_, "_LcDirectorSetupRunner");
}
std::shared_ptr<M::_LcSDHelper> LcdirMarkersOf(h self_) { return _FwObjectOrRaise<M::_LcSDHelper>(self_, "_LcSDHelper"); }

nb::arg LcdirAny(const char* name_) { return nb::arg(name_).none(); }
nb::arg_v LcdirOptional(const char* name_) { return nb::arg(name_).none() = nb::none(); }

// A pass that is no integer: the object is made and refused like any owner-protected one.
void LcdirInit(h self_, h ppass_, h suPolicy_, h startOptions_, h) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    const std::shared_ptr<M> mgr = M::_Create(pass, _FwStartupRulesOf(suPolicy_), startOptions_,
                                              [self_](const std::shared_ptr<M>& made_) { _AttachFwObject(self_, made_); });
    if (!pass)
        _RefuseOwnerPass(*mgr);
}

nb::object LcdirRecordFace(const std::shared_ptr<M::_FwApiReturnRecord>& rec_) {
    if (!rec_)
        return nb::none();
    return lcdirRecordClass.Get()(_PyObjectOf(rec_->mainXTask()), nb::none());
}

_PyAttrs LcdirRecordAttrs() {
    return {
        {"__init__", _PyMethod("__init__",
                               [](h self, h mainXT, h syncSem) {
                                   nb::setattr(self, kLcdirRecordMain, mainXT);
                                   nb::setattr(self, kLcdirRecordSem, syncSem);
                               },
                               LcdirAny("mainXT_"), LcdirAny("syncSem_"))},
        {"syncSem", _PyProperty([](h self) { return nb::getattr(self, kLcdirRecordSem, nb::none()); })},
        {"mainXTask", _PyProperty([](h self) { return nb::getattr(self, kLcdirRecordMain, nb::none()); })},
    };
}

_PyAttrs LcdirRunnerAttrs() {
    using R = M::_LcDirectorSetupRunner;
    return {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__",
                               [](h self, h ppass, h startOptions, h mainXT) {
                                   _AttachFwObject(self, std::make_shared<R>(_PyOwnerPass(ppass), _LogValueOf(startOptions),
                                                                             _LogValueOf(mainXT)));
                               },
                               LcdirAny("ppass_"), LcdirAny("startOptions_"), LcdirOptional("mainXT_"))},
        {"_p", _PyProperty([](h self) { return LcdirRunnerOf(self)->_p(); })},
        {"_m", _PyProperty([](h self) { return _PyObjectOf(LcdirRunnerOf(self)->_m()); })},
        {"_a", _PyProperty([](h self) { return _PyObjectOf(LcdirRunnerOf(self)->_a()); })},
        {"_bS", _PySettableProperty([](h self) { return LcdirRunnerOf(self)->_bS(); },
                                    [](h self, h val) { LcdirRunnerOf(self)->_bS(_PyTruthOrNone(val)); })},
        {"isLcDirectorSetupRunnerSucceeded", _PyProperty([](h self) { return LcdirRunnerOf(self)->_bS(); })},
        _PyHookAttr("_CleanUp", [](h self) { LcdirRunnerOf(self)->R::_CleanUp(); }),
    };
}

_PyAttrs LcdirMarkerAttrs() {
    using S = M::_LcSDHelper;
    return {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self) { _AttachFwObject(self, std::make_shared<S>()); })},
        {"_isStopRequestSubmitted", _PyProperty([](h self) { return LcdirMarkersOf(self)->_isStopRequestSubmitted(); })},
        {"_isInternalStopRequestSubmitted",
         _PyProperty([](h self) { return LcdirMarkersOf(self)->_isInternalStopRequestSubmitted(); })},
        {"_isJoinRequestSubmitted", _PyProperty([](h self) { return LcdirMarkersOf(self)->_isJoinRequestSubmitted(); })},
        {"_SetStopRequest", _PyMethod("_SetStopRequest",
                                      [](h self, h bInternal) { LcdirMarkersOf(self)->_SetStopRequest(_PyTruth(bInternal)); },
                                      nb::arg("bInternal_").none() = false)},
        {"_SetJoinRequest", _PyMethod("_SetJoinRequest",
                                      [](h self, h bInternal) { LcdirMarkersOf(self)->_SetJoinRequest(_PyTruth(bInternal)); },
                                      nb::arg("bInternal_").none() = false)},
        {"_LcSDHelper__isValid", _PyProperty([](h self) { return LcdirMarkersOf(self)->_bAS().has_value(); })},
        {"_LcSDHelper__iSR", _PyProperty([](h self) { return LcdirMarkersOf(self)->_iSR(); })},
        {"_LcSDHelper__iJR", _PyProperty([](h self) { return LcdirMarkersOf(self)->_iJR(); })},
        {"_LcSDHelper__bFIPC", _PyProperty([](h self) { return LcdirMarkersOf(self)->_bFIPC(); })},
        {"_LcSDHelper__bAS", _PyProperty([](h self) { return LcdirMarkersOf(self)->_bAS(); })},
        _PyHookAttr("_CleanUp", [](h self) { LcdirMarkersOf(self)->S::_CleanUp(); }),
    };
}

_PyAttrs LcdirManagerAttrs() {
    const auto optional = LcdirOptional;
    return {
        {"__init__", _PyMethod("__init__", &LcdirInit, LcdirAny("ppass_"), LcdirAny("suPolicy_"), LcdirAny("startOptions_"),
                               optional("mainXT_"), _PyLockSelf)},
        {"_IsLcErrorFree", _PyMethod("_IsLcErrorFree", [](h self) { return LcdirMgrOf(self)->_IsLcErrorFree(); })},
        {"_IsXTaskRunning", _PyMethod("_IsXTaskRunning", [](h self, h uid) { return LcdirMgrOf(self)->_IsXTaskRunning(uid); },
                                      LcdirAny("xtUID_"))},
        {"_GetLcFailure", _PyMethod("_GetLcFailure", [](h self) { return LcdirMgrOf(self)->_GetLcFailure(); })},
        {"_GetXTask", _PyMethod("_GetXTask", [](h self, h uid) { return LcdirMgrOf(self)->_GetXTask(uid); },
                                LcdirAny("xtUID_") = nb::int_(0))},
        {"_GetCurXTask", _PyMethod("_GetCurXTask", [](h self, h bRc) { return LcdirMgrOf(self)->_GetCurXTaskAs(_PyTruth(bRc)); },
                                   nb::arg("bRcTask_").none() = false)},
        {"_GetCurRcTask", _PyMethod("_GetCurRcTask", [](h self) { return LcdirMgrOf(self)->_GetCurRcTask(); })},
        {"_StopFW", _PyMethod("_StopFW", [](h self) { return LcdirMgrOf(self)->_StopFW(); })},
        {"_JoinFW", _PyMethod("_JoinFW", [](h self) { return LcdirMgrOf(self)->_JoinFW(); })},
        {"_JoinTasks", _PyMethod("_JoinTasks", [](h self, h t, h to) { return LcdirMgrOf(self)->_JoinTasks(t, to); },
                                 optional("tasks_"), optional("timeout_"))},
        {"_JoinProcesses", _PyMethod("_JoinProcesses", [](h self, h p, h to) { return LcdirMgrOf(self)->_JoinProcesses(p, to); },
                                     optional("procs_"), optional("timeout_"))},
        {"_TerminateProcesses",
         _PyMethod("_TerminateProcesses", [](h self, h p) { return LcdirMgrOf(self)->_TerminateProcesses(p); },
                   optional("procs_"))},
        {"_TIFOnLcFailure",
         _PyMethod("_TIFOnLcFailure",
                   [](h self, h cid, h frcError, h atask, h bReply) {
                       const std::optional<_ELcCompID> id = _LcWardenMemberOf<_ELcCompID>(cid);
                       if (!id)
                           return;  // no component: no failure to react to
                       const _LcWardenTaskArg task = _LcWardenTaskArgOfPy(atask);
                       LcdirMgrOf(self)->_TIFOnLcFailure(*id, _FwObjectOf<_FatalLog>(frcError),
                                                         {.task = task.task, .bound = _LogValueOf(atask)}, _PyTruth(bReply));
                   },
                   LcdirAny("failedCompID_"), LcdirAny("frcError_"), LcdirAny("atask_"), LcdirAny("bPrvRequestReply_"))},
        {"_TIFOnLcShutdownRequest",
         _PyMethod("_TIFOnLcShutdownRequest",
                   [](h self, h req) { return LcdirMgrOf(self)->_OnLcShutdownRequest(_LcWardenMemberOf<_ELcSDRequest>(req)); },
                   LcdirAny("sdRequest_"))},
        {"_TIFFinalizeStopFW", _PyMethod("_TIFFinalizeStopFW",
                                         [](h self, h bCleanUp) { return LcdirMgrOf(self)->_FinalizeStopFW(_PyTruth(bCleanUp)); },
                                         LcdirAny("bCleanUpLcDirector_"))},
        {"_HMBS", _PyMethod("_HMBS",
                            [](h self, h ppass, h startOptions, h mainXT) {
                                return LcdirMgrOf(self)->_HMBSWith(_PyOwnerPass(ppass), _LogValueOf(startOptions),
                                                                   _LogValueOf(mainXT));
                            },
                            LcdirAny("ppass_"), LcdirAny("startOptions_"), optional("mainXT_"))},
        _PyStaticAttr("_CreateLcDirector",
                      [](h policy, h startOptions) {
                          return LcdirRecordFace(M::_CreateLcDirector(_FwStartupRulesOf(policy), startOptions));
                      },
                      LcdirAny("startupPolicy_"), LcdirAny("startOptions_")),
        _PyStaticAttr("_CreateStartupPolicy",
                      [](h ppass) { return _FaceOf(M::_CreateStartupPolicy(ppass), _FwStartupRulesClass()); },
                      LcdirAny("ppass_")),
        _PyHookAttr("_ToString", [](h self) { return LcdirMgrOf(self)->_Render(); }),
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { LcdirMgrOf(self)->M::_CleanUpByOwnerRequest(); }),
    };
}

}  // namespace

std::shared_ptr<_LcManager> _LcManagerOf(nb::handle obj_) noexcept { return _FwObjectOf<_LcManager>(obj_); }

void _BindLcManager(nb::module_& m_) {
    const nb::object record = _MakePyClass(m_, {.name = "_FwApiReturnRecord",
                                                .bases = nb::tuple(),
                                                .attrs = LcdirRecordAttrs(),
                                                .qualname = "_LcManager._FwApiReturnRecord",
                                                .slots = nb::make_tuple(kLcdirRecordMain, kLcdirRecordSem)});
    (void)lcdirRecordClass.BindOnce(record);
    const nb::object runner = _MakePyClass(m_, {.name = "_LcDirectorSetupRunner",
                                                .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                                .attrs = LcdirRunnerAttrs(),
                                                .qualname = "_LcManager._LcDirectorSetupRunner"});
    const nb::object markers = _MakePyClass(m_, {.name = "_LcSDHelper",
                                                 .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                                 .attrs = LcdirMarkerAttrs(),
                                                 .qualname = "_LcManager._LcSDHelper"});
    _PyAttrs attrs = _ProtCarrierAttrs();
    const _PyAttrs own = LcdirManagerAttrs();
    attrs.insert(attrs.end(), own.begin(), own.end());
    const nb::object cls = _MakePyClass(
        m_, {.name = "_LcManager",
             .bases = nb::make_tuple(nb::module_::import_(modpath::fwapidir).attr("_FwApiDirector"),
                                     nb::module_::import_(modpath::tiflcdirector).attr("_TILcManager")),
             .attrs = std::move(attrs),
             .slots = nb::none()});
    nb::setattr(cls, "_FwApiReturnRecord", record);
    nb::setattr(cls, "_LcDirectorSetupRunner", runner);
    nb::setattr(cls, "_LcSDHelper", markers);
    nb::setattr(cls, "_LcManager__sgltn", nb::none());
    const std::string& prefix = M::_MSG_PREFIX();
    nb::setattr(cls, "_LcManager__MSG_PREFIX", nb::str(prefix.data(), prefix.size()));
}

}  // namespace velmor
