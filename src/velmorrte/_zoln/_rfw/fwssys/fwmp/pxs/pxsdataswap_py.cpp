// The Python classes of pxsdataswap. Both are plain classes with declared fields, so
// the host pickles them by module and qualified name with their fields; a seed field
// runs the seed's class set-up when it is loaded in the child.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsdataswap_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kPxsdataswapBoundNames[] = {
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_EPxsTXErrorID", kPxsConstsModule, "_EPxsTXErrorID"},
    {"_PxsSeed", kPxsConstsModule, "_PxsSeed"},
    {"_PxsException", kPxsFaultModule, "_PxsException"},
};

_PyProcessRef exitDataClass;
// Set at the end of _BindPxsDataExchange; State depends on it, so no exchange can be initialised
// before the module has finished binding.
_PyProcessRef stateClass;

// None stands for both "cleared" and "never set", so readers need no separate test for an object
// whose slots are still empty.
nb::object Field(h self_, const char* attr_) {
    PyObject* found = nullptr;
    (void)_PyCheckedStatus(PyObject_GetOptionalAttrString(self_.ptr(), attr_, &found));
    return found != nullptr ? nb::steal(found) : nb::none();
}

// ---- _ChildProcExitData.

constexpr const char* kXcAttr = "_ChildProcExitData__xc";
constexpr const char* kXdAttr = "_ChildProcExitData__xd";
constexpr const char* kEiAttr = "_ChildProcExitData__ei";

// The error id starts as eDontCare, not eSuccess, so a record nobody filled in does not read as a
// success although its exit code is 0.
void InitExitData(h self_) {
    nb::setattr(self_, kXcAttr, nb::int_(0));
    nb::setattr(self_, kXdAttr, nb::none());
    nb::setattr(self_, kEiAttr, nb::cast(_EPxsTXErrorID::eDontCare));
}

// A setter that stores only values the test admits; others are ignored silently.
template <class Admit>
_PyAttr CheckedField(const char* name_, const char* attr_, Admit admit_) {
    // Both lambdas keep only the pointer attr_, so it must point to a string that lives as long as
    // the class, such as the constants above.
    return {name_, _PySettableProperty([attr_](h self) { return Field(self, attr_); },
                                       [attr_, admit_](h self, h value) {
                                           if (admit_(value))
                                               nb::setattr(self, attr_, value);
                                       })};
}

// ---- _PxsDataExchange.

// The fields in the order in which construction and clean-up clear them.
constexpr const char* kAArgs = "_PxsDataExchange__a";
constexpr const char* kChild = "_PxsDataExchange__c";
constexpr const char* kKwargs = "_PxsDataExchange__k";
constexpr const char* kMaxSize = "_PxsDataExchange__m";
constexpr const char* kParent = "_PxsDataExchange__p";
constexpr const char* kToken = "_PxsDataExchange__t";
constexpr const char* kTracking = "_PxsDataExchange__bX";
constexpr const char* kState = "_PxsDataExchange__st";
constexpr const char* kLoadFailure = "_PxsDataExchange__lf";
// Besides clearing, this list drives __getstate__ and __setstate__. A new field must be added here
// and to the class's slots, or it would neither be cleared nor reach the child.
constexpr const char* kClearOrder[] = {kAArgs, kChild, kKwargs, kMaxSize, kParent, kToken, kTracking, kState, kLoadFailure};

#define VELMOR_RTE_DATA_STATES(X) X(eInit, 20) X(eAttachedToChild, 21)
enum class _ERteDataState : int { VELMOR_RTE_DATA_STATES(VELMOR_ENUM_MEMBER_) };
constexpr _EnumEntry kStateEntries[] = {VELMOR_RTE_DATA_STATES(VELMOR_ENUM_ENTRY_)};

// Returns the Python enum member itself. Members are single objects, and unpickling yields the
// same one, which lets InState compare by identity.
nb::object State(_ERteDataState state_) {
    return stateClass.Get().attr(state_ == _ERteDataState::eInit ? "eInit" : "eAttachedToChild");
}

