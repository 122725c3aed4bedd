// The Python face of timekit: the names it binds at load, _TimeKit and _TimeAlert, and
// the argument conversions the clock faces share.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// In the order of binding; each import loads its module if it is not loaded yet.
constexpr _ModuleImport kTimekitBoundNames[] = {
    {"sys", "sys"},
    {"time", "time"},
    {"datetime", "datetime", "datetime"},
    {"timedelta", "datetime", "timedelta"},
    {"vlogapi", modpath::vlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_FwEnum", modpath::basekinds, "_FwEnum"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// A span in a unit as ticks, by the host's arithmetic: 0 below 0 (0.0 when asked),
// else int() of the product. Errors of the comparison or product pass to the caller.
nb::object Ticks(nb::handle span_, std::int64_t unit_, bool bFloatZero_) {
    const nb::int_ zero(0);
    if (_PyCheckedStatus(PyObject_RichCompareBool(span_.ptr(), zero.ptr(), Py_LT)) == 1)
        return bFloatZero_ ? nb::object(nb::float_(0.0)) : nb::object(zero);
    const nb::int_ unit(unit_);
    nb::object product = _PyChecked(PyNumber_Multiply(span_.ptr(), unit.ptr()));
    return _PyChecked(PyNumber_Long(product.ptr()));
}

_PyAttr TicksAttr(const char* name_, const char* argName_, std::int64_t unit_, bool bFloatZero_ = false) {
    return _PyStaticAttr(
        name_, [unit_, bFloatZero_](nb::handle span) { return Ticks(span, unit_, bFloatZero_); }, nb::arg(argName_).none());
}

std::int64_t Hash(nb::args args_) { return _TimeKitHashOf(args_); }

// ---- _TimeAlert

// The period the checks use for what Python hands in. An integer beyond 64 bits is held
// at the limit; a float counts from the next whole tick up. A value the checks cannot
// compare (None, NaN, a text) gives an alert that never alarms, as the host's
// comparisons with NaN never succeed.
std::int64_t AlertPeriod(nb::handle period_) {
    if (_PyIsInt(period_)) {
        if (const std::optional<std::int64_t> period = _PyInt64Of(period_))
            return *period;
        const nb::int_ zero(0);
        return _PyCheckedStatus(PyObject_RichCompareBool(period_.ptr(), zero.ptr(), Py_LT)) == 1
                   ? std::numeric_limits<std::int64_t>::min()
                   : kMax64;
    }
    if (!_PyIsFloat(period_))
        return kMax64;
    const double period = PyFloat_AsDouble(period_.ptr());
    if (std::isnan(period) || period >= 0x1p63)
        return kMax64;
    return period <= -0x1p63 ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(std::ceil(period));
}

void InitTimeAlert(nb::handle self_, nb::handle alertTimespanNS_) {
    const nb::handle intType = reinterpret_cast<PyObject*>(&PyLong_Type);
    // The answers are not consulted: a refusal acts through its bad-use report alone.
    (void)_BaseKit::_IsInstance(alertTimespanNS_, intType);
    if (alertTimespanNS_.is_none() || _PyIsInt(alertTimespanNS_) || _PyIsFloat(alertTimespanNS_))
        (void)_BaseKit::_CheckMinRange(alertTimespanNS_, nb::int_(1));
    _AttachCpp(self_, std::make_shared<_TimeAlert>(_TimeAlert::_Unchecked(AlertPeriod(alertTimespanNS_))));
}

bool CheckAlert(nb::handle self_) {
    std::shared_ptr<_TimeAlert> alert = _CppOf<_TimeAlert>(self_);
    if (!alert)
        throw nb::type_error("_TimeAlert: the object was never initialised");
    return alert->_CheckAlert();
}

}  // namespace

std::optional<std::int64_t> _PyInt64Of(nb::handle obj_) {
    if (!PyLong_Check(obj_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow);
    if (overflow != 0)
        return std::nullopt;
    if (value == -1 && PyErr_Occurred() != nullptr)
        throw nb::python_error();
    return static_cast<std::int64_t>(value);
}

bool _PyIsInt(nb::handle obj_) noexcept {
    return PyLong_Check(obj_.ptr());
}

bool _PyIsFloat(nb::handle obj_) noexcept {
    return PyFloat_Check(obj_.ptr());
}

nb::object _PyIntOf(_Int128 value_) {
    return _PyChecked(PyLong_FromNativeBytes(&value_, sizeof value_, -1));  // native order, signed
}

std::int64_t _TimeKitHashOf(nb::handle args_) {
    std::vector<std::string> texts;
    for (nb::handle arg : args_)
        texts.push_back(_PyStrText(arg));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    return _TimeKit::GetHash(views);
}

void _BindTimeKitNames(nb::module_& m_) {
    _BindModuleImports(m_, kTimekitBoundNames);
}

void _BindTimeKit(nb::module_& m_) {
    using K = _TimeKit;
    (void)_MakePyClass(
        m_, {.name = "_TimeKit",
             .bases = nb::tuple(),
             .attrs = {{"SEC_PER_HOUR", nb::int_(K::SEC_PER_HOUR)},
                       {"SEC_PER_DAY", nb::int_(K::SEC_PER_DAY)},
                       {"USEC_PER_SEC", nb::int_(K::USEC_PER_SEC)},
                       {"USEC_PER_MSEC", nb::int_(K::USEC_PER_MSEC)},
                       {"MSEC_PER_SEC", nb::int_(K::MSEC_PER_SEC)},
                       {"TICKS_PER_SECOND", nb::int_(K::TICKS_PER_SECOND)},
                       {"TICKS_PER_MSECOND", nb::int_(K::TICKS_PER_MSECOND)},
                       {"TICKS_PER_USECOND", nb::int_(K::TICKS_PER_USECOND)},
                       {"TICKS_PER_NSECOND", nb::int_(K::TICKS_PER_NSECOND)},
                       _PyStaticAttr("GetCurTicksMS", &K::GetCurTicksMS),
                       _PyStaticAttr("GetCurTicksUS", &K::GetCurTicksUS),
                       _PyStaticAttr("GetCurTicksNS", &K::GetCurTicksNS),
                       _PyStaticAttr("GetCurTicksSEC", &K::GetCurTicksSEC),
                       TicksAttr("GetTicksMS", "timespanMS_", K::TICKS_PER_MSECOND),
                       TicksAttr("GetTicksUS", "timespanUS_", K::TICKS_PER_USECOND),
                       TicksAttr("GetTicksNS", "timespanNS_", K::TICKS_PER_NSECOND),
                       TicksAttr("GetTicksSEC", "timespanSec_", K::TICKS_PER_SECOND, true),
                       _PyStaticAttr("GetTimestamp", [](nb::handle) { return K::GetTimestamp(); },
                                     nb::arg("bMS_").none() = true),
                       _PyStaticAttr("GetHash", &Hash)},
             .slots = nb::tuple()});
}

void _BindTimeAlert(nb::module_& m_) {
    // A plain class: no declared fields, no part in the clean-up protocol.
    (void)_MakePyClass(m_, {.name = "_TimeAlert",
                            .bases = nb::tuple(),
                            .attrs = {{"__init__", _PyMethod("__init__", &InitTimeAlert,
                                                             nb::arg("alertTimespanNS_").none(), _PyLockSelf)},
                                      {"_CheckAlert", _PyMethod("_CheckAlert", &CheckAlert, _PyLockSelf)}},
                            .slots = nb::none()});
}

}  // namespace velmor
