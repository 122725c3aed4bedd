// The Python face of gdeadline. Python arguments are checked here with the host's own
// type tests, number parsing and ordering (the reports of _BaseKit), then converted to
// the C++ value, which checks and converts the span.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <cmath>
#include <limits>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;
using R = _ETimeoutResolution;

// Puts a Python class _Timeout in front of a C++ value that sits in a _TimeoutCarrier attached to
// each instance. Construction and Reconfigure both send their arguments through Evaluate, which
// checks and converts them to one _Params; the factories go through CreateTimeout, which adds the
// cycle rule and turns a refusal or a failure into None. A carrier with an empty timeout is the
// invalid state, left by a refused construction or a clean-up, and the methods have a fixed answer
// for it. The carrier also keeps the span as a Python object beside the converted value, so code
// that changes one has to keep the other in step.
constexpr _ModuleImport kBoundNames[] = {
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
    {"vmoexception", modpath::vmoexception},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_TimeKit", modpath::timekit, "_TimeKit"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// The two classes are stored by the BindOnce calls of the bind functions and read through
// GetOrImport, which is given kGDeadlineModule as the module to import.
_PyProcessRef timeoutClass;
_PyProcessRef resolutionClass;
_PyProcessRef hexSpanPattern;

nb::handle IntType() {
    return reinterpret_cast<PyObject*>(&PyLong_Type);
}

// The members, bound once: the factories hand them on at every call.
_PyProcessRef members[4];

// The enumerator's number is the index into members, so the values have to stay within 0 to 3; a
// further resolution needs a larger array. Each call hands out a new reference to the same bound
// object, which is what lets ResolutionOf compare by identity.
nb::object Member(R res_) {
    _PyProcessRef& member = members[static_cast<int>(res_)];
    return nb::borrow(member.GetOrBind([res_] { return nb::cast(res_); }));
}

// The resolution a member stands for; the caller has made sure it is one.
R ResolutionOf(h member_) {
    // Identity with a bound member settles the usual case without a conversion. The cast at the
    // end is the fallback for an object that is not one of the bound members, and it throws if
    // nanobind cannot convert it.
    for (const auto& entry : _EnumTable<R>::entries) {
        const R res = static_cast<R>(entry.value);
        if (member_.is(Member(res)))
            return res;
    }
    return nb::cast<R>(member_);
}

// Keeps the number's kind: an integer span becomes a Python int and a floating one a float. The
// kind matters because Clone hands the stored object back to SpanValue, which treats the two
// differently.
nb::object SpanObject(const _TimeSpan& span_) {
    if (const auto* i = std::get_if<std::int64_t>(&span_))
        return nb::int_(*i);
    return nb::float_(std::get<double>(span_));
}

// The caller gets shared ownership, so the carrier outlives any Python code the caller runs, even
// if that code attaches another carrier to the instance. Callers that take a reference into the
// carrier must hold this pointer for as long as they use it.
std::shared_ptr<_TimeoutCarrier> CarrierOf(h self_) {
    return _FwObjectOrRaise<_TimeoutCarrier>(self_, "_Timeout");
}

// A new instance whose __init__ does not run, as _Timeout.__new__(_Timeout) makes it.
nb::object NewInstance() {
    const nb::tuple noArgs;
    // Calls object's own tp_new with an empty argument tuple, so no argument checks and no
    // __init__ run. The result has no carrier yet: the caller has to attach one before any method
    // that uses CarrierOf can work on it.
    return _PyChecked(
        PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject*>(_TimeoutClass().ptr()), noArgs.ptr(), nullptr));
}

// ---- The construction's checks over Python arguments.

// The pattern of a span text in base 16: blanks, the prefix 0x and hexadecimal digits.
nb::handle HexSpanPattern() {
    return hexSpanPattern.GetOrBind([] {
        nb::module_ re = nb::module_::import_("re");
        return re.attr("compile")(R"(^\s*0x([0-9A-F]+)\s*$)", re.attr("IGNORECASE"));
    });
}

bool IsHexSpan(h text_) {
    // The match ignores case and allows surrounding blanks, so " 0xfF " counts as hexadecimal. A
    // signed text such as "-0x10" does not match and is then read in base 10, which refuses it.
    return !HexSpanPattern().attr("match")(text_).is_none();
}

// A clock start or cycle count: an integer of 64 bits, not below 0. Each refusal is
// reported by its check; the range check is left out for objects the host cannot order
// against 0 (the type check has refused them already).
bool CheckCount(h value_) {
    // The quick path for a good count. What follows runs only for a refusal: -1 passes the type
    // check and fails the minimum, 2.5 fails the type check, and 2**63 passes both but fails the
    // maximum, being one above the largest 64-bit value.
    if (const std::optional<std::int64_t> count = _PyInt64Of(value_); count && *count >= 0)
        return true;  // what every check passes, without asking them
    bool ok = _BaseKit::_IsInstance(value_, IntType());
    // The range check stands left of && so that it runs, and reports, even when the type check has
    // already failed.
    if (value_.is_none() || _PyIsInt(value_) || _PyIsFloat(value_))
        ok = _BaseKit::_CheckMinRange(value_, nb::int_(0)) && ok;
    // Asked only while nothing has been refused, so what fails to convert here is an integer too
    // large for 64 bits, not one of a wrong type or below 0.
    if (ok && !_PyInt64Of(value_))
        ok = _BaseKit::_CheckMaxRange(value_, nb::int_(std::numeric_limits<std::int64_t>::max()));
    return ok;
}