// The state field alone decides validity, so clean-up makes a record invalid by setting it to None
// with the rest.
bool IsValid(h self_) {
    return !Field(self_, kState).is_none();
}

bool InState(h self_, _ERteDataState state_) {
    return Field(self_, kState).is(State(state_));
}

void CleanUpExchange(h self_) {
    for (const char* attr : kClearOrder)
        nb::setattr(self_, attr, nb::none());
}

// Clearing first gives each slot a value, even when the arguments are then refused.
void InitExchange(h self_, h rteSeed_, h rteTokenName_, h maxSDSize_, h bXcpTracking_) {
    CleanUpExchange(self_);
    // A wrong seed raises nothing: the record just stays invalid, and callers have to look at
    // isValid.
    if (!_IsPxsSeed(rteSeed_))
        return;
    nb::setattr(self_, kChild, rteSeed_);
    nb::setattr(self_, kMaxSize, maxSDSize_);
    nb::setattr(self_, kToken, rteTokenName_);
    nb::setattr(self_, kTracking, bXcpTracking_);
    // Stored last, so the record turns valid only once its other fields are in place.
    nb::setattr(self_, kState, State(_ERteDataState::eInit));
}

// Start arguments can be replaced as often as needed while the record is in eInit. Once it is
// attached or cleaned up, the call changes nothing and returns false.
bool SetPStartArgs(h self_, nb::args args_, nb::kwargs kwargs_) {
    if (!InState(self_, _ERteDataState::eInit))
        return false;
    // Both old values go before either new one is stored, so an error in between cannot pair new
    // arguments with old keywords.
    nb::setattr(self_, kAArgs, nb::none());
    nb::setattr(self_, kKwargs, nb::none());
    nb::setattr(self_, kAArgs, nb::tuple(args_));
    nb::setattr(self_, kKwargs, nb::dict(kwargs_));
    return true;
}

Py_ssize_t CountOf(h stored_) {
    return stored_.is_none() ? 0 : PyObject_Length(stored_.ptr());
}

// In eInit the text gives only the counts of the start arguments, not their values; once attached
// it shows the child's and the parent's seed instead. An invalid record gives an empty text, since
// it has no state to name.
nb::str ExchangeText(h self_) {
    nb::object state = Field(self_, kState);
    if (state.is_none())
        return nb::str("");
    nb::object className = _PxsWithoutFirstChar(_PxsTypeName(self_));
    nb::str head = _PxsFormat(_EFwPhraseID::eLogMsg_PxsDataExchange_TID_003, className, state.attr("compactName"));
    if (state.is(State(_ERteDataState::eInit)))
        return _PxsFormat(_EFwPhraseID::eLogMsg_PxsDataExchange_TID_004, head, Field(self_, kChild),
                          CountOf(Field(self_, kAArgs)), CountOf(Field(self_, kKwargs)));
    return _PxsFormat(_EFwPhraseID::eLogMsg_PxsDataExchange_TID_005, head, Field(self_, kChild), Field(self_, kParent));
}

// The message is built from the record as it stands, so this has to be called before any field is
// changed. The code travels as the plain integer 44, not as an enum member.
[[noreturn]] void RaiseAttachFailure(h self_, _EFwPhraseID id_) {
    _PxsXcpArgs args;
    args.msg = _PxsFormat(id_, ExchangeText(self_));
    args.code = nb::int_(static_cast<int>(_EPxsTXErrorID::eAttchToChildProcess));
    _PxsRaise(_NewPxsException(args));
}

