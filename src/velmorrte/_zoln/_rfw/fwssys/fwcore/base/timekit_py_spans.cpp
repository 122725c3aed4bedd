// The Python faces of the span types of timekit: _TimeParts, _TimeDelta, _StopWatch and
// _KpiLogBook. Each instance carries its C++ object; a span handed out twice is the
// same Python object, since the C++ object knows its face.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <limits>
#include <mutex>
#include <utility>
#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

// Filled by the _Bind functions below through BindOnce and read through the _…Class functions,
// which import the module when a class is not bound yet.
_PyProcessRef timePartsClass;
_PyProcessRef timeDeltaClass;
_PyProcessRef stopWatchClass;
_PyProcessRef kpiLogBookClass;
// The start-up log book's face, kept while that book is the process's; a book made anew
// after an ended start gets a face of its own.
std::mutex startupKpiFaceMtx;
// Null until StartupFace first runs; read and changed only under startupKpiFaceMtx.
nb::object* startupKpiFace = nullptr;  // never freed: one interpreter per process

_PyProcessRef hostDateTime;
_PyProcessRef hostTimeDelta;

nb::handle HostDateTime() {
    return hostDateTime.GetOrBind([] { return nb::module_::import_("datetime").attr("datetime"); });
}
nb::handle HostTimeDelta() {
    return hostTimeDelta.GetOrBind([] { return nb::module_::import_("datetime").attr("timedelta"); });
}

// The host keeps a span normalised: only days can be negative. A span of minus one microsecond
// reads as days -1, seconds 86399, microseconds 999999.
_SpanFields SpanOf(h timeDelta_) {
    return {.days = nb::cast<std::int64_t>(timeDelta_.attr("days")),
            .seconds = nb::cast<std::int32_t>(timeDelta_.attr("seconds")),
            .microseconds = nb::cast<std::int32_t>(timeDelta_.attr("microseconds"))};
}

// The reverse of SpanOf; the positional order days, seconds, microseconds is that of the host's
// constructor.
nb::object HostSpan(const _SpanFields& span_) {
    return HostTimeDelta()(span_.days, span_.seconds, span_.microseconds);
}

// The host's error for a span beyond its range, with the host's wording.
[[noreturn]] void RaiseSpanOverflow(_Int128 us_) {
    const _Int128 usPerDay = static_cast<_Int128>(_TimeKit::SEC_PER_DAY) * _TimeKit::USEC_PER_SEC;
    // C++ division cuts towards zero while the host counts days downwards, so a negative remainder
    // takes one day more: minus one and a half days gives -1 here and -2 after the correction.
    _Int128 days = us_ / usPerDay;
    if (us_ % usPerDay < 0)
        --days;
    const std::string message = "days=" + _Int128Text(days) + "; must have magnitude <= 999999999";
    _PyRaise(PyExc_OverflowError, message.c_str());
}

nb::object OrNone(const std::optional<std::int64_t>& value_) {
    return value_ ? nb::object(nb::int_(*value_)) : nb::none();
}

// The length is passed along, so a text with a null character inside is not cut short.
nb::object TextOrNone(const std::optional<std::string>& text_) {
    return text_ ? nb::object(nb::str(text_->c_str(), text_->size())) : nb::none();
}

void TimekitSpansCleanUpFace(h self_) {
    (void)self_.attr("CleanUp")();  // the protocol, so a subclass's hook runs
}

// A tick argument: none (now), an integer of 64 bits, or refused (any other object,
// an integer beyond 64 bits included).
struct _TickArg {
    bool bad = false;
    std::optional<std::int64_t> ticks;
};
// None and a refused object both come back without ticks, so callers must look at bad before they
// use ticks. The float 5.0 is refused, while True counts as 1.
_TickArg TickArg(h arg_) {
    if (arg_.is_none())
        return {};
    const std::optional<std::int64_t> ticks = _PyInt64Of(arg_);
    return ticks ? _TickArg{.bad = false, .ticks = ticks} : _TickArg{.bad = true, .ticks = std::nullopt};
}