// The span as the C++ value takes it: an integer of 64 bits or a float. A text is
// parsed by the host's int() (base 16 with the prefix 0x); an integer beyond 64 bits is
// below the minimum or above the cap, and is reported here as such.
std::optional<_TimeSpan> SpanValue(h timeSpan_, R res_) {
    const bool isText = PyUnicode_Check(timeSpan_.ptr());
    if (!_PyIsInt(timeSpan_) && !_PyIsFloat(timeSpan_) && !isText) {
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00086,
                             _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_010, _BaseKit::_TypeName(timeSpan_)));
        return std::nullopt;
    }
    // A float goes on unchanged and without a range check here; _Timeout::_SpanToNS decides on it
    // with the resolution at hand.
    if (_PyIsFloat(timeSpan_))
        return PyFloat_AsDouble(timeSpan_.ptr());
    nb::object value = nb::borrow(timeSpan_);
    if (isText) {
        // "0x10" is parsed in base 16 and gives 16, while "10" is parsed in base 10 and gives 10.
        // The parsed integer then takes the same path as an integer argument.
        PyObject* parsed = PyLong_FromUnicodeObject(timeSpan_.ptr(), IsHexSpan(timeSpan_) ? 16 : 10);
        if (parsed == nullptr) {
            // Only ValueError means that the text is no number; any other error, such as a lack of
            // memory, is passed on. The error has to be cleared before the report, because Python
            // code must not be called with an exception pending.
            if (!PyErr_ExceptionMatches(PyExc_ValueError))
                throw nb::python_error();
            PyErr_Clear();
            logapi::_LogBadUseEC(_EFwErrorCode::FE_00087,
                                 _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_011, timeSpan_, _EnumName(res_)));
            return std::nullopt;
        }
        value = nb::steal(parsed);
    }
    // Any integer that fits is returned, a negative one included: -5 leaves here as -5 and is
    // judged by _Timeout::_SpanToNS.
    if (const std::optional<std::int64_t> span = _PyInt64Of(value))
        return *span;
    const nb::int_ zero(0);
    // From here on the integer does not fit 64 bits, so its sign alone tells which limit it
    // breaks: a negative one is below -2**63, any other is at least 2**63. The result of the range
    // check is dropped because the span is refused either way.
    if (_PyCheckedStatus(PyObject_RichCompareBool(value.ptr(), zero.ptr(), Py_LT)) == 1) {
        (void)_BaseKit::_CheckMinRange(value, nb::int_(1));
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00088,
                             _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_012, value, _EnumName(res_)));
        return std::nullopt;
    }
    // The product is formed with Python integers, which do not overflow, so the report shows the
    // true number of nanoseconds; a 64-bit product of a span of 2**63 or more could not be
    // represented.
    const nb::int_ unit(_Timeout::_UnitNS(res_));
    nb::object ns = _PyChecked(PyNumber_Multiply(value.ptr(), unit.ptr()));
    (void)_BaseKit::_CheckMaxRange(ns, nb::float_(_Timeout::_TimeoutMaxTicks()));
    return std::nullopt;
}

// The five argument checks, all of them, each reporting its refusal; then the span.
std::optional<_Timeout::_Params> Evaluate(h timeSpan_, h cycleTimes_, h timeoutRes_, h clockTicksNSec_) {
    // None stands for a default here: milliseconds for the resolution and the present tick count
    // for the clock. Both are replaced before the checks, so a default passes through the same
    // checks as a given value.
    const nb::object res = timeoutRes_.is_none() ? Member(R::eTicksPerMSec) : nb::borrow(timeoutRes_);
    const nb::object clock = clockTicksNSec_.is_none() ? nb::int_(_TimeKit::GetCurTicksNS()) : nb::borrow(clockTicksNSec_);
    // The exact type test spares the common case the call to _IsInstance, which is needed only for
    // other objects and reports those it refuses.
    bool ok = Py_TYPE(res.ptr()) == reinterpret_cast<PyTypeObject*>(_TimeoutResolutionClass().ptr()) ||
              _BaseKit::_IsInstance(res, _TimeoutResolutionClass());
    // Each count check is written before && ok, so a wrong resolution does not hide a wrong clock
    // or cycle count. Swapping the operands would stop at the first refusal and lose the later
    // reports.
    ok = CheckCount(clock) && ok;
    ok = CheckCount(cycleTimes_) && ok;
    // The span can be judged only with a valid resolution, since its unit depends on it. A bad
    // span is therefore reported only once the other three arguments have passed.
    if (!ok)
        return std::nullopt;
    const R resolution = ResolutionOf(res);
    const std::optional<_TimeSpan> span = SpanValue(timeSpan_, resolution);
    if (!span)
        return std::nullopt;
    const std::optional<std::int64_t> ns = _Timeout::_SpanToNS(*span, resolution);
    if (!ns)
        return std::nullopt;
    // Both dereferences rest on CheckCount: a count that does not convert to 64 bits is refused
    // there, so an accepted one has a value here. The timeSpan member holds the converted number,
    // not the argument: for "0x10" it is 16.
    return _Timeout::_Params{.spanNS = *ns,
                             .timeSpan = *span,
                             .resolution = resolution,
                             .cycleTimes = *_PyInt64Of(cycleTimes_),
                             .clockTicksNS = *_PyInt64Of(clock)};
}

