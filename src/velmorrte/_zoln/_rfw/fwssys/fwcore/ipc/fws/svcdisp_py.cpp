// The Python classes of svcdisp: the dispatcher on the service base, its singleton with
// the task profile made for it, and its two nested bookkeeping classes.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// Spelled as Python mangles private names: __sgltn written inside class _SvcDispatcher becomes
// _SvcDispatcher__sgltn. Code in the class body and this file thus reach the same attribute.
constexpr const char* kDispSingletonAttr = "_SvcDispatcher__sgltn";
constexpr const char* kDispProfileAttr = "_SvcDispatcher__tskPrf";

// Process-wide references to the three classes, filled by _BindSvcDispatcher.
_PyProcessRef dispClass;
_PyProcessRef dispRetryMapClass;
_PyProcessRef dispItemClass;

h DispatcherClass() { return dispClass.GetOrImport(modpath::svcdisp); }

// These three raise when self_ does not carry the expected object, so their callers use the answer
// without a null test. Where a missing object has an answer of its own, _FwObjectOf and a test are
// used instead.
std::shared_ptr<_SvcDispatcher> DispatcherOf(h self_) { return _FwObjectOrRaise<_SvcDispatcher>(self_, "_SvcDispatcher"); }
std::shared_ptr<_DeliveryRetryMap> RetryMapOf(h self_) { return _FwObjectOrRaise<_DeliveryRetryMap>(self_, "_DeliveryRetryMap"); }
std::shared_ptr<_DispBackLogItem> ItemOf(h self_) { return _FwObjectOrRaise<_DispBackLogItem>(self_, "_DispBackLogItem"); }

// The factory handed to the service base, both for a regular construction and for an instance that
// stays unbuilt.
std::shared_ptr<_FwServiceRunnable> MakeDispatcherObject() { return std::make_shared<_SvcDispatcher>(); }

// None becomes an empty optional, which _RemoveTask, for one, ignores. Anything else must convert
// to an integer, or the cast raises.
std::optional<long long> TaskIdArg(h id_) {
    return id_.is_none() ? std::nullopt : std::optional<long long>(nb::cast<long long>(id_));
}

// A dict iterates in insertion order, so the counts keep the order the caller gave them. Keys and
// values must both convert to integers.
_DispRetryCounts RetryCountsOf(h map_) {
    _DispRetryCounts counts;
    for (const auto& [k, v] : nb::borrow<nb::dict>(map_))
        counts.emplace_back(nb::cast<long long>(k), nb::cast<long long>(v));
    return counts;
}

// None means that there is no map, an empty dict that the map counts nothing. The dict is built
// anew at each call, so changing it leaves the counts as they are.
nb::object RetryCountsFace(const std::optional<_DispRetryCounts>& counts_) {
    if (!counts_)
        return nb::none();
    nb::dict d;
    for (const auto& [id, n] : *counts_)
        d[nb::int_(id)] = nb::int_(n);
    return d;
}

// The class is fetched at each call, so creating the classes below does not need routeregistry;
// once that module is loaded, the import is a lookup.
nb::object TargetFace(const std::shared_ptr<_DispatchTarget>& t_) {
    return _FaceOf(t_, nb::module_::import_(modpath::routeregistry).attr("_DispatchTarget"));
}

// Keeps an absent list (None) apart from an empty one. The list is new each time, so appending to
// it does not add a target to the item.
nb::object TargetsFace(const std::optional<_DispTargets>& targets_) {
    if (!targets_)
        return nb::none();
    nb::list res;
    for (const std::shared_ptr<_DispatchTarget>& t : *targets_)
        res.append(TargetFace(t));
    return res;
}

// Takes any iterable. The first element that is no dispatch target raises, so the caller's C++
// method is not reached with part of a list.
_DispTargets TargetsArg(h list_) {
    _DispTargets targets;
    for (h t : list_)
        targets.push_back(_FwObjectOrRaise<_DispatchTarget>(t, "_DispatchTarget"));
    return targets;
}