// ---- _TimeParts

std::shared_ptr<_TimeParts> PartsOf(h self_) {
    return _FwObjectOrRaise<_TimeParts>(self_, "_TimeParts");
}

// timeDelta_ takes precedence: when it is given, dateTime_ is not looked at, not even for its
// type. With neither, the parts are those of the current time. A wrong type is reported and leaves
// a cleaned-up object, without an exception from here.
void InitTimeParts(h self_, h timeDelta_, h dateTime_) {
    // An unset object is attached first because the clean-up hook reaches its object through
    // PartsOf; the accepted paths below replace it.
    _AttachFwObject(self_, std::make_shared<_TimeParts>(kUnset));
    if (!timeDelta_.is_none()) {
        if (!_PyIsInstance(timeDelta_, HostTimeDelta())) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00042);
            TimekitSpansCleanUpFace(self_);
            return;
        }
        _AttachFwObject(self_, std::make_shared<_TimeParts>(SpanOf(timeDelta_)));
        return;
    }
    if (dateTime_.is_none()) {
        _AttachFwObject(self_, _TimeParts::_OfNow());
        return;
    }
    if (!_PyIsInstance(dateTime_, HostDateTime())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00041);
        TimekitSpansCleanUpFace(self_);
        return;
    }
    // Only the time of day is read; the date and the time zone play no part.
    _AttachFwObject(self_, std::make_shared<_TimeParts>(
                               nb::cast<int>(dateTime_.attr("hour")), nb::cast<int>(dateTime_.attr("minute")),
                               nb::cast<int>(dateTime_.attr("second")), nb::cast<int>(dateTime_.attr("microsecond"))));
}

// A part to compare: an integer (a Boolean counts) not below 0, else 0; one beyond 64
// bits is above every stored part.
std::int64_t ComparedPart(h part_) {
    if (!_PyIsInt(part_))
        return 0;
    if (const std::optional<std::int64_t> part = _PyInt64Of(part_))
        return *part < 0 ? 0 : *part;
    // The integer does not fit 64 bits, so only its sign matters, and the host's own comparison
    // tells it.
    const nb::int_ zero(0);
    return _PyCheckedStatus(PyObject_RichCompareBool(part_.ptr(), zero.ptr(), Py_LT)) == 1
               ? 0
               : std::numeric_limits<std::int64_t>::max();
}

_PyAttr PartProperty(const char* name_, std::optional<std::int64_t> (_TimeParts::*part_)() const noexcept) {
    // The member pointer is captured by value because the getter outlives this call. The temporary
    // from PartsOf keeps the C++ object alive until the part has been read.
    return {name_, _PyProperty([part_](h self) { return OrNone((PartsOf(self).get()->*part_)()); })};
}

// ---- _TimeDelta

std::shared_ptr<_TimeDelta> DeltaOf(h self_) {
    return _FwObjectOrRaise<_TimeDelta>(self_, "_TimeDelta");
}