void CleanUpFace(h self_) {
    (void)self_.attr("CleanUp")();  // the protocol, so a subclass's hook runs
}

void InitTimeout(h self_, h timeSpan_, h cycleTimes_, h timeoutRes_, h clockTicksNSec_) {
    auto carrier = std::make_shared<_TimeoutCarrier>();
    // The carrier is attached before the arguments are looked at. A refused construction then
    // still leaves an instance with a carrier, which CleanUp and the other methods need, and whose
    // empty timeout marks it as invalid.
    _AttachFwObject(self_, carrier);
    const std::optional<_Timeout::_Params> params = Evaluate(timeSpan_, cycleTimes_, timeoutRes_, clockTicksNSec_);
    if (!params) {
        // A refusal raises nothing at this point: it has been reported by the checks, and the
        // instance is cleaned up and stays invalid. Callers learn of it from the empty timeout.
        CleanUpFace(self_);
        return;
    }
    carrier->timeout = _Timeout::_FromParams(*params);
    // The argument is kept as it was given, so the timeSpan property returns "0x10" and not 16,
    // and Clone can send the same object through the construction again.
    carrier->timeSpan = nb::borrow(timeSpan_);
}

// The traceback text of xcp_, each line indented by a tab.
std::string TracebackText(h xcp_) {
    nb::object lines = nb::module_::import_("traceback").attr("format_exception")(xcp_);
    std::string text;
    // A chunk of format_exception can span several lines, such as a frame and its source line, so
    // it is split before indenting; otherwise only its first line would get the tab. Line breaks
    // are put between lines, with none at the end.
    for (h chunk : lines) {
        for (h line : nb::str(chunk).attr("splitlines")()) {
            if (!text.empty())
                text += '\n';
            text += '\t' + _PyText(line);
        }
    }
    return text;
}

// Prints what a guarded construction raised. A framework or API task exception prints
// as it is; any other is wrapped with its traceback first.
void PrintCaught(const nb::python_error& xcp_) {
    // Printing runs Python code that can fail in its turn. Such a failure is given to the host's
    // unraisable hook, so that the caller still gets its None and not a second exception.
    try {
        nb::object xcp = nb::borrow(xcp_.value());
        if (!_IsVmoXcpRoot(xcp) && !_IsApiTaskException(xcp))
            xcp = _NewVmoBaseException(xcp, _PyObjectOf(_LogValue(TracebackText(xcp))));
        logapi::_PrintException(_LogValueOf(xcp));
    } catch (nb::python_error& failed) {
        failed.discard_as_unraisable("printing the failure of a timeout's construction");
    }
}

// The guarded creation: the cycle rule, then the construction, whose failures of the
// host's Exception family are printed, not passed on; an interrupt or exit passes.
nb::object CreateTimeout(h timeSpan_, h cycleTimes_, h timeoutRes_, h clockTicksNSec_, bool createCyclic_ = false) {
    // The comparison is by equality and not by type, so 1.0 counts as one cycle here; whether the
    // count is an integer is left to CheckCount. A cyclic creation with a count of 1 is refused,
    // while 0 or 5 goes on. For a creation that is not cyclic it is the other way round.
    const bool oneCycle = _PyEquals(cycleTimes_, nb::int_(1));
    if (createCyclic_ && oneCycle) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00032, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Timeout_TID_007));
        return nb::none();
    }
    if (!createCyclic_ && !oneCycle) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00033, _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_008, cycleTimes_));
        return nb::none();
    }
    nb::object timeout;
    try {
        timeout = NewInstance();
        InitTimeout(timeout, timeSpan_, cycleTimes_, timeoutRes_, clockTicksNSec_);
    } catch (nb::python_error& xcp) {
        // The match decides between the two families: a ValueError is printed and becomes None,
        // while a KeyboardInterrupt is no subclass of Exception and is thrown on.
        if (!xcp.matches(PyExc_Exception))
            throw;
        PrintCaught(xcp);
        return nb::none();
    }
    // A refused construction returns normally, so success is read from the carrier. The caller
    // gets None in place of an invalid instance.
    if (!CarrierOf(timeout)->timeout) {
        CleanUpFace(timeout);  // cleaned by its construction already: nothing more happens
        return nb::none();
    }
    return timeout;
}

// Creates a timeout of exactly one cycle, which satisfies the cycle rule by itself, so only the
// span and the clock can be refused.
nb::object CreateIn(R res_, h timeSpan_, h clockTicksNSec_) {
    return CreateTimeout(timeSpan_, nb::int_(1), Member(res_), clockTicksNSec_);
}

nb::object CreateCyclicIn(R res_, h timeSpan_, h cycleTimes_, h clockTicksNSec_) {
    return CreateTimeout(timeSpan_, cycleTimes_, Member(res_), clockTicksNSec_, true);
}

// ---- Tests and comparison.