// ---- The dispatcher.

void ConstructDispatcher(h self_) {
    // A second construction does not raise: the new object gets an unbuilt service, the error is
    // logged, and the installed singleton stays in place.
    if (!DispatcherClass().attr(kDispSingletonAttr).is_none()) {
        // Stops before the base: the installed singleton and the runnable class keep theirs.
        _AttachUnbuiltFwService(self_, &MakeDispatcherObject);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00061);
        return;
    }
    // The timing card serves only to carry the two frequencies into the base's set-up and is
    // cleaned up right after it.
    const nb::object card = _TaskXSheetClass()(nb::arg("runPhaseFreqMS_") = _SvcDispatcher::kRunPhaseFreqMS,
                                               nb::arg("cceaseFreqMS_") = _SvcDispatcher::kCeaseFreqMS);
    _InitFwService(self_, nb::cast(_ERblType::eFwDsprRbl), nb::none(), nb::none(), card, &MakeDispatcherObject);
    (void)card.attr("CleanUp")();
    // The base's set-up can end without a usable service. Then the object is cleaned up and
    // _SetUpDispatcher is not called, as it builds on a valid base.
    const std::shared_ptr<_SvcDispatcher> disp = _FwObjectOf<_SvcDispatcher>(self_);
    if (!disp || disp->_isInvalid()) {
        (void)self_.attr("CleanUp")();
        return;
    }
    disp->_SetUpDispatcher();
}

// Answers the installed singleton whatever bCreate_ says. With none installed, a false bCreate_
// (the default) gives None and a true one makes the singleton through the service base, under the
// two attribute names above.
nb::object GetInstance(h bCreate_) {
    const h cls = DispatcherClass();
    nb::object installed = cls.attr(kDispSingletonAttr);
    if (!installed.is_none() || !_PyTruth(bCreate_))
        return installed;
    return _MakeFwServiceSingleton(cls, kDispSingletonAttr, kDispProfileAttr, _EFwErrorCode::VFE_00062);
}

// The caller's annex_ is accepted for the signature's sake but not used: the dispatcher puts its
// own text with the number of registrations there and leaves the rest to the base's _ToString. A
// missing or invalid dispatcher gives None, not an error.
nb::object DispatcherText(h self_, h bVerbose_, h) {
    const std::shared_ptr<_SvcDispatcher> disp = _FwObjectOf<_SvcDispatcher>(self_);
    if (!disp || disp->_isInvalid())
        return nb::none();
    const std::string annex =
        _DispText(_EFwPhraseID::eSvcDispatcher_ToString_001, {nb::int_(disp->_numRegisterations(self_))});
    return _AbsFwServiceClass().attr("_ToString")(self_, bVerbose_, nb::str(annex.c_str()));
}

// Shared body of registering and deregistering, which differ in bAdd_ only; raises when self_ has
// no dispatcher.
nb::object ChangeFilter(h self_, h filter_, h agent_, h callback_, bool bAdd_) {
    return nb::bool_(DispatcherOf(self_)->_ChangeAgentDispatchFilter(self_, filter_, agent_, callback_, bAdd_));
}

// The rebuild of a received message: a hook body, so that a queue's item calls it in C++
// while the dispatcher's class keeps it.
_PyAttr DeserializeAttr() {
    // A required argument may be None but has to be passed; an optional one may be left out and is
    // then None.
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    // Static, as a rebuild needs no dispatcher instance. Only bXMsg_ is reduced to a truth value;
    // the other arguments go on as the Python objects they are.
    _PyAttr attr = _PyStaticAttr(
        "_DeserializeMsg",
        [](h bX, h uid, h dump, h pld, h bC, h des) { return _SvcDispatcher::_DeserializeMsg(_PyTruth(bX), uid, dump, pld, bC, des); },
        required("bXMsg_"), required("msgUID_"), required("msgDump_"), optional("pldDump_"), optional("bCustomPL_"),
        optional("customDesCB_"));
    // Registers the very object that goes into the class, so that a lookup on the class finds the
    // registered one.
    _RegisterPyHookBody(attr.value);
    return attr;
}

