// The Python classes of afwfacility and the construction and clean-up of a service
// written in Python terms. The table and the gates are C++; these classes check what
// Python hands them (an id that is no _EFwsID member, an object that is no service)
// and answer with Python objects.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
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

#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// The names Python's mangling gives to __sid and __ssm in _AbsFwService; they must match the slots
// declared for that class.
constexpr const char* kFwsSidAttr = "_AbsFwService__sid";
constexpr const char* kFwsGateAttr = "_AbsFwService__ssm";

_PyProcessRef fwsServiceClass;
_PyProcessRef fwsGateClass;

// ---- Ids and instances as Python gives them.

// The id, or none after VFE_00155 for anything that is no _EFwsID member.
std::optional<_EFwsID> FwsIdArg(h fwSID_) {
    // Tested before the cast, so a wrong object is reported and becomes an empty id instead of a
    // cast error. Callers answer false or None for it.
    if (_PyIsInstance(fwSID_, _PyEnumClass<_EFwsID>::Get()))
        return nb::cast<_EFwsID>(fwSID_);
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00155);
    return std::nullopt;
}

nb::object FwsFaceOf(const std::shared_ptr<_IFwsMember>& svc_) {
    // _fwsFace returns a new reference, which steal takes over without counting it again. A null
    // service and a service without a Python instance both become None.
    PyObject* face = svc_ ? svc_->_fwsFace() : nullptr;
    return face ? nb::steal(face) : nb::none();
}

std::shared_ptr<_FwServiceRunnable> FwServiceOf(h obj_) {
    // Null for a foreign object; TableSet relies on that to tell it from a service.
    return _PyIsInstance(obj_, _AbsFwServiceClass()) ? _FwObjectOf<_FwServiceRunnable>(obj_) : nullptr;
}

nb::object GateFace(const std::shared_ptr<_HCDRS>& gate_) {
    const h cls = fwsGateClass.GetOrImport(modpath::afwfacility);
    // Made through __new__ alone, because __init__ would build a second gate with its own counter.
    // The face shares the service's gate instead.
    nb::object face = cls.attr("__new__")(cls);
    _AttachCpp<_HCDRS>(face, gate_);
    return face;
}

std::shared_ptr<_HCDRS> GateOf(h self_) {
    // Empty when __init__ never ran, for example in a subclass that does not call it. The
    // TypeError keeps the methods from working on a null gate.
    std::shared_ptr<_HCDRS> gate = _CppOf<_HCDRS>(self_);
    if (!gate)
        throw nb::type_error("_HCDRS: the object was never initialised");
    return gate;
}

// ---- The table, as Python calls it.

bool TableIsDefined(h fwSID_) {
    const std::optional<_EFwsID> sid = FwsIdArg(fwSID_);
    return sid && _CFwsTable::_IsDefinedFws(*sid);
}

bool TableIsActive(h fwSID_) {
    const std::optional<_EFwsID> sid = FwsIdArg(fwSID_);
    return sid && _CFwsTable::_IsActiveFws(*sid);
}

nb::object TableInstance(h fwSID_) {
    const std::optional<_EFwsID> sid = FwsIdArg(fwSID_);
    return sid ? FwsFaceOf(_CFwsTable::_GetFwsInstance(*sid)) : nb::none();
}

nb::list TableServices() {
    nb::list res;
    // Services without a Python instance are left out, so the list can be shorter than the count
    // _GetSize gives.
    for (const std::shared_ptr<_IFwsMember>& svc : _CFwsTable::_HMDivCC())
        if (nb::object face = FwsFaceOf(svc); !face.is_none())
            res.append(face);
    return res;
}

void TableSet(h fwSID_, h fwc_) {
    const std::optional<_EFwsID> sid = FwsIdArg(fwSID_);
    if (!sid)
        return;
    const std::shared_ptr<_FwServiceRunnable> svc = fwc_.is_none() ? nullptr : FwServiceOf(fwc_);
    // None gives a null service with false and clears the entry. A foreign object such as 5 also
    // gives null, but with true, so it is refused rather than taken for a clearing.
    _CFwsTable::_SetFwsInst(*sid, svc, !fwc_.is_none() && !svc);
}

