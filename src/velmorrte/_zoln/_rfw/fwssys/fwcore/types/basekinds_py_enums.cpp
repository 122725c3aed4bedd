// The framework enumeration bases and the shared enumerations of basekinds as Python
// classes, and the conversions of Python results to execution commands.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <iterator>

namespace nb = nanobind;

namespace velmor {

namespace {

// Each stays null until the module's set-up binds it: the three framework bases in _BindEnumBases,
// the host's IntEnum in _BindSharedEnums before the first class that derives from it.
_PyProcessRef fwEnumClass;
_PyProcessRef fwIntEnumClass;
_PyProcessRef fwIntFlagClass;
_PyProcessRef hostIntEnumClass;

// The member's name less its first character, whatever it is; a combination of flags
// has the joined names of its members ("ebfA|ebfB" gives "bfA|ebfB").
nb::object CompactNameProperty() {
    return _PyProperty([](nb::handle self) -> nb::object {
        return self.attr("name")[nb::slice(nb::int_(1), nb::none(), nb::none())];
    });
}

// Counts the member mapping, aliases included, of the enumeration it is reached through:
// called on a base without members it answers 0.
_PyAttr EnumsNumOf() {
    // A class method, so that an enumeration inheriting it is passed as cls_ and counts its own
    // members, not those of the base that defines it.
    return {"GetEnumsNum", _PyClassMethod("GetEnumsNum", [](nb::handle cls_) {
                return nb::len(nb::object(cls_.attr("__members__")));
            })};
}

nb::object BitPositionProperty(bool bRightMostBitPos_) {
    return _PyProperty([bRightMostBitPos_](nb::handle self) {
        return _PyGetBitPosition(self, bRightMostBitPos_);
    });
}

// Adds a static function without arguments that returns one fixed command. Two names may share a
// command: "Continue" and "OK" give the same member, as do "Stop" and "NOK".
_PyAttr Factory(const char* name_, _EExecutionCmdID cmd_) {
    return _PyStaticAttr(name_, [cmd_] { return cmd_; });
}

// Indexed by the numeric value of the question, so a name must stand at the position of its
// enumerator. The assertion below checks only the number of names; two swapped names would still
// compile and answer each other's questions.
constexpr const char* kExecStateProperty[] = {
    "_isInvalid", "_isInLcCeaseMode", "_lcCeaseTLB", "isRunning", "isAborting", "isFailed", "isCanceling"};
static_assert(std::size(kExecStateProperty) == static_cast<std::size_t>(_EExecStateQuery::eIsCanceling) + 1,
              "one property per question, in the order of _EExecStateQuery");

}  // namespace

// Reads the value through the number protocol, then takes one of two ways: values that fit 64 bits
// go to _GetBitPosition, wider ones are worked out with Python integers. Both must give the same
// kind of answer, a position counted from 0.
int _PyGetBitPosition(nb::handle intFlag_, bool bRightMostBitPos_) {
    // PyNumber_Index turns the value into a plain int and raises TypeError for something like a
    // float or a string, which reaches the caller as nanobind::python_error.
    const nb::object value = _PyChecked(PyNumber_Index(nb::object(intFlag_.attr("value")).ptr()));
    int overflow = 0;
    const long long narrow = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);  // an exact int: cannot fail
    if (overflow == 0)
        return _GetBitPosition(narrow, bRightMostBitPos_);
    // Wider than 64 bits: the same reading in the host's arithmetic.
    const nb::int_ one(1);
    // The mask has as many one bits as the value's magnitude, which turns a negative value into
    // its non-negative two's complement pattern of that width. For -2**70 the bit length is 71,
    // and masking with 2**71 - 1 leaves 2**70.
    const nb::object inWidth = value & ((one << value.attr("bit_length")()) - one);
    // A number and its negation share only the lowest set bit. For 2**70 + 8 this leaves 8, whose
    // bit length 4 gives position 3; without it the bit length 71 gives position 70.
    const nb::object bits = bRightMostBitPos_ ? (inWidth & -inWidth) : inWidth;
    return nb::cast<int>(bits.attr("bit_length")()) - 1;
}

nb::handle _FwEnumClass() {
    return fwEnumClass.GetOrImport(kBaseKindsModule);
}