// Meant for the process that received the record. An invalid record is left alone, and a second
// call raises because the state is no longer eInit.
void AttchToChildProcess(h self_) {
    if (!IsValid(self_))
        return;
    if (!InState(self_, _ERteDataState::eInit))
        RaiseAttachFailure(self_, _EFwPhraseID::eLogMsg_PxsDataExchange_TID_001);
    // The seed under kChild is changed in place to this process's id without the master role, and
    // the returned copy holds the values that were sent. If the parent's seed was 100 and this
    // process is 200, kChild ends as 200 and kParent as 100.
    nb::object parentSeed = Field(self_, kChild).attr("CloneAndUpdateChild")();
    if (parentSeed.is_none())
        RaiseAttachFailure(self_, _EFwPhraseID::eLogMsg_PxsDataExchange_TID_002);
    // Changed only after the seed was split, so an error there leaves the record in eInit.
    nb::setattr(self_, kState, State(_ERteDataState::eAttachedToChild));
    nb::setattr(self_, kParent, parentSeed);
}

// The record's fields as it travels to the child: the start arguments as one pickle of
// their own, made by the host's process pickler, under the arguments' field.
nb::dict ExchangeState(h self_) {
    nb::dict state;
    for (const char* attr : kClearOrder)
        state[attr] = Field(self_, attr);
    // A record whose start arguments were never set has None here and travels without a pickle of
    // its own.
    if (const nb::object args = Field(self_, kAArgs); !args.is_none()) {
        // ForkingPickler knows the reducers that multiprocessing registers for its own objects,
        // such as connections, which plain pickle.dumps does not use.
        const nb::object pickler = nb::module_::import_("multiprocessing.reduction").attr("ForkingPickler");
        // dumps returns a memoryview, which cannot be pickled itself, so it is copied into bytes.
        // Arguments and keywords go in as one pair, so an object that appears in both is still one
        // object after loading.
        state[kAArgs] = _PyBuiltinType(PyBytes_Type)(pickler.attr("dumps")(nb::make_tuple(args, Field(self_, kKwargs))));
        // The keywords are already inside the pair; leaving them here would pickle them twice.
        state[kKwargs] = nb::none();
    }
    return state;
}

// Runs in place of __init__ when the record is unpickled. The outer fields are restored first and
// the packed start arguments after them, so arguments that fail to load do not cost the record its
// seed, token name or state.
void RestoreExchange(h self_, h state_) {
    if (!PyDict_Check(state_.ptr()))
        _PyRaise(PyExc_TypeError, nb::str("the state of a data exchange is a dict"));
    for (const char* attr : kClearOrder) {
        PyObject* value = nullptr;
        (void)_PyCheckedStatus(PyDict_GetItemStringRef(state_.ptr(), attr, &value));
        // A field missing from the dict becomes None, so each slot is set whatever the sender
        // supplied.
        nb::setattr(self_, attr, value != nullptr ? nb::steal(value) : nb::none());
    }
    const nb::object blob = Field(self_, kAArgs);
    // Bytes mark packed arguments, since _SetPStartArgs stores a tuple. None means there were
    // none, and nothing needs unpacking.
    if (!PyBytes_Check(blob.ptr()))
        return;
    // Empty values replace the blob before loading starts, so after a failure readers find () and
    // {} rather than raw bytes.
    nb::setattr(self_, kAArgs, nb::tuple());
    nb::setattr(self_, kKwargs, nb::dict());
    try {
        const nb::object loaded = _PxsUnpickle(blob);
        // The pair is unpacked in the order ExchangeState packed it: arguments at 0, keywords at
        // 1.
        nb::setattr(self_, kAArgs, _PyChecked(PySequence_Tuple(nb::object(loaded[0]).ptr())));
        nb::setattr(self_, kKwargs, _PyBuiltinType(PyDict_Type)(loaded[1]));
    } catch (nb::python_error& e) {
        if (!_PxsIsOrdinaryError(e))
            throw;
        // Kept instead of raised, so unpickling the record itself succeeds and
        // _PxsStartArgsLoadFailure can hand the exception out later.
        nb::setattr(self_, kLoadFailure, e.value());
    }
}

// No setter is given, so Python code cannot assign these fields through the property; they change
// through the record's methods.
_PyAttr FieldProperty(const char* name_, const char* attr_) {
    return {name_, _PyProperty([attr_](h self) { return Field(self, attr_); })};
}

}  // namespace

nb::handle _ChildProcExitDataClass() {
    return exitDataClass.GetOrImport(kPxsDataSwapModule);
}