void TableInit(h lstFwcIDs_) {
    if (lstFwcIDs_.is_none())
        return _CFwsTable::_InitTable();
    std::vector<std::optional<_EFwsID>> ids;
    // Sets and generators count as no list too. A table not filled before is then filled without
    // entries, and VFE_00153 is reported.
    if (!nb::isinstance<nb::list>(lstFwcIDs_) && !nb::isinstance<nb::tuple>(lstFwcIDs_)) {
        ids.emplace_back(std::nullopt);  // no list: its one item is no id
    } else {
        const h cls = _PyEnumClass<_EFwsID>::Get();
        for (h item : lstFwcIDs_)
            ids.push_back(_PyIsInstance(item, cls) ? std::optional<_EFwsID>(nb::cast<_EFwsID>(item)) : std::nullopt);
    }
    _CFwsTable::_InitTable(ids);
}

// A plain Python holder apart from the C++ table: SetInst and CleanUp change this object only,
// never a registration. The id is stored unchecked. The attribute names written here are the
// mangled forms of the two slots.
nb::object MakeEntryClass(h m_) {
    return _MakePyClass(
        m_, {.name = "_CFwsEntry",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__",
                                              [](h self, h fwSID) {
                                                  nb::setattr(self, "_CFwsEntry__i", nb::none());
                                                  nb::setattr(self, "_CFwsEntry__sid", fwSID);
                                              },
                                              nb::arg("fwSID_").none())},
                       {"fwsInst", _PyProperty([](h self) -> nb::object { return self.attr("_CFwsEntry__i"); })},
                       {"SetInst", _PyMethod("SetInst", [](h self, h inst) { nb::setattr(self, "_CFwsEntry__i", inst); },
                                             nb::arg("inst_").none())},
                       {"CleanUp", _PyMethod("CleanUp",
                                             [](h self) {
                                                 nb::setattr(self, "_CFwsEntry__i", nb::none());
                                                 nb::setattr(self, "_CFwsEntry__sid", nb::none());
                                             })}},
             .qualname = "_AbsFwService._CFwsEntry",
             .slots = nb::make_tuple("__sid", "__i")});
}

// Holds no state of its own; the methods are static and reach the one C++ table, whichever class
// or instance they are called on. The bWarn_ argument is accepted and has no effect.
nb::object MakeTableClass(h m_) {
    return _MakePyClass(
        m_, {.name = "_CFwsTable",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", [](h) {})},
                       _PyStaticAttr("_IsDefinedFws", [](h sid, h) { return TableIsDefined(sid); }, nb::arg("fwSID_").none(),
                                     nb::arg("bWarn_").none() = false),
                       _PyStaticAttr("_IsActiveFws", &TableIsActive, nb::arg("fwSID_").none()),
                       _PyStaticAttr("_GetSize", [](h active) { return _CFwsTable::_GetSize(_PyTruth(active)); },
                                     nb::arg("bActiveOnly").none() = true),
                       _PyStaticAttr("_HMDivCC", &TableServices),
                       _PyStaticAttr("_SetFwsInst", &TableSet, nb::arg("fwSID_").none(), nb::arg("fwc_").none()),
                       _PyStaticAttr("_GetFwsInstance", &TableInstance, nb::arg("fwSID_").none()),
                       _PyStaticAttr("_CleanUpTable", [] { _CFwsTable::_CleanUpTable(); }),
                       _PyStaticAttr("_InitTable", &TableInit, nb::arg("lstFwcIDs_").none() = nb::none())},
             .qualname = "_AbsFwService._CFwsTable",
             .slots = nb::tuple()});
}