// Builds the span from timeDelta_, from the amounts, or from the sum of both. The amounts are
// tested before timeDelta_, so when both are wrong only VFE_00043 is reported. A refusal leaves a
// cleaned-up object, while errors of the host's conversions and arithmetic pass to the caller.
void InitTimeDelta(h self_, h timeDelta_, h days_, h seconds_, h microseconds_, h milliseconds_, h minutes_, h hours_,
                   h weeks_) {
    // Attached before any test, so the clean-up hook finds an object through DeltaOf on every
    // refusal.
    _AttachFwObject(self_, std::make_shared<_TimeDelta>(kUnset));
    bool nonZero = false;
    for (h amount : {days_, seconds_, microseconds_, milliseconds_, minutes_, hours_, weeks_}) {
        if (!_PyIsInt(amount) && !_PyIsFloat(amount)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00043);
            TimekitSpansCleanUpFace(self_);
            return;
        }
        // Once one amount is not zero, the later ones are still tested for their type but no
        // longer converted.
        if (nonZero)
            continue;
        const double value = _PyFloatAsDouble(amount);  // the host's float(), its error included
        nonZero = value != 0.0;
    }
    if (!timeDelta_.is_none() && !_PyIsInstance(timeDelta_, HostTimeDelta())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00044);
        TimekitSpansCleanUpFace(self_);
        return;
    }
    // The host's span type does the arithmetic of the amounts, its rounding and its
    // range errors included.
    nb::object span = nb::borrow(timeDelta_);
    // Without timeDelta_ the amounts alone make the span, all zeros giving a zero span. One day
    // with hours_=2 gives one day and 7200 seconds; one day with only zero amounts is taken as it
    // is, without an addition.
    if (timeDelta_.is_none() || nonZero) {
        nb::object offset = HostTimeDelta()("days"_a = days_, "seconds"_a = seconds_, "microseconds"_a = microseconds_,
                                            "milliseconds"_a = milliseconds_, "minutes"_a = minutes_, "hours"_a = hours_,
                                            "weeks"_a = weeks_);
        span = timeDelta_.is_none() ? offset : _PyChecked(PyNumber_Add(timeDelta_.ptr(), offset.ptr()));
    }
    _AttachFwObject(self_, std::make_shared<_TimeDelta>(SpanOf(span)));
}

// The operators share Arith; only ePlus and eMinus read its second operand.
enum class _EArith { ePlus, eMinus, eNeg, eAbs };

// Works on total microseconds and hands out a new _TimeDelta, leaving both operands as they were.
// An operand without a span gives None: silently for self_, with the report VFE_00045 for the
// other one, which may be a _TimeDelta or a span of the host. Two seconds minus five gives
// -3000000 microseconds.
nb::object Arith(h self_, _EArith op_, h other_ = nb::handle()) {
    std::shared_ptr<_TimeDelta> me = DeltaOf(self_);
    const std::optional<_SpanFields> mine = me->span();
    if (!mine)
        return nb::none();
    // 128 bits are needed: the host's limit of 999999999 days is about 8.6e19 microseconds, while
    // 64 signed bits end near 9.2e18.
    _Int128 us = mine->TotalMicroseconds();
    if (op_ == _EArith::ePlus || op_ == _EArith::eMinus) {
        std::optional<_SpanFields> other;
        // A _TimeDelta that carries no object or has no span leaves other empty, and so ends in
        // the same report as an operand of a foreign type.
        if (_PyIsInstance(other_, _TimeDeltaClass())) {
            std::shared_ptr<_TimeDelta> delta = _FwObjectOf<_TimeDelta>(other_);
            other = delta ? delta->span() : std::nullopt;
        } else if (_PyIsInstance(other_, HostTimeDelta())) {
            other = SpanOf(other_);
        }
        if (!other) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00045);
            return nb::none();
        }
        us = op_ == _EArith::ePlus ? us + other->TotalMicroseconds() : us - other->TotalMicroseconds();
    } else if (op_ == _EArith::eNeg || us < 0) {
        // eNeg always turns the sign; eAbs comes here only for a negative value, so -5 becomes 5
        // and 5 stays.
        us = -us;
    }
    // A null result stands for a total outside the range of a span and becomes the host's
    // OverflowError, not None.
    std::shared_ptr<_TimeDelta> result = _TimeDelta::_OfMicroseconds(us);
    if (!result)
        RaiseSpanOverflow(us);
    return _FaceOf(result, _TimeDeltaClass());
}

// The total can exceed 64 bits, so it goes through _PyIntOf; OrNone takes 64-bit values only.
nb::object Int128OrNone(const std::optional<_Int128>& value_) {
    return value_ ? _PyIntOf(*value_) : nb::none();
}

// ---- _StopWatch

std::shared_ptr<_StopWatch> WatchOf(h self_) {
    return _FwObjectOrRaise<_StopWatch>(self_, "_StopWatch");
}