// Reads the two nested classes through Get(), so both must be bound before this runs. The
// singleton attribute starts as None, which is what ConstructDispatcher and GetInstance test for.
_PyAttrs DispatcherAttrs() {
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    return {
        {"_DeliveryRetryMap", nb::borrow(dispRetryMapClass.Get())},
        {"_DispBackLogItem", nb::borrow(dispItemClass.Get())},
        {"_SvcDispatcher__IRRESP_THRESHOLD", nb::int_(_SvcDispatcher::kIrrespThreshold)},
        {kDispSingletonAttr, nb::none()},
        {kDispProfileAttr, nb::none()},
        {"__init__", _PyMethod("__init__", &ConstructDispatcher)},
        _PyStaticAttr("_GetInstance", &GetInstance, nb::arg("bCreate_").none() = false),
        DeserializeAttr(),
        {"_isSelfManagingInternalQueue", _PyProperty([](h) { return true; })},
        {"_numRegisterations", _PyProperty([](h self) {
             // Answers 0 for an object without a dispatcher, where the methods below raise.
             const std::shared_ptr<_SvcDispatcher> disp = _FwObjectOf<_SvcDispatcher>(self);
             return disp ? disp->_numRegisterations(self) : 0;
         })},
        {"_RegisterAgentDispatchFilter",
         _PyMethod("_RegisterAgentDispatchFilter", [](h self, h f, h a, h cb) { return ChangeFilter(self, f, a, cb, true); },
                   required("routeFilter_"), required("dispAgent_"), optional("callback_"))},
        {"_DeregisterAgentDispatchFilter",
         _PyMethod("_DeregisterAgentDispatchFilter", [](h self, h f, h a, h cb) { return ChangeFilter(self, f, a, cb, false); },
                   required("routeFilter_"), required("dispAgent_"), optional("callback_"))},
        // A hook body: a sending runnable calls it in C++ while the class keeps it.
        _PyHookAttr("_DispatchMessage", [](h self, h msg) { return DispatcherOf(self)->_DispatchMessage(self, msg); }, required("msg_")),
        {"_ToString", _PyMethod("_ToString", &DispatcherText, nb::arg("bVerbose_").none() = false, optional("annex_"))},
        {"_RunExecutable", _PyMethod("_RunExecutable", [](h self) { return DispatcherOf(self)->_RunExecutable(self); })},
        // The delivery data as tests read it.
        {"_SvcDispatcher__p", _PyProperty([](h self) { return DispatcherOf(self)->_pendingReceivers(); })},
        {"_SvcDispatcher__iqsize", _PyProperty([](h self) { return DispatcherOf(self)->_backLogSize(); })},
        {"_SvcDispatcher__FailedPushes",
         _PyMethod("__FailedPushes", [](h self, long long tid) { return DispatcherOf(self)->_failedPushes(tid); }, nb::arg("agentTID_"))},
    };
}

// ---- The two nested classes.