bool IsTimeout(h timeout_, h bThrowx_) {
    const bool isTimeout = _PyIsInstance(timeout_, _TimeoutClass());
    // bThrowx_ matters only for an object that is no _Timeout, and its truth is not evaluated
    // otherwise. The class alone is tested, so an invalid timeout still counts as a timeout.
    if (!isTimeout && _PyTruth(bThrowx_))
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00083,
                             _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_004, "_Timeout", _BaseKit::_TypeName(timeout_)));
    return isTimeout;
}

// An invalid timeout is neither finite nor infinite.
bool IsFinite(h timeout_, h bThrowx_, bool bInfinite_) {
    if (!IsTimeout(timeout_, bThrowx_))
        return false;
    const std::optional<_Timeout> value = _TimeoutValueOf(timeout_);
    // bInfinite_ is the state asked for: with false, a finite timeout gives false == false and so
    // true. An empty value yields false for both questions, so one answer is not the negation of
    // the other.
    return value && value->isInfiniteTimeout() == bInfinite_;
}

enum class _ECompareOp { eEQ, eNE, eLT, eLE, eGT, eGE };

// -1, 0 or 1 by the spans in nanoseconds, the infinite timeout's being 0; a plain number
// on the right is nanoseconds. Nothing for an operand of another type, an invalid
// timeout on either side, and NaN, which orders with nothing.
std::optional<int> CompareSpan(h self_, h rhs_) {
    // A copy is taken, so the left side stays the same throughout the comparison even if the right
    // operand's own comparison code changes the timeout.
    const std::optional<_Timeout> lhs = CarrierOf(self_)->timeout;
    if (!lhs)
        return std::nullopt;
    if (_PyIsInstance(rhs_, _TimeoutClass())) {
        // An instance compared with itself reuses the copy already taken and is not looked up and
        // guarded a second time.
        const std::optional<_Timeout> rhs = rhs_.is(self_) ? lhs : _TimeoutValueOf(rhs_);
        if (!rhs)
            return std::nullopt;
        // Resolutions play no part: 5 milliseconds and 5000 microseconds are both 5000000
        // nanoseconds and give 0.
        return lhs->toNSec() < rhs->toNSec() ? -1 : lhs->toNSec() > rhs->toNSec() ? 1 : 0;
    }
    // A float is turned away only if it is NaN, anything else only if it is no integer. Infinities
    // stay in and order as the host orders them.
    if (_PyIsFloat(rhs_) ? std::isnan(PyFloat_AsDouble(rhs_.ptr())) : !_PyIsInt(rhs_))
        return std::nullopt;
    // The host compares an integer with any number exactly.
    const nb::int_ key(lhs->toNSec());
    if (_PyCheckedStatus(PyObject_RichCompareBool(key.ptr(), rhs_.ptr(), Py_LT)) == 1)
        return -1;
    return _PyCheckedStatus(PyObject_RichCompareBool(key.ptr(), rhs_.ptr(), Py_GT)) == 1 ? 1 : 0;
}

_PyAttr Comparison(const char* name_, _ECompareOp op_) {
    return {name_, _PyMethod(
                       name_,
                       [op_](h self, h rhs) {
                           const std::optional<int> c = CompareSpan(self, rhs);
                           // Without an order, != is true and the other five operators are false.
                           // So an invalid timeout is unequal even to itself, and timeout < "x"
                           // gives False and does not raise a TypeError.
                           if (!c)
                               return op_ == _ECompareOp::eNE;
                           switch (op_) {
                           case _ECompareOp::eEQ: return *c == 0;
                           case _ECompareOp::eNE: return *c != 0;
                           case _ECompareOp::eLT: return *c < 0;
                           case _ECompareOp::eLE: return *c <= 0;
                           case _ECompareOp::eGT: return *c > 0;
                           case _ECompareOp::eGE: break;
                           }
                           return *c >= 0;
                       },
                       "rhs_"_a.none(), _PyLockSelf)};
}

// ---- Queries and changes.

// The reading rule: a non-negative integer of 64 bits (a Boolean counts) is the reading;
// anything else, a larger integer included, stands for the tick clock.
std::optional<std::int64_t> Reading(h clockTicksNSec_) {
    const std::optional<std::int64_t> reading = _PyInt64Of(clockTicksNSec_);
    // Queries are more lenient than the construction: a reading of -1 is not refused but becomes
    // an empty optional, while CheckCount refuses a clock start of -1.
    return reading && *reading >= 0 ? reading : std::nullopt;
}

// A stored value of a valid timeout, else None.
template <class F>
_PyAttr ValueProperty(const char* name_, F&& get_) {
    return {name_, _PyProperty(
                       [get = std::forward<F>(get_)](h self) -> nb::object {
                           // The timeout below is a reference into the carrier, so the carrier is
                           // held in a local for as long as the getter runs.
                           const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                           const std::optional<_Timeout>& timeout = carrier->timeout;
                           return timeout ? nb::cast(get(*timeout)) : nb::none();
                       },
                       _PyLockSelf)};
}