// Both arguments are examined before a watch is made. One refused argument is enough to leave an
// unset, cleaned-up watch; if both are refused, only the stop argument is reported.
void InitStopWatch(h self_, h usTimeTicksStart_, h usTimeTicksStop_) {
    const _TickArg start = TickArg(usTimeTicksStart_);
    const _TickArg stop = TickArg(usTimeTicksStop_);
    if (stop.bad || start.bad) {
        _AttachFwObject(self_, std::make_shared<_StopWatch>(kUnset));
        TimekitSpansCleanUpFace(self_);
        vlogapi::_LogOEC(true, stop.bad ? _EFwErrorCode::VFE_00046 : _EFwErrorCode::VFE_00047);
        return;
    }
    _AttachFwObject(self_, std::make_shared<_StopWatch>(start.ticks, stop.ticks));
}

// Serves Stop and StopRelative. An invalid watch answers None before the argument is looked at, so
// nothing is reported for it. A refused stop is reported but leaves the watch as it was and still
// usable, which differs from StopWatchRestart.
nb::object StopWatchStop(h self_, h usTimeTicksStop_, bool bRelative_) {
    std::shared_ptr<_StopWatch> watch = WatchOf(self_);
    if (!watch->isValid())
        return nb::none();
    const _TickArg stop = TickArg(usTimeTicksStop_);
    if (stop.bad) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00050);
        return nb::none();
    }
    return _FaceOf(bRelative_ ? watch->StopRelative(stop.ticks) : watch->Stop(stop.ticks), _TimeDeltaClass());
}

bool StopWatchRestart(h self_, h usTimeTicksStart_, h usTimeTicksStop_) {
    std::shared_ptr<_StopWatch> watch = WatchOf(self_);
    if (!watch->isValid())
        return false;
    const _TickArg start = TickArg(usTimeTicksStart_);
    const _TickArg stop = TickArg(usTimeTicksStop_);
    // Refused ticks end the watch here: it is cleaned up and False is answered. As in
    // InitStopWatch, the stop argument is reported first.
    if (stop.bad || start.bad) {
        TimekitSpansCleanUpFace(self_);
        vlogapi::_LogOEC(true, stop.bad ? _EFwErrorCode::VFE_00048 : _EFwErrorCode::VFE_00049);
        return false;
    }
    return watch->Restart(start.ticks, stop.ticks);
}

// ---- _KpiLogBook

std::shared_ptr<_KpiLogBook> BookOf(h self_) {
    return _FwObjectOrRaise<_KpiLogBook>(self_, "_KpiLogBook");
}

// Refused ticks never reach the C++ constructor, so the id is tested here to choose the report: a
// wrong id counts before wrong ticks. With good ticks the constructor tests the id and reports it
// itself.
void InitKpiLogBook(h self_, h eStartKPI_, h usTimeTicksStart_) {
    const _TickArg start = TickArg(usTimeTicksStart_);
    if (start.bad) {
        _AttachFwObject(self_, std::make_shared<_KpiLogBook>(kUnset));
        vlogapi::_LogOEC(true, _KpiLogBook::_IsKpiID(eStartKPI_) ? _EFwErrorCode::VFE_00053 : _EFwErrorCode::VFE_00052);
        TimekitSpansCleanUpFace(self_);
        return;
    }
    _AttachFwObject(self_, std::make_shared<_KpiLogBook>(eStartKPI_, start.ticks));
}

// Good or absent ticks go straight to the C++ AddKPI. For refused ticks the same order of tests is
// followed here: validity, then the id, then an earlier recording. With an id recorded at 1000, a
// text as ticks still answers 1000; with bForceOverwrite_ it is reported as VFE_00053, None is
// answered and the 1000 stays recorded.
nb::object AddKPI(h self_, h eKPI_, h usTimeTicksKPI_, h bForceOverwrite_) {
    std::shared_ptr<_KpiLogBook> book = BookOf(self_);
    // The host's truth test can run Python code and raise, so it comes before anything is
    // recorded.
    const bool bForce = _PyTruth(bForceOverwrite_);
    const _TickArg ticks = TickArg(usTimeTicksKPI_);
    if (!ticks.bad)
        return OrNone(book->AddKPI(eKPI_, ticks.ticks, bForce));
    // Refused ticks matter only where new ticks would be recorded.
    if (!book->isValid())
        return nb::none();
    if (!_KpiLogBook::_IsKpiID(eKPI_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00052);
        return nb::none();
    }
    if (const std::optional<std::int64_t> recorded = book->_RecordedTicks(eKPI_); recorded && !bForce)
        return nb::int_(*recorded);
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00053);
    return nb::none();
}