nb::object MakeRetryMapClass(h m_) {
    // The C++ map takes no lock, so the methods that reach it from Python carry _PyLockSelf,
    // clean-up included.
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__",
                               [](h self, long long maxRetry, h map) {
                                   // None leaves the object without a map, whereas an empty dict
                                   // gives it an empty one; _counts() keeps the two apart as None
                                   // and {}.
                                   std::optional<_DispRetryCounts> counts;
                                   if (!map.is_none())
                                       counts = RetryCountsOf(map);
                                   _AttachFwObject(self, std::make_shared<_DeliveryRetryMap>(maxRetry, std::move(counts)));
                               },
                               nb::arg("maxRetry_"), nb::arg("map_").none() = nb::none(), _PyLockSelf)},
        {"_IsThresholdReached", _PyMethod("_IsThresholdReached",
                                          [](h self, h id) { return RetryMapOf(self)->_IsThresholdReached(TaskIdArg(id)); },
                                          required("agentTID_"), _PyLockSelf)},
        {"_UpdateMap", _PyMethod("_UpdateMap",
                                 [](h self, h id, h warn) { return RetryMapOf(self)->_UpdateMap(TaskIdArg(id), _PyTruth(warn)); },
                                 required("agentTID_"), nb::arg("bWarn_").none() = true, _PyLockSelf)},
        {"_UpdateMapByList", _PyMethod("_UpdateMapByList",
                                       [](h self, h ids) {
                                           // None is treated like an empty list: no id is listed,
                                           // so there is none to keep or to count.
                                           std::vector<long long> tasks;
                                           if (!ids.is_none())
                                               for (h id : ids)
                                                   tasks.push_back(nb::cast<long long>(id));
                                           return RetryMapOf(self)->_UpdateMapByList(tasks);
                                       },
                                       required("lstTasks_"), _PyLockSelf)},
        {"_RemoveTask", _PyMethod("_RemoveTask", [](h self, h id) { RetryMapOf(self)->_RemoveTask(TaskIdArg(id)); },
                                  required("agentTID_"), _PyLockSelf)},
        {"_DeliveryRetryMap__map", _PyProperty([](h self) { return RetryCountsFace(RetryMapOf(self)->_counts()); }, _PyLockSelf)},
        {"_DeliveryRetryMap__mr", _PyProperty([](h self) { return RetryMapOf(self)->_limit(); }, _PyLockSelf)},
        _PyHookAttr("_CleanUp", [](h self) { RetryMapOf(self)->_CleanUp(); }, _PyLockSelf),
    };
    // The class is created on its own and placed into the dispatcher by DispatcherAttrs; the
    // qualified name makes it show up as nested there.
    return _MakePyClass(m_, {.name = "_DeliveryRetryMap",
                             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                             .attrs = std::move(attrs),
                             .qualname = "_SvcDispatcher._DeliveryRetryMap"});
}