// The span text in the resolution res_ (None: no text, no report); a resolution that is
// none of the members is an implementation error (FE_00002).
nb::object SpanText(const std::optional<_Timeout>& timeout_, h res_) {
    if (res_.is_none())
        return nb::none();
    // This test comes before the look at the timeout, so a wrong resolution is reported for an
    // invalid timeout as well.
    if (!_PyIsInstance(res_, _TimeoutResolutionClass())) {
        logapi::_LogImplErrorEC(_EFwErrorCode::FE_00002);
        return nb::none();
    }
    return timeout_ ? nb::cast(timeout_->_SpanText(ResolutionOf(res_))) : nb::none();
}

// The resolution is fixed when the property is made, so the text is given in that unit whatever
// the timeout's own resolution is.
_PyAttr SpanTextProperty(const char* name_, R res_) {
    return {name_, _PyProperty([res_](h self) { return SpanText(CarrierOf(self)->timeout, Member(res_)); }, _PyLockSelf)};
}

std::int64_t ConsumedCount(h consumedCycleTimes_) {
    // A wrong type raises here, unlike in the construction, where it is reported and leaves an
    // invalid timeout.
    if (!_PyIsInt(consumedCycleTimes_))
        throw nb::type_error("consumedCycleTimes_: an integer is needed");
    if (const std::optional<std::int64_t> count = _PyInt64Of(consumedCycleTimes_))
        return *count;
    // An integer beyond 64 bits is clamped by its sign: -2**70 gives 0 and 2**70 gives the largest
    // 64-bit value. A negative one that fits, such as -5, has been returned unchanged above.
    const nb::int_ zero(0);
    return _PyCheckedStatus(PyObject_RichCompareBool(consumedCycleTimes_.ptr(), zero.ptr(), Py_LT)) == 1
               ? 0
               : std::numeric_limits<std::int64_t>::max();
}

std::int64_t UpdateClock(h self_, h clockTicksNSec_, h bUpdateTimeSpan_) {
    std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self_);
    const bool bUpdate = _PyTruth(bUpdateTimeSpan_);
    // An invalid timeout has no span to move, so asking for that is reported and gives 0. Without
    // that request the call still works as a clock: it returns the reading, or the tick clock's
    // value if the reading is unusable.
    if (!carrier->timeout) {
        if (bUpdate) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00040);
            return 0;
        }
        return _Timeout::_Reading(Reading(clockTicksNSec_));
    }
    _Timeout& timeout = *carrier->timeout;
    // Decided before the update, from the state the update starts with. Only a finite timeout in
    // nanoseconds gets a new span object; in the other resolutions the object given at
    // construction is kept.
    const bool bSpanMoves = bUpdate && timeout.resolution() == R::eTicksPerNSec && timeout.isFiniteTimeout();
    const std::int64_t start = timeout.UpdateClock(Reading(clockTicksNSec_), bUpdate);
    // Without this the property timeSpan, and a later Clone, would go on using the span from
    // before the update.
    if (bSpanMoves)
        carrier->timeSpan = SpanObject(timeout.timeSpan());
    return start;
}

bool Reconfigure(h self_, h timeSpan_, h cycleTimes_, h timeoutRes_, h clockTicksNSec_) {
    std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self_);
    if (!carrier->timeout)
        return false;
    _Timeout& timeout = *carrier->timeout;
    // An infinite timeout cannot be turned into a finite one in place; the call is reported and
    // changes nothing.
    if (timeout.isInfiniteTimeout()) {
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00085, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Timeout_TID_006));
        return false;
    }
    // None keeps the present cycle count and resolution, while a clock of None is left to
    // Evaluate, which takes the present tick count. The cycle rule of CreateTimeout is not applied
    // here, so a timeout of one cycle can become cyclic and the reverse.
    const nb::object cycles = cycleTimes_.is_none() ? nb::int_(timeout.cycleTimes()) : nb::borrow(cycleTimes_);
    const nb::object res = timeoutRes_.is_none() ? Member(timeout.resolution()) : nb::borrow(timeoutRes_);
    const std::optional<_Timeout::_Params> params = Evaluate(timeSpan_, cycles, res, clockTicksNSec_);
    // Evaluate works on a separate set of parameters, so a refused reconfiguration leaves the old
    // value and the old span object in place. Both are replaced together further down.
    if (!params)
        return false;
    timeout._Assign(*params);
    carrier->timeSpan = nb::borrow(timeSpan_);
    return true;
}

void SetTimeSpan(h self_, h timeSpan_, h clockTicksNSec_) {
    const std::optional<_Timeout> timeout = CarrierOf(self_)->timeout;
    // Only a valid timeout has a span to set; the reconfiguration runs all the same and
    // refuses what it must.
    if (!timeout)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00084, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Timeout_TID_005));
    // The present count and resolution are passed on so that only the span and the clock change.
    // The call goes through the attribute, so an override of Reconfigure in a subclass takes part;
    // its result is dropped.
    const nb::object cycles = timeout ? nb::object(nb::int_(timeout->cycleTimes())) : nb::none();
    const nb::object res = timeout ? Member(timeout->resolution()) : nb::none();
    (void)self_.attr("Reconfigure")(timeSpan_, "cycleTimes_"_a = cycles, "timeoutRes_"_a = res,
                                    "clockTicksNSec_"_a = clockTicksNSec_);
}