nb::handle _FwIntEnumClass() {
    return fwIntEnumClass.GetOrImport(kBaseKindsModule);
}

nb::handle _FwIntFlagClass() {
    return fwIntFlagClass.GetOrImport(kBaseKindsModule);
}

// Tries the Boolean first, then membership of the host's IntEnum; whatever matches neither ends as
// an abort. Python errors raised on the way must be caught inside, since an exception leaving a
// noexcept function terminates the process.
_EExecutionCmdID ExecCmdConvertFrom(nb::handle xcmd_) noexcept {
    constexpr auto abort = _EExecutionCmdID::eAbortOrFailed;
    // Most hooks answer a Boolean, which no enumeration's instance check can claim: its
    // class is bool itself, final and without a __class__ of its own.
    if (PyBool_Check(xcmd_.ptr()))
        return ExecCmdFromBool(xcmd_.is(Py_True));
    // Get does not import the module, unlike the accessors above. While the class is not bound yet
    // the handle is invalid, the instance test is skipped and the answer is an abort.
    const nb::handle intEnum = hostIntEnumClass.Get();
    try {
        // An object may pass the test through a __class__ of its own: its value is asked for.
        if (intEnum.is_valid() && _PyCheckedStatus(PyObject_IsInstance(xcmd_.ptr(), intEnum.ptr())) == 1) {
            const nb::object value = _PyChecked(PyNumber_Index(xcmd_.ptr()));
            int overflow = 0;
            const long long narrow = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);  // an exact int: cannot fail
            // A value beyond 64 bits cannot be passed on as long long, so it is settled here as an
            // abort.
            return overflow != 0 ? abort : ExecCmdFromIntValue(narrow);
        }
    } catch (const nb::python_error&) {
        // Covers both a failing instance test and an object that passed it but has no integer
        // value.
        return abort;  // the error is dropped with it
    }
    return abort;
}

// Supplies MapExecState2ExecCmdID with a callback that answers one question at a time by reading
// the matching property of the unit. None is dealt with first, because it has none of these
// properties and reading one would raise AttributeError.
_EExecutionCmdID MapPyExecState2ExecCmdID(nb::handle xinst_) {
    if (xinst_.is_none())
        return _EExecutionCmdID::eAbortOrFailed;
    return MapExecState2ExecCmdID([xinst_](_EExecStateQuery query_) {
        // The property is read when the question is put, not beforehand, so nothing is remembered
        // between two questions.
        nb::object answer = xinst_.attr(kExecStateProperty[static_cast<int>(query_)]);
        // This property yields an object instead of a yes or no. None answers false at once;
        // otherwise the object's own _isEndingCease decides, as the mere presence of the block
        // does not mean that it is ending.
        if (query_ == _EExecStateQuery::eIsEndingCease)  // answer: the cease block, or None
            return !answer.is_none() && _PyTruth(answer.attr("_isEndingCease"));
        return _PyTruth(answer);
    });
}

// Creates the three bases without members, since Python refuses to subclass an enumeration that
// has some. Each is stored for its accessor as soon as it is made, so this must run before
// _BindSharedEnums, which derives from them. Only the flag base gets the bit positions, and it has
// no GetEnumsNum.
void _BindEnumBases(nb::module_& m_) {
    (void)fwEnumClass.BindOnce(_MakePyEnum(m_, {.name = "_FwEnum",
                                                .base = _HostEnumBase("Enum"),
                                                .members = {},
                                                .attrs = {EnumsNumOf(),
                                                          {"compactName", CompactNameProperty()}}}));
    (void)fwIntEnumClass.BindOnce(_MakePyEnum(m_, {.name = "_FwIntEnum",
                                                   .base = _HostEnumBase("IntEnum"),
                                                   .members = {},
                                                   .attrs = {EnumsNumOf(),
                                                             {"compactName", CompactNameProperty()}}}));
    (void)fwIntFlagClass.BindOnce(_MakePyEnum(m_, {.name = "_FwIntFlag",
                                                   .base = _HostEnumBase("IntFlag"),
                                                   .members = {},
                                                   .attrs = {{"compactName", CompactNameProperty()},
                                                             {"leftMostBitPosition", BitPositionProperty(false)},
                                                             {"rightMostBitPosition", BitPositionProperty(true)}}}));
}