bool _IsChildProcExitData(h obj_) {
    return _PyIsInstance(obj_, _ChildProcExitDataClass());
}

// None means that loading raised no ordinary error, which includes a record that had no start
// arguments to load.
nb::object _PxsStartArgsLoadFailure(h dx_) {
    return Field(dx_, kLoadFailure);
}

void _BindPxsDataSwapNames(nb::module_& m_) {
    _BindModuleImports(m_, kPxsdataswapBoundNames);
}

void _BindChildProcExitData(nb::module_& m_) {
    (void)exitDataClass.BindOnce(_MakePyClass(
        m_, {.name = "_ChildProcExitData",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", &InitExitData)},
                       CheckedField("exitCode", kXcAttr, [](h value) { return PyLong_Check(value.ptr()) != 0; }),
                       CheckedField("exitData", kXdAttr, [](h) { return true; }),
                       CheckedField("errorID", kEiAttr,
                                    [](h value) { return _PyIsInstance(value, _PyEnumClass<_EPxsTXErrorID>::Get()); }),
                       {"isProcessSucceeded", _PyProperty([](h self) {
                            // Only the error id counts here: exit code 0 with eDontCare is not a
                            // success, and eSuccess is one whatever the exit code says.
                            return Field(self, kEiAttr).is(nb::cast(_EPxsTXErrorID::eSuccess));
                        })},
                       {"__str__", _PyMethod("__str__", [](h) { return nb::str(""); })}},
             .slots = nb::make_tuple("__xc", "__xd", "__ei")}));
}

void _BindPxsDataExchange(nb::module_& m_) {
    const nb::object exchange = _MakePyClass(
        m_, {.name = "_PxsDataExchange",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", &InitExchange, nb::arg("rteSeed_").none(),
                                              nb::arg("rteTokenName_").none(), nb::arg("maxSDSize_").none(),
                                              nb::arg("bXcpTracking_").none())},
                       {"isValid", _PyProperty([](h self) { return IsValid(self); })},
                       {"isXcpTrackingEnabled", _PyProperty([](h self) {
                            // An invalid record answers False rather than the None its cleared
                            // field holds, so callers get a usable flag.
                            return IsValid(self) ? Field(self, kTracking) : nb::object(nb::bool_(false));
                        })},
                       FieldProperty("childRteSeed", kChild),
                       FieldProperty("rteTokenName", kToken),
                       FieldProperty("childProcessStartArgs", kAArgs),
                       FieldProperty("childProcessStartKwargs", kKwargs),
                       FieldProperty("childProcessMaxSDSize", kMaxSize),
                       {"_SetPStartArgs", _PyMethod("_SetPStartArgs", &SetPStartArgs)},
                       {"AttchToChildProcess", _PyMethod("AttchToChildProcess", &AttchToChildProcess)},
                       {"_CleanUp", _PyMethod("_CleanUp", &CleanUpExchange)},
                       {"__getstate__", _PyMethod("__getstate__", &ExchangeState)},
                       {"__setstate__", _PyMethod("__setstate__", &RestoreExchange)},
                       {"__str__", _PyMethod("__str__", &ExchangeText)}},
             .slots = nb::make_tuple("__st", "__bX", "__a", "__k", "__t", "__c", "__p", "__m", "__lf")});
    // The qualified name must match the place where the enum is hung below, because pickle finds
    // the class by module and qualified name when a state travels to the child.
    const nb::object state = _MakePyEnum(
        m_, {.name = "_ERteDataState",
             .base = _HostEnumBase("IntEnum"),
             .members = kStateEntries,
             .attrs = {{"compactName", _PyProperty([](h self) {
                            // Drops the leading "e", so eInit reads "Init" in the record's text.
                            return _PxsWithoutFirstChar(self.attr("name"));
                        })}},
             .unique = true,
             .qualname = "_PxsDataExchange._ERteDataState"});
    exchange.attr("_ERteDataState") = state;
    (void)stateClass.BindOnce(state);
}

}  // namespace velmor