nb::object Clone(h self_, h clockTicksNSec_) {
    std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self_);
    if (!carrier->timeout)
        return nb::none();
    const _Timeout& timeout = *carrier->timeout;
    // An infinite timeout is made anew directly, and clockTicksNSec_ has no effect on it. Any
    // other clone passes the full construction with the stored span object; with no clock given it
    // starts at the present tick count and not at the original's start.
    if (timeout.isInfiniteTimeout())
        return _PyTimeoutOf(_Timeout::CreateInfiniteTimeout());
    // A cyclic timeout is cloned as cyclic: the cycle rule would refuse its count otherwise.
    return CreateTimeout(carrier->timeSpan, nb::int_(timeout.cycleTimes()), Member(timeout.resolution()), clockTicksNSec_,
                         timeout.isCyclic());
}

std::string ToString(h self_, h tres_, h bVerbose_) {
    const std::optional<_Timeout> timeout = CarrierOf(self_)->timeout;
    // A given resolution wins over the timeout's own; with neither, None stands in and the span
    // text is None too. A tres_ of a wrong type is reported by SpanText, yet its own text still
    // goes into the result.
    const nb::object res = !tres_.is_none() ? nb::borrow(tres_) : timeout ? Member(timeout->resolution()) : nb::none();
    const nb::object span = SpanText(timeout, res);
    const std::string resText = _PyStrText(res);
    const std::string spanText = _PyStrText(span);
    return _Timeout::_ToStringOf(resText, spanText, _PyTruth(bVerbose_), timeout ? &*timeout : nullptr);
}

}  // namespace

// ---- _TimeoutCarrier

std::string _TimeoutCarrier::_ToString() {
    return timeout ? timeout->_ToString() : _Timeout::_ToStringOf("None", "None", false, nullptr);
}

void _TimeoutCarrier::_CleanUp() {
    // Drops the value and the reference to the span object but leaves the carrier attached, so
    // later calls find an invalid timeout. A second call changes nothing.
    timeout.reset();
    timeSpan = nb::object();
}

nb::handle _TimeoutClass() {
    return timeoutClass.GetOrImport(kGDeadlineModule);
}

nb::handle _TimeoutResolutionClass() {
    return resolutionClass.GetOrImport(kGDeadlineModule);
}

nb::object _PyTimeoutOf(const _Timeout& timeout_) {
    nb::object face = NewInstance();
    // The value comes from C++ and is not sent through Evaluate again. The span object is rebuilt
    // from the number, so a face made here shows a number even if the span was once given as text.
    _AttachFwObject(face, std::make_shared<_TimeoutCarrier>(timeout_, SpanObject(timeout_.timeSpan())));
    return face;
}

std::optional<_Timeout> _TimeoutValueOf(nb::handle timeout_) {
    if (!_PyIsInstance(timeout_, _TimeoutClass()))
        return std::nullopt;
    nb::ft_object_guard guard(timeout_);  // another thread may be changing it
    std::shared_ptr<_TimeoutCarrier> carrier = _FwObjectOf<_TimeoutCarrier>(timeout_);
    // Three cases give an empty result: an object of another class, an instance that has no
    // carrier, and a carrier without a value. The value is copied out under the guard, so the
    // caller can use it after the guard is released.
    return carrier ? carrier->timeout : std::nullopt;
}

nb::object _PyTimespanToTimeout(nb::handle timeSpan_) {
    if (_PyIsInstance(timeSpan_, _TimeoutClass())) {
        const std::optional<_Timeout> timeout = _TimeoutValueOf(timeSpan_);
        if (!timeout) {
            logapi::_LogErrorEC(_EFwErrorCode::UE_00029,
                                _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_001, _BaseKit::_TypeName(timeSpan_)));
            return nb::none();
        }
        if (timeout->isInfiniteTimeout())
            return _PyTimeoutOf(_Timeout::CreateInfiniteTimeout());
        // The argument itself is not returned: the result is a new timeout of one cycle in
        // milliseconds that starts at the present tick count. The source's cycle count, resolution
        // and start are not carried over.
        return CreateIn(R::eTicksPerMSec, nb::int_(timeout->toMSec()), nb::none());
    }
    // Only plain numbers are taken here; a text such as "100", which the constructor accepts, is
    // refused.
    if (!_PyIsInt(timeSpan_) && !_PyIsFloat(timeSpan_)) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00030,
                            _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_002, _BaseKit::_TypeName(timeSpan_)));
        return nb::none();
    }
    const nb::int_ zero(0);
    if (_PyCheckedStatus(PyObject_RichCompareBool(timeSpan_.ptr(), zero.ptr(), Py_LT)) == 1) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00031,
                            _KitText(_EFwPhraseID::eLogMsg_Timeout_TID_003, _BaseKit::_TypeName(timeSpan_)));
        return nb::none();
    }
    // Compared exactly, so an integer too large for a float cannot fail the test.
    if (_PyEquals(timeSpan_, zero))
        return _PyTimeoutOf(_Timeout::CreateInfiniteTimeout());
    // The type picks the unit: 2 means 2 milliseconds, while 2.0 means 2 seconds. Zero of either
    // type has already become the infinite timeout above.
    return CreateIn(_PyIsFloat(timeSpan_) ? R::eTicksPerSec : R::eTicksPerMSec, timeSpan_, nb::none());
}

void _BindTimeoutNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