nb::object MakeGateClass(h m_) {
    // Wraps one const query of the gate as a read-only property. The temporary shared pointer
    // lives to the end of the full expression, so the gate outlasts the call.
    const auto query = [](bool (_HCDRS::*q_)() const) { return _PyProperty([q_](h self) { return (GateOf(self).get()->*q_)(); }); };
    return _MakePyClass(
        m_, {.name = "_HCDRS",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__",
                                              [](h self, h mm) {
                                                  // None, or a lock resource that is no _Mutex, ends
                                                  // as a null mutex. Such a gate behaves as released
                                                  // from the start: hpDrsAA is false and hpDrsAB true,
                                                  // although the counter still reads -1.
                                                  const std::shared_ptr<_LockResourceBase> res = mm.is_none() ? nullptr : _LockResOf(mm);
                                                  _AttachCpp<_HCDRS>(self, std::make_shared<_HCDRS>(std::dynamic_pointer_cast<_Mutex>(res)));
                                              },
                                              nb::arg("mm_").none())},
                       {"hpDrsAA", query(&_HCDRS::hpDrsAA)},
                       {"hpDrsAB", query(&_HCDRS::hpDrsAB)},
                       {"hpDrsAC", query(&_HCDRS::hpDrsAC)},
                       {"_HCDRS__c", _PyProperty([](h self) { return GateOf(self)->_counter(); })},
                       {"_HMDrsBA", _PyMethod("_HMDrsBA", [](h self) { GateOf(self)->_HMDrsBA(); })},
                       {"_HMDrsBB", _PyMethod("_HMDrsBB",
                                              [](h self, h exp) {
                                                  // Held in a local because two calls need the same
                                                  // live gate, the second by its address.
                                                  const std::shared_ptr<_HCDRS> gate = GateOf(self);
                                                  gate->_HMDrsBB(_PyTruth(exp));
                                                  // A command to one gate does not pass through the
                                                  // table's own _HMDrsBB, so the service resting on
                                                  // this gate is woken here, after the change. A gate
                                                  // that belongs to no registered service wakes
                                                  // nobody.
                                                  _CFwsTable::_WakeHolderOf(gate.get());
                                              },
                                              nb::arg("bExpired_").none())},
                       {"_CleanUp", _PyMethod("_CleanUp", [](h self) { GateOf(self)->_CleanUp(); })}},
             .qualname = "_AbsFwService._HCDRS"});
}

// ---- The service class.

nb::list MandatoryMemberNames() {
    // Names of the runnable base come first, then those in _AbsFwService__mcamn. Either source may
    // be None and then adds nothing. The construction compares the length of this list with the
    // attributes it finds.
    nb::list names;
    const nb::object ofRunnable = _AbsRunnableClass().attr("_GetMCApiMNL")();
    if (!ofRunnable.is_none())
        for (h name : ofRunnable)
            names.append(name);
    const nb::object own = _AbsFwServiceClass().attr("_AbsFwService__mcamn");
    if (!own.is_none())
        for (h name : own)
            names.append(name);
    return names;
}

nb::object ServiceText(h self_, h bVerbose_, h annex_) {
    // The base takes a flag of the opposite sense, so bVerbose_ false is passed on as True.
    const nb::object text = _AbsRunnableClass().attr("_ToString")(self_, nb::bool_(!_PyTruth(bVerbose_)));
    if (text.is_none() || annex_.is_none())
        return text;
    // Joined by format, so the annex may be any object with a text form, not just a string. A None
    // text is returned above without the annex.
    return nb::str("{}{}").attr("format")(text, annex_);
}

// The first case that applies wins: emptying the table, then looking up fwSID_, then filling from
// the list. With both an id and a list given, the list is ignored. A command without isDeInject
// counts as no request to empty.
nb::object DepInjection(h dinjCmd_, h fwSID_, h lstFwcIDs_) {
    if (_PyTruth(nb::getattr(dinjCmd_, "isDeInject", nb::bool_(false)))) {
        _CFwsTable::_CleanUpTable();
        return nb::none();
    }
    if (!fwSID_.is_none())
        return TableInstance(fwSID_);
    if (!lstFwcIDs_.is_none())
        TableInit(lstFwcIDs_);
    return nb::none();
}

