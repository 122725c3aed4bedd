// The module xcbslot: the callback ids, the callback wrapper and the callback set of
// callback-driven tasks. The carried objects hold their state as whole values, so
// no method needs a critical section.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xcbslot.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

// The conversions of phase ids below, such as the try_cast in XcbIdArg and the callbackID
// property, need this caster, so it has to precede them.
VELMOR_PY_ENUM_CASTER(velmor::_EXCallbackID)

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;

// A row gives the name bound in this module, the module it comes from and, except for vlogapi and
// logapi, the attribute taken from that module.
constexpr _ModuleImport kXcbslotModuleBoundNames[] = {
    {"auto", "enum", "auto"},
    {"unique", "enum", "unique"},
    {"_PyIsClass", "inspect", "isclass"},
    {"vlogapi", modpath::vlogapi},
    {"logapi", modpath::logapi},
    {"_FwInvocable", modpath::fwinvocable, "_FwInvocable"},
    {"_CallableSignature", modpath::sigprobe, "_CallableSignature"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// The Python class of the wrappers. BindXCallback fills it, and the callback properties of the set
// read it whenever they present a wrapper to Python, so it must be bound before the first such
// read.
_PyProcessRef xcbCallbackClass;

// The phase predicates, of the ids and of the wrappers alike.
struct XcbPhaseQuery {
    const char* name;
    _EXCallbackID id;
};
// One row gives a predicate to both classes: on an id it compares the id itself, on a wrapper it
// asks Serves. A phase added to the enumeration needs a row here to get either.
constexpr XcbPhaseQuery kXcbPhaseQueries[] = {
    {"isSetup", _EXCallbackID::eSetup},
    {"isRun", _EXCallbackID::eRun},
    {"isTeardown", _EXCallbackID::eTeardown},
    {"isProcExtMsg", _EXCallbackID::eProcExtMsg},
    {"isProcIntMsg", _EXCallbackID::eProcIntMsg},
};

// The set's callback properties, by phase.
constexpr XcbPhaseQuery kXcbSlotCallbacks[] = {
    {"runCallback", _EXCallbackID::eRun},
    {"setupCallback", _EXCallbackID::eSetup},
    {"teardownCallback", _EXCallbackID::eTeardown},
    {"procExtMsgCallback", _EXCallbackID::eProcExtMsg},
    {"procIntMsgCallback", _EXCallbackID::eProcIntMsg},
};

// The returned shared pointer keeps the C++ object alive for the whole call, also when the call
// runs Python code that lets go of other references.
std::shared_ptr<_XCallback> XcbCallbackOf(h self_) {
    return _FwObjectOrRaise<_XCallback>(self_, "_XCallback");
}

std::shared_ptr<_XCbSlot> XcbSlotOf(h self_) {
    return _FwObjectOrRaise<_XCbSlot>(self_, "_XCbSlot");
}

// The size is passed along, so a text with an embedded null character arrives whole. None stands
// for an invalid object here, whereas __str__ has to give an empty string in that case.
nb::object XcbTextOrNone(const std::optional<std::string>& text_) {
    return text_ ? nb::object(nb::str(text_->c_str(), text_->size())) : nb::none();
}

// None is a permitted id and gives a wrapper that is invalid from the start.
std::optional<_EXCallbackID> XcbIdArg(h id_) {
    if (id_.is_none())
        return std::nullopt;
    _EXCallbackID id{};
    // try_cast reports a mismatch by its result, which leaves room for a TypeError that names the
    // parameter.
    if (!nb::try_cast(id_, id))
        throw nb::type_error("_XCallback: id_ must be an _EXCallbackID member or None");
    return id;
}

std::shared_ptr<_FwInvocable> XcbInvocableArg(h cbif_) {
    if (cbif_.is_none())
        return nullptr;
    // A null from a value other than None means that the object carries no invocable; without the
    // check below it would pass for the None case.
    std::shared_ptr<_FwInvocable> cbif = _FwInvocableOf(cbif_);
    if (!cbif)
        throw nb::type_error("_XCallback: cbif_ must be an _FwInvocable or None");
    return cbif;
}

void BindXCallbackID(nb::module_& m_) {
    _PyAttrs attrs;
    // The id is captured by value because the property outlives the loop variable q.
    for (const XcbPhaseQuery& q : kXcbPhaseQueries)
        attrs.push_back({q.name, _PyProperty([id = q.id](_EXCallbackID self) { return self == id; })});
    (void)_BindFwIntEnum<_EXCallbackID>(m_, "_EXCallbackID", std::move(attrs));
}

void BindXCallback(nb::module_& m_) {
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h id_, h cbif_, h bGeneric_) {
                             // Both conversions may raise, and they run before the attachment, so
                             // a failed __init__ leaves no half-built wrapper on the object. C++
                             // does not fix which of them runs first: with both arguments wrong,
                             // either message may appear.
                             _AttachFwObject(self, std::make_shared<_XCallback>(XcbIdArg(id_), XcbInvocableArg(cbif_),
                                                                                _PyTruth(bGeneric_)));
                         },
                         _PyAnyArg("id_"), _PyAnyArg("cbif_"), _PyAnyArg("bGeneric_"))},
        {"__call__", _PyMethod("__call__", [](h self, nb::args args, nb::kwargs kwargs) {
             // The application's own exceptions leave through here unchanged, and an invalid
             // wrapper returns None without calling anything.
             return XcbCallbackOf(self)->Call(args, kwargs);
         })},
        {"__str__", _PyMethod("__str__", [](h self) { return XcbCallbackOf(self)->_TextForm().value_or(std::string()); })},
        {"isValid", _PyProperty([](h self) { return XcbCallbackOf(self)->isValid(); })},
        {"isGeneric", _PyProperty([](h self) { return XcbCallbackOf(self)->isGeneric(); })},
        {"callbackID", _PyProperty([](h self) { return XcbCallbackOf(self)->callbackID(); })},
        {"callbackName", _PyProperty([](h self) { return XcbTextOrNone(XcbCallbackOf(self)->callbackName()); })},
        {"ifsoruce", _PyProperty([](h self) { return XcbCallbackOf(self)->ifsoruce(); })},
        {"ifSpecType", _PyProperty([](h self) { return XcbCallbackOf(self)->ifSpecType(); })},
        {"_callbackFunction", _PyProperty([](h self) { return XcbCallbackOf(self)->_callbackFunction(); })},
        {"CheckCallbackSignature", _PyMethod(
                                       "CheckCallbackSignature",
                                       [](h self, h rctClassName_) {
                                           return XcbCallbackOf(self)->CheckCallbackSignature(_PyStrText(rctClassName_));
                                       },
                                       _PyAnyArg("rctClassName_"))},
        _PyHookAttr("_ToString", [](h self) { return XcbTextOrNone(XcbCallbackOf(self)->_TextForm()); }),
        _PyHookAttr("_CleanUp", [](h self) { XcbCallbackOf(self)->_XCallback::_CleanUp(); }),
    };
    // Serves compares with an absent id when the wrapper is invalid, so all these predicates are
    // then False and none of them raises.
    for (const XcbPhaseQuery& q : kXcbPhaseQueries)
        attrs.push_back({q.name, _PyProperty([id = q.id](h self) { return XcbCallbackOf(self)->Serves(id); })});
    (void)xcbCallbackClass.BindOnce(
        _MakePyClass(m_, {.name = "_XCallback", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

// The parameters are matched by position with the argument list given for __init__ in BindXCbSlot.
// A change of order has to be made in both places, because handles of the same type would be
// swapped without a compile error.
nb::object XcbSlotInit(h self_, h rctClassName_, h cbRun_, h cbSetup_, h cbTeardown_, h cbProcExtMsg_, h cbProcIntMsg_,
                       h cbPhXFInst_, h bMsgCase_, h bBlockingExtQ_, h bGenericParam_, h bIQueueEnabled_) {
    // The members own references to the arguments, so these stay alive while the evaluation runs
    // application code. The flags accept any Python value by its truth, and an error raised by
    // such a test ends __init__ before a set exists.
    const _XCbSlotArgs args{.rctClassName = nb::borrow(rctClassName_),
                            .cbRun = nb::borrow(cbRun_),
                            .cbSetup = nb::borrow(cbSetup_),
                            .cbTeardown = nb::borrow(cbTeardown_),
                            .cbProcExtMsg = nb::borrow(cbProcExtMsg_),
                            .cbProcIntMsg = nb::borrow(cbProcIntMsg_),
                            .cbPhXFInst = nb::borrow(cbPhXFInst_),
                            .bMsgCase = _PyTruth(bMsgCase_),
                            .bBlockingExtQ = _PyTruth(bBlockingExtQ_),
                            .bGenericParam = _PyTruth(bGenericParam_),
                            .bIQueueEnabled = _PyTruth(bIQueueEnabled_)};
    // A set that broke a rule is attached all the same: __init__ succeeds, the misuse has been
    // logged, and the caller has to ask isValid.
    _AttachFwObject(self_, std::make_shared<_XCbSlot>(args));
    return nb::none();
}

void BindXCbSlot(nb::module_& m_) {
    // The none() lets a caller pass None explicitly, which means the same as leaving the argument
    // out.
    const auto opt = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    // None is allowed for a flag as well; it goes through _PyTruth like any other value.
    const auto flag = [](const char* name_) { return nb::arg(name_).none() = false; };
    // This list is a copy made for Python. _HelperA compares with the C++ array, so changing the
    // list does not change which methods count as defaults.
    nb::list baseNames;
    for (const std::string& name : _XCbSlot::_BaseClassNames())
        baseNames.append(nb::str(name.c_str(), name.size()));
    // The attribute _XCbSlot__lstBaseClassNames below is spelled as Python mangles a private
    // __lstBaseClassNames inside the class _XCbSlot, so code in the class body's own notation
    // finds it.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"_XCbSlot__lstBaseClassNames", baseNames},
        {"__init__", _PyMethod("__init__", &XcbSlotInit, _PyAnyArg("rctClassName_"), opt("cbRun_"), opt("cbSetup_"),
                               opt("cbTeardown_"), opt("cbProcExtMsg_"), opt("cbProcIntMsg_"), opt("cbPhXFInst_"),
                               flag("bMsgCase_"), flag("bBlockingExtQ_"), flag("bGenericParam_"), flag("bIQueueEnabled_"))},
        // An invalid set has no text form of its own; the host still needs a string.
        {"__str__", _PyMethod("__str__", [](h self) { return XcbSlotOf(self)->_TextForm().value_or(std::string()); })},
        {"isValid", _PyProperty([](h self) { return XcbSlotOf(self)->isValid(); })},
        {"isGeneric", _PyProperty([](h self) { return XcbSlotOf(self)->isGeneric(); })},
        {"numCallbacks", _PyProperty([](h self) { return XcbSlotOf(self)->numCallbacks(); })},
        {"phasedXFInst", _PyProperty([](h self) { return XcbSlotOf(self)->phasedXFInst(); })},
        _PyHookAttr("_ToString", [](h self) { return XcbTextOrNone(XcbSlotOf(self)->_TextForm()); }),
        _PyHookAttr("_CleanUp", [](h self) { XcbSlotOf(self)->_XCbSlot::_CleanUp(); }),
    };
    // Each property asks the set for its phase at the time of the read, so a reference to the set
    // sees its callbacks disappear after clean-up.
    for (const XcbPhaseQuery& q : kXcbSlotCallbacks)
        attrs.push_back({q.name, _PyProperty([id = q.id](h self) {
                             // The wrapper's class is fetched at each read instead of being
                             // captured when the property is made.
                             return _FaceOf(XcbSlotOf(self)->_GetCallback(id), xcbCallbackClass.Get());
                         })});
    (void)_MakePyClass(m_, {.name = "_XCbSlot", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)});
}

}  // namespace

VELMOR_MODULE(xcbslot, m) {
    // The imported names are bound before the classes are made. BindXCallback also stores the
    // class that the callback properties added by BindXCbSlot hand to _FaceOf.
    _BindModuleImports(m, kXcbslotModuleBoundNames);
    BindXCallbackID(m);
    BindXCallback(m);
    BindXCbSlot(m);
}
