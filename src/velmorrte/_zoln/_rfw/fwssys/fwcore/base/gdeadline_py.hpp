#pragma once
// The Python face of gdeadline: _ETimeoutResolution and _Timeout over the C++ value, for
// Python code and for C++ callers that take Python time-span arguments. A Python
// _Timeout carries a _TimeoutCarrier; C++ takes the value out with _TimeoutValueOf.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <functional>
#include <optional>
#include <string>

VELMOR_PY_ENUM_CASTER(velmor::_ETimeoutResolution)

namespace velmor {

inline constexpr const char* kGDeadlineModule = modpath::gdeadline;

// What a Python _Timeout carries: the value (none while invalid: refused at
// construction, or cleaned up) and the span exactly as the caller gave it (an integer,
// a float or a text). Holds a Python object: release it on an attached thread.
class _TimeoutCarrier : public _AbsSlotsObject {
public:
    _TimeoutCarrier() noexcept = default;
    _TimeoutCarrier(const _Timeout& timeout_, nanobind::object timeSpan_)
        : timeout(timeout_), timeSpan(std::move(timeSpan_)) {}

    std::optional<_Timeout> timeout;
    nanobind::object timeSpan;  // null while invalid

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override;
    void _CleanUp() override;
};

// The classes; import gdeadline first when it is not loaded yet.
[[nodiscard]] nanobind::handle _TimeoutClass();
[[nodiscard]] nanobind::handle _TimeoutResolutionClass();

// A new Python _Timeout carrying timeout_; its span as given is the value's.
[[nodiscard]] nanobind::object _PyTimeoutOf(const _Timeout& timeout_);
// The value of a Python _Timeout (a subclass's too); nothing for any other object and
// for an invalid timeout.
[[nodiscard]] std::optional<_Timeout> _TimeoutValueOf(nanobind::handle timeout_);
// _Timeout.TimespanToTimeout: a new Python _Timeout for a timeout, an integer
// (milliseconds) or a float (seconds), 0 infinite; None after a report.
[[nodiscard]] nanobind::object _PyTimespanToTimeout(nanobind::handle timeSpan_);

// What a join makes of the limit an application gives it (an integer in ms, a float in s).
enum class _EJoinLimit {
    eAsGiven,     // a time span like any other
    eNoLimit,     // beyond the longest timeout, +inf among them: no limit, as 0 is
    eNotANumber,  // NaN: no wait can take it, so the join refuses it as a negative span
};
[[nodiscard]] _EJoinLimit _JoinLimitOf(nanobind::handle timeSpan_);
// A join's limit as _PyTimespanToTimeout makes it, with the cases of _JoinLimitOf: the
// infinite timeout for no limit; None after the report of a refusal, which names what
// joined_ gives (the tasks or the process waited for; asked only for the report).
[[nodiscard]] nanobind::object _PyJoinLimitToTimeout(nanobind::handle timeSpan_, const std::function<std::string()>& joined_);

// The set-up of the module gdeadline, in its load order.
void _BindTimeoutNames(nanobind::module_& m_);
void _BindTimeoutResolution(nanobind::module_& m_);
void _BindTimeout(nanobind::module_& m_);

}  // namespace velmor