std::shared_ptr<_FwServiceRunnable> MakePlainFwService() {
    return std::make_shared<_FwServiceRunnable>();
}

// The nested classes are built first because they become attributes of the service class. The gate
// class is also bound to its process reference, through which GateFace finds it when a service is
// constructed.
nb::object MakeServiceClass(h m_) {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    // None is let through even for required arguments, so that it reaches the checks in the bodies
    // and gets their error codes.
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = {
        {"_CFwsEntry", MakeEntryClass(m_)},
        {"_CFwsTable", MakeTableClass(m_)},
        {"_HCDRS", nb::borrow(fwsGateClass.BindOnce(MakeGateClass(m_)))},
        {"_AbsFwService__mcamn", nb::none()},
        {"__init__", _PyMethod("__init__",
                               [](h self, h rblType, h rblXM, h alert, h card) {
                                   _InitFwService(self, rblType, rblXM, alert, card, &MakePlainFwService);
                               },
                               required("rblType_"), optional("rblXM_"), optional("runLogAlert_"), optional("txCard_"))},
        _PyStaticAttr("IsDefinedFws", [](h sid, h) { return TableIsDefined(sid); }, required("fwSID_"),
                      nb::arg("bWarn_").none() = false),
        _PyStaticAttr("IsActiveFws", &TableIsActive, required("fwSID_")),
        _PyStaticAttr("GetDefinedFwsNum", [] { return _CFwsTable::_GetSize(false); }),
        {"_fwSID", _PyProperty([](h self) -> nb::object {
             // The id comes from the C++ object and not from the Python attribute. An instance
             // with no object attached, or whose object has no id, answers None.
             const std::shared_ptr<_FwServiceRunnable> svc = _FwObjectOf<_FwServiceRunnable>(self);
             const std::optional<_EFwsID> sid = svc ? svc->_fwSID() : std::nullopt;
             return sid ? nb::cast(*sid) : nb::none();
         })},
        {"_fwSSM", _PyProperty([](h self) -> nb::object { return nb::getattr(self, kFwsGateAttr, nb::none()); })},
        _PyStaticAttr("_GetFwsInstance", &TableInstance, required("fwSID_")),
        _PyStaticAttr("_GetMCApiMNL", &MandatoryMemberNames),
        _PyStaticAttr("_HMDrsBB", [](h exp) { _CFwsTable::_HMDrsBB(_PyTruth(exp)); }, required("bExpired_")),
        _PyStaticAttr("_ClsDepInjection", &DepInjection, required("dinjCmd_"), optional("fwSID_"), optional("lstFwcIDs_")),
        {"_ToString", _PyMethod("_ToString", &ServiceText, nb::arg("bVerbose_").none() = false, optional("annex_"))},
    };
    return _MakePyClass(m_, {.name = "_AbsFwService",
                             .bases = nb::make_tuple(_AbsRunnableClass()),
                             .attrs = std::move(attrs),
                             .slots = nb::make_tuple("__sid", "__ssm")});
}

}  // namespace