// The members come from the same table that ResolutionOf walks, so the Python enumeration and the
// conversion back cannot drift apart.
void _BindTimeoutResolution(nb::module_& m_) {
    (void)resolutionClass.BindOnce(_BindPyEnum<R>(m_, {.name = "_ETimeoutResolution",
                                                      .base = _HostEnumBase("Enum"),
                                                      .members = _EnumTable<R>::entries,
                                                      .unique = true}));
}

// Names beginning with _Timeout__ are written as Python mangles a private name used inside the
// class _Timeout, so lookups from Python code of that class find them. Building the table compiles
// the hexadecimal pattern, since one of these attributes is that very pattern.
void _BindTimeout(nb::module_& m_) {
    using T = _Timeout;
    // None is allowed explicitly for the arguments, so it reaches the checks here and is handled
    // or reported by them, not turned away by nanobind.
    const auto clock = [] { return "clockTicksNSec_"_a.none() = nb::none(); };
    // The default of 0 suits the cyclic factories, whose cycle rule refuses 1; __init__ has its
    // own default of 1.
    const auto cycles = [] { return "cycleTimes_"_a.none() = 0; };
    // The carried value changes in place: every method runs locked on the instance.
    _PyAttrs attrs = {
        {"_Timeout__TIMEOUT_MAX_TICKS", nb::float_(T::_TimeoutMaxTicks())},
        {"_Timeout__cpHexString", nb::borrow(HexSpanPattern())},
        _PyStaticAttr("TimespanToTimeout", &_PyTimespanToTimeout, "timeSpan_"_a.none()),
        _PyStaticAttr("CreateInfiniteTimeout", [] { return _PyTimeoutOf(T::CreateInfiniteTimeout()); }),
        _PyStaticAttr("CreateTimeout", [](h ts, h res, h c) { return CreateTimeout(ts, nb::int_(1), res, c); },
                      "timeSpan_"_a.none(), "timeoutRes_"_a.none() = nb::none(), clock()),
        _PyStaticAttr("CreateTimeoutMS", [](h ts, h c) { return CreateIn(R::eTicksPerMSec, ts, c); },
                      "timeSpanMS_"_a.none(), clock()),
        _PyStaticAttr("CreateTimeoutUS", [](h ts, h c) { return CreateIn(R::eTicksPerUSec, ts, c); },
                      "timeSpanUS_"_a.none(), clock()),
        _PyStaticAttr("CreateTimeoutNS", [](h ts, h c) { return CreateIn(R::eTicksPerNSec, ts, c); },
                      "timeSpanNS_"_a.none(), clock()),
        _PyStaticAttr("CreateTimeoutSec", [](h ts, h c) { return CreateIn(R::eTicksPerSec, ts, c); },
                      "timeSpanSec_"_a.none(), clock()),
        _PyStaticAttr("CreateCyclicTimeout", [](h ts, h n, h res, h c) { return CreateTimeout(ts, n, res, c, true); },
                      "timeSpan_"_a.none(), cycles(), "timeoutRes_"_a.none() = nb::none(), clock()),
        _PyStaticAttr("CreateCyclicTimeoutMS", [](h ts, h n, h c) { return CreateCyclicIn(R::eTicksPerMSec, ts, n, c); },
                      "timeSpanMS_"_a.none(), cycles(), clock()),
        _PyStaticAttr("CreateCyclicTimeoutUS", [](h ts, h n, h c) { return CreateCyclicIn(R::eTicksPerUSec, ts, n, c); },
                      "timeSpanUS_"_a.none(), cycles(), clock()),
        _PyStaticAttr("CreateCyclicTimeoutNS", [](h ts, h n, h c) { return CreateCyclicIn(R::eTicksPerNSec, ts, n, c); },
                      "timeSpanNS_"_a.none(), cycles(), clock()),
        _PyStaticAttr("CreateCyclicTimeoutSec", [](h ts, h n, h c) { return CreateCyclicIn(R::eTicksPerSec, ts, n, c); },
                      "timeSpanSec_"_a.none(), cycles(), clock()),
        _PyStaticAttr("GetBaseResolution", [] { return Member(T::GetBaseResolution()); }),
        _PyStaticAttr("IsFiniteTimeout", [](h t, h b) { return IsFinite(t, b, false); }, "timeout_"_a.none(),
                      "bThrowx_"_a.none() = true),
        _PyStaticAttr("IsInfiniteTimeout", [](h t, h b) { return IsFinite(t, b, true); }, "timeout_"_a.none(),
                      "bThrowx_"_a.none() = true),
        _PyStaticAttr("IsTimeout", &IsTimeout, "timeout_"_a.none(), "bThrowx_"_a.none() = true),
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitTimeout, "timeSpan_"_a.none(), "cycleTimes_"_a.none() = 1,
                               "timeoutRes_"_a.none() = nb::none(), clock(), _PyLockSelf)},
        Comparison("__eq__", _ECompareOp::eEQ),
        Comparison("__ne__", _ECompareOp::eNE),
        Comparison("__lt__", _ECompareOp::eLT),
        Comparison("__le__", _ECompareOp::eLE),
        Comparison("__gt__", _ECompareOp::eGT),
        Comparison("__ge__", _ECompareOp::eGE),
        {"timeSpan", _PyProperty(
                         [](h self) -> nb::object {
                             std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                             // After a clean-up or a refused construction the stored object is
                             // null, which is no Python value, so None is returned in its place.
                             return carrier->timeSpan.is_valid() ? carrier->timeSpan : nb::none();
                         },
                         _PyLockSelf)},
        ValueProperty("resolution", [](const T& t) { return t.resolution(); }),
        ValueProperty("clockTicksNS", [](const T& t) { return t.clockTicksNS(); }),
        ValueProperty("cycleTimes", [](const T& t) { return t.cycleTimes(); }),
        ValueProperty("consumedCycleTimes", [](const T& t) { return t.consumedCycleTimes(); }),
        ValueProperty("remainingCycleTimes", [](const T& t) { return t.remainingCycleTimes(); }),
        ValueProperty("toMSec", [](const T& t) { return t.toMSec(); }),
        ValueProperty("toUSec", [](const T& t) { return t.toUSec(); }),
        ValueProperty("toNSec", [](const T& t) { return t.toNSec(); }),
        ValueProperty("toSec", [](const T& t) { return t.toSec(); }),
        ValueProperty("toString", [](const T& t) { return t.toString(); }),
        SpanTextProperty("toStringMS", R::eTicksPerMSec),
        SpanTextProperty("toStringUS", R::eTicksPerUSec),
        SpanTextProperty("toStringNS", R::eTicksPerNSec),
        SpanTextProperty("toStringSec", R::eTicksPerSec),
        {"isFiniteTimeout", _PyProperty([](h self) { return IsFinite(self, nb::bool_(false), false); }, _PyLockSelf)},
        {"isInfiniteTimeout", _PyProperty([](h self) { return IsFinite(self, nb::bool_(false), true); }, _PyLockSelf)},
        // An unset cycle count is unequal to every number, so a cleaned-up timeout is cyclic.
        {"isCyclic", _PyProperty(
                         [](h self) {
                             const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                             const std::optional<T>& t = carrier->timeout;
                             return !t || t->isCyclic();
                         },
                         _PyLockSelf)},
        {"isInfiniteCyclic", _PyProperty(
                                 [](h self) {
                                     const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                             const std::optional<T>& t = carrier->timeout;
                                     // Without a value this is false although isCyclic is true, so
                                     // isCyclic alone does not show that a timeout has a usable
                                     // cycle count.
                                     return t && t->isInfiniteCyclic();
                                 },
                                 _PyLockSelf)},
        // A timeout without a value has nothing left to wait for: it reads expired.
        {"IsExpired", _PyMethod(
                          "IsExpired",
                          [](h self, h c) {
                              const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                             const std::optional<T>& t = carrier->timeout;
                              return !t || t->IsExpired(Reading(c));
                          },
                          clock(), _PyLockSelf)},
        {"IsNotExpired", _PyMethod(
                             "IsNotExpired",
                             [](h self, h c) {
                                 const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                             const std::optional<T>& t = carrier->timeout;
                                 // An empty value gives false here and true in IsExpired, so a
                                 // loop that waits while this is true ends for an invalid timeout.
                                 return t && t->IsNotExpired(Reading(c));
                             },
                             clock(), _PyLockSelf)},
        {"IncrementConsumedCycleTimes", _PyMethod(
                                            "IncrementConsumedCycleTimes",
                                            [](h self) {
                                                const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                                                if (carrier->timeout)
                                                    carrier->timeout->IncrementConsumedCycleTimes();
                                            },
                                            _PyLockSelf)},
        {"ResetConsumedCycleTimes", _PyMethod(
                                        "ResetConsumedCycleTimes",
                                        [](h self, h n) {
                                            // The argument is converted before the timeout is
                                            // looked at, so a wrong type raises even on an invalid
                                            // timeout, where a proper count has no effect.
                                            const std::int64_t count = ConsumedCount(n);
                                            const std::shared_ptr<_TimeoutCarrier> carrier = CarrierOf(self);
                                            if (carrier->timeout)
                                                carrier->timeout->ResetConsumedCycleTimes(count);
                                        },
                                        "consumedCycleTimes_"_a.none() = 0, _PyLockSelf)},
        {"UpdateClock", _PyMethod("UpdateClock", &UpdateClock, clock(), "bUpdateTimeSpan_"_a.none() = false, _PyLockSelf)},
        {"SetTimeSpan", _PyMethod("SetTimeSpan", &SetTimeSpan, "timeSpan_"_a.none(), clock(), _PyLockSelf)},
        {"Clone", _PyMethod("Clone", &Clone, clock(), _PyLockSelf)},
        {"Reconfigure", _PyMethod("Reconfigure", &Reconfigure, "timeSpan_"_a.none(), "cycleTimes_"_a.none() = nb::none(),
                                  "timeoutRes_"_a.none() = nb::none(), clock(), _PyLockSelf)},
        _PyHookAttr("_ToString", &ToString, "tres_"_a.none() = nb::none(), "bVerbose_"_a.none() = false, _PyLockSelf),
        _PyHookAttr("_CleanUp", [](h self) { CarrierOf(self)->_CleanUp(); }, _PyLockSelf)};
    (void)timeoutClass.BindOnce(_MakePyClass(
        m_, {.name = "_Timeout", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