// Needs the framework bases already bound. _EExecutionCmdID derives straight from the host's
// IntEnum, so compactName is attached to it by hand and GetEnumsNum is not available on it; the
// dependency command and subsystem enumerations inherit both from _FwIntEnum. The host's IntEnum
// is bound first because it serves as the base here and as the instance test in
// ExecCmdConvertFrom.
void _BindSharedEnums(nb::module_& m_) {
    (void)_MakePyEnum(m_, {.name = "_ERtePolicyBase", .base = _FwIntFlagClass(), .members = {}, .unique = true});

    using enum _EExecutionCmdID;
    (void)hostIntEnumClass.BindOnce(_HostEnumBase("IntEnum"));
    (void)_BindPyEnum<_EExecutionCmdID>(
        m_, {.name = "_EExecutionCmdID",
             .base = hostIntEnumClass.Get(),
             .members = _EnumTable<_EExecutionCmdID>::entries,
             .attrs = {{"compactName", CompactNameProperty()},
                       {"isContinue", _PyProperty(&IsContinue)},
                       {"isCancel", _PyProperty(&IsCancel)},
                       {"isStop", _PyProperty(&IsStop)},
                       {"isAbort", _PyProperty(&IsAbort)},
                       {"isOK", _PyProperty(&IsOK)},
                       {"isNOK", _PyProperty(&IsNOK)},
                       Factory("Continue", eContinueOrOK),
                       Factory("Stop", eStopOrNOK),
                       Factory("Cancel", eCancelOrNOK),
                       Factory("Abort", eAbortOrFailed),
                       Factory("OK", eContinueOrOK),
                       Factory("NOK", eStopOrNOK),
                       _PyStaticAttr("ConvertFrom", [](nb::handle x) { return ExecCmdConvertFrom(x); },
                                     nb::arg("xcmd_").none()),
                       _PyStaticAttr("MapExecState2ExecCmdID", &MapPyExecState2ExecCmdID, nb::arg("xinst_").none())},
             .unique = true});

    (void)_BindPyEnum<_EDepInjCmd>(m_, {.name = "_EDepInjCmd",
                                        .base = _FwIntEnumClass(),
                                        .members = _EnumTable<_EDepInjCmd>::entries,
                                        .attrs = {{"isInject", _PyProperty(&IsInject)},
                                                  {"isReInject", _PyProperty(&IsReInject)},
                                                  {"isDeInject", _PyProperty(&IsDeInject)},
                                                  {"isFinalize", _PyProperty(&IsFinalize)}},
                                        .unique = true});

    (void)_BindPyEnum<_ESubSysID>(m_, {.name = "_ESubSysID",
                                       .base = _FwIntEnumClass(),
                                       .members = _EnumTable<_ESubSysID>::entries,
                                       .attrs = {{"_isTLSubsystem", _PyProperty(&_IsTLSubsystem)},
                                                 {"_isPublicSubsystem", _PyProperty(&_IsPublicSubsystem)},
                                                 {"_isCoreMember", _PyProperty(&_IsCoreMember)},
                                                 {"_isSupervisor", _PyProperty(&_IsSupervisor)},
                                                 {"_isIPC", _PyProperty(&_IsIPC)},
                                                 {"_isLogging", _PyProperty(&_IsLogging)},
                                                 {"_isTmr", _PyProperty(&_IsTmr)},
                                                 {"_isMsg", _PyProperty(&_IsMsg)},
                                                 {"_isMP", _PyProperty(&_IsMP)},
                                                 _PyStaticAttr("_GetCoreMembersCount", &_GetCoreMembersCount)},
                                       .unique = true});
}

// Derives from the host's plain Enum: the members do not compare equal to integers, and the
// framework extras such as compactName are not there.
void _BindPPVersion(nb::module_& m_) {
    (void)_BindPyEnum<_EPPVersion>(m_, {.name = "_EPPVersion",
                                        .base = _HostEnumBase("Enum"),
                                        .members = _EnumTable<_EPPVersion>::entries,
                                        .unique = true});
}

}  // namespace velmor