// The construction's steps; a refused one cleans the service up before its report,
// which may raise in the exit-on-fatal mode.
class _FwServiceSetUp {
public:
    static void Run(h self_, h rblType_, h rblXM_, h runLogAlert_, h txCard_, _FwServiceMaker make_) {
        // Comes before any check, because every refusal calls CleanUp and that needs the object
        // and its fields in place.
        const std::shared_ptr<_FwServiceRunnable> svc = Attach(self_, make_);
        // Goes through the Python attribute, so a subclass's own CleanUp runs as well. An empty
        // code means the failure has already been reported.
        const auto stop = [self_](std::optional<_EFwErrorCode> code_) {
            (void)self_.attr("CleanUp")();
            if (code_)
                vlogapi::_LogOEC(true, *code_);
        };
        const nb::list names = MandatoryMemberNames();
        // The count must equal the number of names: with five names and four attributes found, the
        // construction stops.
        if (_BaseKit::_GetNumAttributes(self_, names, true) != static_cast<long long>(nb::len(names)))
            return stop(_EFwErrorCode::VFE_00157);
        // The order matters: the cast is reached only once the argument is known to be an
        // _ERblType member.
        if (!_PyIsInstance(rblType_, _PyEnumClass<_ERblType>::Get()) || !IsFwRunnable(nb::cast<_ERblType>(rblType_)))
            return stop(_EFwErrorCode::VFE_00158);
        // Without a card from the caller, a temporary one serves _Init and is cleaned up right
        // after it. A card that was passed in stays the caller's to clean up.
        const nb::object card = txCard_.is_none() ? _TaskXSheetClass()() : nb::borrow(txCard_);
        svc->_Init(self_, rblType_, nb::none(), rblXM_, runLogAlert_, card);
        if (txCard_.is_none())
            (void)card.attr("CleanUp")();
        // Reading the type back is how a failed _Init shows: it leaves no type.
        const std::optional<_ERblType> type = svc->_rblType();
        if (!type)
            return stop(_EFwErrorCode::VFE_00159);
        const std::optional<_EFwsID> sid = ToFwcID(*type);
        if (!sid)
            return stop(_EFwErrorCode::VFE_00160);  // a framework type without a service id
        // Registered before sid_ is stored, and this order protects the table. If the id is
        // already taken, this service still has no id, so its clean-up leaves the entry of the
        // service that holds it alone.
        if (!_RegisterFwService(*sid, svc))
            return stop(std::nullopt);  // reported
        const std::shared_ptr<_LockResourceBase> md = _LockResOf(_GetField(self_, _ERblField::md));
        // The gate shares the mutex kept in the service's md field, so its steps exclude other
        // work done under that mutex. If the field holds no _Mutex, the gate starts out released.
        const auto gate = std::make_shared<_HCDRS>(std::dynamic_pointer_cast<_Mutex>(md));
        svc->ssm_.store(gate);
        nb::setattr(self_, kFwsGateAttr, GateFace(gate));
        // Stored after the gate with release order: a thread that gets the id through an acquire
        // read also sees the gate. From here on, clean-up will clear the table entry.
        svc->sid_.store(static_cast<int>(*sid), std::memory_order_release);
        nb::setattr(self_, kFwsSidAttr, nb::cast(*sid));
    }

    // Leaves the instance complete but empty. An unset slot raises AttributeError when read, so
    // the id, the gate and each runnable field start as None, and a half-built service can be
    // inspected and cleaned up.
    static std::shared_ptr<_FwServiceRunnable> Attach(h self_, _FwServiceMaker make_) {
        nb::setattr(self_, kFwsSidAttr, nb::none());
        nb::setattr(self_, kFwsGateAttr, nb::none());
        std::shared_ptr<_FwServiceRunnable> svc = make_();
        _AttachFwObject(self_, svc);
        for (const _ERblField field : kRblFieldsInOrder)
            _SetField(self_, field, nb::none());
        return svc;
    }
};

void _FwServiceRunnable::_CleanUp() {
    // A repeated call ends here, so callers may clean up a service that a refused construction has
    // already cleaned up.
    if (_isInvalid())
        return;
    // Released before the service leaves the table, so whoever still finds it there sees an
    // expired gate. The gate is null when the construction stopped before making it.
    if (const std::shared_ptr<_HCDRS> gate = _fwSSM())
        gate->_CleanUp();
    // The exchange hands the id to one caller only, so the table entry is cleared once even if two
    // threads get this far. kNoSid means the service never finished registering.
    const int sid = sid_.exchange(kNoSid, std::memory_order_acq_rel);
    if (sid != kNoSid) {
        // Null when there is no Python instance to update; otherwise a new reference, which steal
        // releases after the attribute is set.
        if (PyObject* face = _PyFaceLink().AcquireRef())
            nb::setattr(nb::steal(face), kFwsSidAttr, nb::none());
        // The table gives up its reference here while the lines below still use this object, so
        // the caller must hold a reference of its own.
        _CFwsTable::_SetFwsInst(static_cast<_EFwsID>(sid), nullptr);
    }
    _AbsRunnable::_CleanUp();
    _WakeCycle();  // a resting cycle finds the service invalid at once
}