// Keeps a strong reference to the face of the current start-up book, so Python gets the same
// object from each call while that book stays, even if no script holds on to it.
nb::object StartupFace(const std::shared_ptr<_KpiLogBook>& book_) {
    if (!book_)
        return nb::none();
    // The face is made before the lock: nothing runs Python code while holding it.
    nb::object made = _FaceOf(book_, _KpiLogBookClass());
    std::lock_guard lock(startupKpiFaceMtx);
    if (startupKpiFace == nullptr)
        startupKpiFace = new nb::object();
    // The empty holder is tested first, since it carries no book. After the swap made holds the
    // earlier face; it was declared before the lock and so is destroyed after it.
    if (!startupKpiFace->is_valid() || _FwObjectOf<_KpiLogBook>(*startupKpiFace) != book_)
        std::swap(*startupKpiFace, made);
    // The returned copy is made before the lock is released, so another thread cannot swap the
    // face away in between.
    return *startupKpiFace;  // made, if not kept, is dropped after the lock
}

// The hooks of the clean-up protocol over a carried object's own.
template <class Of>
_PyAttrs Hooks(Of of_, bool bLock_) {
    // of_ is one of the functions that fetch the carried object, such as PartsOf. It is captured
    // by value because the hooks live on in the class after this function returns.
    auto toString = [of_](h self) { return TextOrNone(of_(self)->ToText()); };
    // Goes to the C++ _CleanUp directly, whereas TimekitSpansCleanUpFace enters through the Python
    // method CleanUp, above the hooks.
    auto cleanUp = [of_](h self) { of_(self)->_CleanUp(); };
    if (bLock_)
        return {_PyHookAttr("_ToString", toString, _PyLockSelf), _PyHookAttr("_CleanUp", cleanUp, _PyLockSelf)};
    return {_PyHookAttr("_ToString", toString), _PyHookAttr("_CleanUp", cleanUp)};
}

// first_ is taken by value, so a caller can move its list in; the attributes of second_ follow in
// their own order.
_PyAttrs Joined(_PyAttrs first_, const _PyAttrs& second_) {
    first_.insert(first_.end(), second_.begin(), second_.end());
    return first_;
}

}  // namespace

// The import runs the module's set-up, in which _BindTimeParts fills the reference; the three
// functions below work the same way.
nb::handle _TimePartsClass() {
    return timePartsClass.GetOrImport(kTimeKitModule);
}
nb::handle _TimeDeltaClass() {
    return timeDeltaClass.GetOrImport(kTimeKitModule);
}
nb::handle _StopWatchClass() {
    return stopWatchClass.GetOrImport(kTimeKitModule);
}
nb::handle _KpiLogBookClass() {
    return kpiLogBookClass.GetOrImport(kTimeKitModule);
}

