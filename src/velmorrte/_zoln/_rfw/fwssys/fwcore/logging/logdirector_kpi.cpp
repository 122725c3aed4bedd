/*
 * Records time points in the start-up KPI log book and turns the span between two of them into
 * text. The public functions attach to the interpreter first, because the book is keyed by Python
 * enum members that KpiMember() looks up. _RunTimeText() picks the starting point and leaves the
 * text to _KpiSpanText(), which needs both points recorded beforehand.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector_kpi.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/enum_table.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// The caller must already be attached. The name is copied into a std::string because attr() needs
// a terminated string, which a string_view does not promise.
nb::object KpiMember(_ELcKpiID kpi_) {
    const std::string_view name = _EnumName(kpi_);
    return nb::module_::import_(modpath::lcxphase).attr("_ELcKpiID").attr(std::string(name).c_str());
}

}  // namespace

bool _HasStartupKpiBook() {
    _AttachScope attached;
    return attached.canRun() && _KpiLogBook::_GetStartupKPI() != nullptr;
}

void _RecordKpi(_ELcKpiID kpi_) {
    _AttachScope attached;
    if (!attached.canRun())
        return;
    if (const auto book = _KpiLogBook::_GetStartupKPI()) {
        const nb::object member = KpiMember(kpi_);
        if (!book->IsAddedKPI(member))
            (void)book->AddKPI(member);
    }
}

std::optional<std::string> _KpiSpanText(_ELcKpiID later_, _ELcKpiID earlier_) {
    _AttachScope attached;
    if (!attached.canRun())
        return std::nullopt;
    const auto book = _KpiLogBook::_GetStartupKPI();
    if (!book)
        return std::nullopt;
    const nb::object lhs = KpiMember(later_);
    const nb::object rhs = KpiMember(earlier_);
    if (!book->IsAddedKPI(lhs) || !book->IsAddedKPI(rhs))
        return std::nullopt;
    const std::shared_ptr<_TimeDelta> delta = book->GetKpiTimeDelta(lhs, rhs);
    if (!delta)
        return std::nullopt;
    const auto parts = delta->timeParts();
    // The text is taken out before delta is cleaned up, since the parts come from it.
    std::optional<std::string> text = parts ? parts->ToText() : std::nullopt;
    delta->CleanUp();
    return text;
}

std::optional<std::string> _RunTimeText() {
    _ELcKpiID from = _ELcKpiID::eTextDBFirstFetch;
    {
        // The block ends this attachment before _KpiSpanText() makes its own.
        _AttachScope attached;
        if (!attached.canRun())
            return std::nullopt;
        if (const auto book = _KpiLogBook::_GetStartupKPI()) {
            const std::optional<std::int64_t> fetched = book->_RecordedTicks(KpiMember(_ELcKpiID::eTextDBFirstFetch));
            const std::optional<std::int64_t> started = book->_RecordedTicks(KpiMember(_ELcKpiID::eFwStartRequest));
            // With the fetch at tick 100 and the start request at 500, the span starts at the
            // request; with the request at 50, or either one missing, it starts at the fetch.
            if (fetched && started && *started > *fetched)
                from = _ELcKpiID::eFwStartRequest;
        }
    }
    return _KpiSpanText(_ELcKpiID::eLogApiDestroy, from);
}

}  // namespace velmor