void _InitFwService(h self_, h rblType_, h rblXM_, h runLogAlert_, h txCard_, _FwServiceMaker make_) {
    _FwServiceSetUp::Run(self_, rblType_, rblXM_, runLogAlert_, txCard_, make_);
}

// Attaches the object and sets its fields to None without checks, registration or a gate. Such a
// service has no id, so its clean-up does not touch the table.
void _AttachUnbuiltFwService(h self_, _FwServiceMaker make_) {
    (void)_FwServiceSetUp::Attach(self_, make_);
}

nb::object _MakeFwServiceSingleton(h cls_, const char* singletonAttr_, const char* profileAttr_,
                                   std::optional<_EFwErrorCode> profileCode_) {
    nb::object svc = cls_();
    // A refused construction can return an instance that has already been cleaned up; the missing
    // type gives it away. Cleaning it again is harmless because of the early return in _CleanUp.
    if (svc.attr("_rblType").is_none()) {
        (void)svc.attr("CleanUp")();
        return nb::none();
    }
    const nb::object profileClass = nb::module_::import_(modpath::coretaskprf).attr("_CoreTaskProfile");
    nb::dict attrs;
    // Keys are read from the profile class, so they follow its definitions instead of being
    // repeated here.
    attrs[profileClass.attr("_ATTR_KEY_RUNNABLE")] = svc;
    attrs[profileClass.attr("_ATTR_KEY_TASK_RIGHTS")] =
        nb::module_::import_(modpath::taskkit).attr("_ETaskRightFlag").attr("_CoreTaskRightDefaultMask")();
    const nb::object profile = profileClass(nb::arg("tpAttrs_") = attrs);
    if (!_PyTruth(profile.attr("isValid"))) {
        // Without a code the refusal is silent, and the caller learns of it only from the None
        // result.
        if (profileCode_)
            vlogapi::_LogOEC(true, *profileCode_);
        (void)profile.attr("CleanUp")();
        (void)svc.attr("CleanUp")();
        return nb::none();
    }
    // Published only when service and profile are both good, so the class attributes never show a
    // singleton without its profile.
    nb::setattr(cls_, singletonAttr_, svc);
    nb::setattr(cls_, profileAttr_, profile);
    return svc;
}

bool _ReleaseFwServiceSingleton(h cls_, h self_, const char* singletonAttr_, const char* profileAttr_) {
    // An instance that is not the published one changes nothing. A refused second service can thus
    // be cleaned up without taking down the first. The validity test comes first because a null
    // class handle has no attributes to read.
    if (!cls_.is_valid() || !cls_.attr(singletonAttr_).is(self_))
        return false;
    // Cleared before the profile's CleanUp runs, so if that call leads back here, the test above
    // fails and the release is not done twice.
    nb::setattr(cls_, singletonAttr_, nb::none());
    // Taken as an owning reference before the attribute is overwritten, which keeps the profile
    // alive for its CleanUp.
    const nb::object profile = cls_.attr(profileAttr_);
    nb::setattr(cls_, profileAttr_, nb::none());
    if (!profile.is_none())
        (void)profile.attr("CleanUp")();
    return true;
}

nb::handle _AbsFwServiceClass() {
    return fwsServiceClass.GetOrImport(modpath::afwfacility);
}

// Building the service class needs the runnable class as its base, so that class must be
// obtainable while this module loads. The gate class gets bound in the same step.
void _BindAfwFacility(nb::module_& m_) {
    (void)fwsServiceClass.BindOnce(MakeServiceClass(m_));
    // The task manager takes the runnable class from here.
    m_.attr("_AbsRunnable") = _AbsRunnableClass();
}

}  // namespace velmor