// The getters go without a lock, but __init__ takes one because it can attach two objects in turn,
// the unset one and then the real one.
void _BindTimeParts(nb::module_& m_) {
    using P = _TimeParts;
    // The parts never change and the clean-up is one atomic step: no lock on the instance.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitTimeParts, "timeDelta_"_a.none() = nb::none(),
                               "dateTime_"_a.none() = nb::none(), _PyLockSelf)},
        {"isValid", _PyProperty([](h self) { return PartsOf(self)->isValid(); })},
        {"isDateTime", _PyProperty([](h self) { return PartsOf(self)->isDateTime(); })},
        {"isTimeDelta", _PyProperty([](h self) { return PartsOf(self)->isTimeDelta(); })},
        {"hasParts", _PyProperty([](h self) { return PartsOf(self)->hasParts(); })},
        PartProperty("tpDD", &P::tpDD),
        PartProperty("tpHH", &P::tpHH),
        PartProperty("tpMM", &P::tpMM),
        PartProperty("tpSS", &P::tpSS),
        PartProperty("tpMS", &P::tpMS),
        {"_Compare", _PyMethod(
                         "_Compare",
                         [](h self, h dd, h hh, h mm, h ss, h ms) {
                             // Parts left out arrive as None and are compared as 0.
                             return PartsOf(self)->_Compare(ComparedPart(dd), ComparedPart(hh), ComparedPart(mm),
                                                            ComparedPart(ss), ComparedPart(ms));
                         },
                         "dd_"_a.none() = nb::none(), "hh_"_a.none() = nb::none(), "mm_"_a.none() = nb::none(),
                         "ss_"_a.none() = nb::none(), "ms_"_a.none() = nb::none())}};
    (void)timePartsClass.BindOnce(_MakePyClass(m_, {.name = "_TimeParts",
                                                    .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                                    .attrs = Joined(std::move(attrs), Hooks(&PartsOf, false))}));
}

// Each amount accepts None at the binding, so that InitTimeDelta can report it as VFE_00043 like
// any other wrong type. The operators return new objects, so only __init__ is locked on the
// instance.
void _BindTimeDelta(nb::module_& m_) {
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitTimeDelta, "timeDelta_"_a.none() = nb::none(), "days_"_a.none() = 0,
                               "seconds_"_a.none() = 0, "microseconds_"_a.none() = 0, "milliseconds_"_a.none() = 0,
                               "minutes_"_a.none() = 0, "hours_"_a.none() = 0, "weeks_"_a.none() = 0, _PyLockSelf)},
        {"__add__", _PyMethod("__add__", [](h self, h other) { return Arith(self, _EArith::ePlus, other); },
                              "other_"_a.none())},
        {"__sub__", _PyMethod("__sub__", [](h self, h other) { return Arith(self, _EArith::eMinus, other); },
                              "other_"_a.none())},
        {"__neg__", _PyMethod("__neg__", [](h self) { return Arith(self, _EArith::eNeg); })},
        {"__abs__", _PyMethod("__abs__", [](h self) { return Arith(self, _EArith::eAbs); })},
        {"isValid", _PyProperty([](h self) { return DeltaOf(self)->isValid(); })},
        {"totalSEC", _PyProperty([](h self) { return DeltaOf(self)->totalSEC(); })},
        {"totalMS", _PyProperty([](h self) { return Int128OrNone(DeltaOf(self)->totalMS()); })},
        {"totalUS", _PyProperty([](h self) { return Int128OrNone(DeltaOf(self)->totalUS()); })},
        {"timeParts", _PyProperty([](h self) { return _FaceOf(DeltaOf(self)->timeParts(), _TimePartsClass()); })},
        {"pyTimeDelta", _PyProperty([](h self) {
             // The span is taken once, so the test for its presence and the fields handed to the
             // host come from the same reading.
             const std::optional<_SpanFields> span = DeltaOf(self)->span();
             return span ? HostSpan(*span) : nb::none();
         })}};
    (void)timeDeltaClass.BindOnce(_MakePyClass(m_, {.name = "_TimeDelta",
                                                    .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                                    .attrs = Joined(std::move(attrs), Hooks(&DeltaOf, false))}));
}