// The Python side of a back-log item. As with the retry map, what reaches the C++ item carries
// _PyLockSelf, since reading _message can change the item: the first read rebuilds the message and
// keeps it.
nb::object MakeItemClass(h m_) {
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    // Makes a read-only property from a getter that answers a Python object. The shared pointer
    // from ItemOf lives until the call is over, so the item cannot go away during it.
    const auto value = [](nb::object (_DispBackLogItem::*get_)() const) {
        return _PyProperty([get_](h self) { return (ItemOf(self).get()->*get_)(); }, _PyLockSelf);
    };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"_MAX_RETRY_COUNT", nb::int_(_DispBackLogItem::kMaxRetryCount)},
        {"__init__", _PyMethod("__init__",
                               [](h self, h bX, long long uid, h dump, h targets, h retryMap, h pld, h bC, h des) {
                                   // Here None for retryMap_ means no failures so far and becomes
                                   // an empty list of counts, unlike in the retry map's own
                                   // __init__. bCustomPL_ stays an object, so a None reads back as
                                   // None and not as False.
                                   _AttachFwObject(self, std::make_shared<_DispBackLogItem>(
                                                             _PyTruth(bX), uid, nb::borrow(dump), TargetsArg(targets),
                                                             retryMap.is_none() ? _DispRetryCounts() : RetryCountsOf(retryMap),
                                                             nb::borrow(pld), nb::borrow(bC), nb::borrow(des)));
                               },
                               required("bXMsg_"), nb::arg("msgUID_"), required("msgDump_"), required("lstDispTgt_"),
                               required("retryMap_"), optional("pldDump_"), optional("bCustomPL_"), optional("customDesCB_"),
                               _PyLockSelf)},
        {"_isMaxRetryCountReached", _PyProperty([](h self) { return ItemOf(self)->_isMaxRetryCountReached(); }, _PyLockSelf)},
        {"_message", _PyProperty([](h self) { return ItemOf(self)->_message(); }, _PyLockSelf)},
        {"_msgUID", _PyProperty([](h self) { return ItemOf(self)->_msgUID(); }, _PyLockSelf)},
        {"_retryMap", _PyProperty([](h self) -> nb::object {
             // An item can be without a retry map, which reads as None.
             const std::shared_ptr<_DeliveryRetryMap> rm = ItemOf(self)->_retryMap();
             return rm ? _FaceOf(rm, dispRetryMapClass.Get()) : nb::none();
         }, _PyLockSelf)},
        {"_retryCount", _PyProperty([](h self) { return ItemOf(self)->_retryCount(); }, _PyLockSelf)},
        {"_dispatchTargets", _PyProperty([](h self) { return TargetsFace(ItemOf(self)->_dispatchTargets()); }, _PyLockSelf)},
        {"_msgDump", value(&_DispBackLogItem::_msgDump)},
        {"_pldDump", value(&_DispBackLogItem::_pldDump)},
        {"_bCustomPayload", value(&_DispBackLogItem::_bCustomPayload)},
        {"_customDesCallback", value(&_DispBackLogItem::_customDesCallback)},
        {"_UpdateDispTargetList", _PyMethod("_UpdateDispTargetList",
                                            [](h self, h targets) {
                                                // The answer holds the targets given up, not those
                                                // still waiting; the latter are read from
                                                // _dispatchTargets afterwards.
                                                const std::optional<_DispTargets> spent = ItemOf(self)->_UpdateDispTargetList(TargetsArg(targets));
                                                return TargetsFace(spent);
                                            },
                                            required("lstDispTgt_"), _PyLockSelf)},
        {"_UpdateRetryCounter", _PyMethod("_UpdateRetryCounter",
                                          [](h self, h targets) { return ItemOf(self)->_UpdateRetryCounter(TargetsArg(targets)); },
                                          required("lstDispTgt_"), _PyLockSelf)},
        _PyHookAttr("_ToString", [](h) { return nb::none(); }),
        _PyHookAttr("_CleanUp", [](h self) { ItemOf(self)->_CleanUp(); }, _PyLockSelf),
    };
    // Named as nested for the same reason as the retry map's class.
    return _MakePyClass(m_, {.name = "_DispBackLogItem",
                             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                             .attrs = std::move(attrs),
                             .qualname = "_SvcDispatcher._DispBackLogItem"});
}

}  // namespace

// Must use the same two attribute names as GetInstance, so that the release concerns what was
// installed there.
void _ReleaseDispatcherSingleton(h self_) { (void)_ReleaseFwServiceSingleton(dispClass.Get(), self_, kDispSingletonAttr, kDispProfileAttr); }

// Goes by the module path because C++ code elsewhere may ask for a face before svcdisp has been
// imported.
nb::object _DispBackLogItemFace(const std::shared_ptr<_DispBackLogItem>& item_) {
    return _FaceOf(item_, dispItemClass.GetOrImport(modpath::svcdisp));
}

// The order matters: DispatcherAttrs puts the two nested classes into the dispatcher's attributes,
// so they are bound first. The empty slots tuple keeps this class from adding a __dict__ to its
// instances.
void _BindSvcDispatcher(nb::module_& m_) {
    (void)dispRetryMapClass.BindOnce(MakeRetryMapClass(m_));
    (void)dispItemClass.BindOnce(MakeItemClass(m_));
    (void)dispClass.BindOnce(_MakePyClass(m_, {.name = "_SvcDispatcher",
                                               .bases = nb::make_tuple(_AbsFwServiceClass()),
                                               .attrs = DispatcherAttrs(),
                                               .slots = nb::tuple()}));
}

}  // namespace velmor