// Stop and StopRelative differ only in the flag they pass to StopWatchStop. The hooks are made
// with the lock as well, so a clean-up or a text cannot fall into the middle of a Restart from
// another thread.
void _BindStopWatch(nb::module_& m_) {
    // Start, stop and span change: every method runs locked on the instance.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitStopWatch, "usTimeTicksStart_"_a.none() = nb::none(),
                               "usTimeTicksStop_"_a.none() = nb::none(), _PyLockSelf)},
        {"isValid", _PyProperty([](h self) { return WatchOf(self)->isValid(); }, _PyLockSelf)},
        {"startTimeTicksUS", _PyProperty([](h self) { return OrNone(WatchOf(self)->startTimeTicksUS()); }, _PyLockSelf)},
        {"stopTimeTicksUS", _PyProperty([](h self) { return OrNone(WatchOf(self)->stopTimeTicksUS()); }, _PyLockSelf)},
        {"timeDelta", _PyProperty([](h self) { return _FaceOf(WatchOf(self)->timeDelta(), _TimeDeltaClass()); },
                                  _PyLockSelf)},
        {"Stop", _PyMethod("Stop", [](h self, h stop) { return StopWatchStop(self, stop, false); },
                           "usTimeTicksStop_"_a.none() = nb::none(), _PyLockSelf)},
        {"StopRelative", _PyMethod("StopRelative", [](h self, h stop) { return StopWatchStop(self, stop, true); },
                                   "usTimeTicksStop_"_a.none() = nb::none(), _PyLockSelf)},
        {"Restart", _PyMethod("Restart", &StopWatchRestart, "usTimeTicksStart_"_a.none() = nb::none(),
                              "usTimeTicksStop_"_a.none() = nb::none(), _PyLockSelf)}};
    (void)stopWatchClass.BindOnce(_MakePyClass(m_, {.name = "_StopWatch",
                                                    .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                                    .attrs = Joined(std::move(attrs), Hooks(&WatchOf, true))}));
}

// The two static methods pass through StartupFace, which turns a missing start-up book into None
// and otherwise answers the kept face.
void _BindKpiLogBook(nb::module_& m_) {
    // The log book has a lock of its own; the instance needs none.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitKpiLogBook, "eStartKPI_"_a.none(),
                               "usTimeTicksStart_"_a.none() = nb::none(), _PyLockSelf)},
        {"isValid", _PyProperty([](h self) { return BookOf(self)->isValid(); })},
        {"startKPI", _PyProperty([](h self) { return BookOf(self)->startKPI(); })},
        {"IsAddedKPI", _PyMethod("IsAddedKPI", [](h self, h kpi) { return BookOf(self)->IsAddedKPI(kpi); },
                                 "eKPI_"_a.none())},
        {"AddKPI", _PyMethod("AddKPI", &AddKPI, "eKPI_"_a.none(), "usTimeTicksKPI_"_a.none() = nb::none(),
                             "bForceOverwrite_"_a.none() = false)},
        {"GetKpiTimeDelta", _PyMethod(
                                "GetKpiTimeDelta",
                                [](h self, h lhs, h rhs) {
                                    // A right-hand id left out or None makes the C++ method
                                    // measure from the start id.
                                    return _FaceOf(BookOf(self)->GetKpiTimeDelta(lhs, rhs), _TimeDeltaClass());
                                },
                                "lhsKPI_"_a.none(), "rhsKPI_"_a.none() = nb::none())},
        _PyStaticAttr("_GetStartupKPI", [] { return StartupFace(_KpiLogBook::_GetStartupKPI()); }),
        _PyStaticAttr("_CreateStartupKPI", [](h kpi) { return StartupFace(_KpiLogBook::_CreateStartupKPI(kpi)); },
                      "eStartKPI_"_a.none())};
    // Written out instead of using Hooks: ToText returns a plain string here, so an invalid book
    // gives an empty text and not None.
    _PyAttrs hooks = {_PyHookAttr("_ToString", [](h self) { return BookOf(self)->ToText(); }),
                      _PyHookAttr("_CleanUp", [](h self) { BookOf(self)->_CleanUp(); })};
    (void)kpiLogBookClass.BindOnce(_MakePyClass(m_, {.name = "_KpiLogBook",
                                                     .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                                                     .attrs = Joined(std::move(attrs), hooks)}));
}

}  // namespace velmor
