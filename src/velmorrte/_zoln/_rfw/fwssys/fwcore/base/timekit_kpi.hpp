#pragma once
// _KpiLogBook: named time points of a run (ids are members of framework enumerations,
// _FwEnum, told apart by identity) with their microsecond ticks, the span between two of
// them and a text of the steps from each point to the next. One log book per process
// serves the start-up. Any thread may call: an own lock guards the record and is never
// held while Python code runs. Holds Python objects: attached threads only.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/support/annotations.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace velmor {

class _KpiLogBook : public _AbsSlotsObject {
public:
    // Records eStartKPI_ at the ticks (now when none). An id that is no _FwEnum member
    // is reported (VFE_00052) and leaves the log book invalid.
    explicit _KpiLogBook(nanobind::handle eStartKPI_, std::optional<std::int64_t> usTimeTicksStart_ = std::nullopt);
    explicit _KpiLogBook(_Unset) noexcept {}

    [[nodiscard]] bool isValid() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] nanobind::object startKPI() const VELMOR_EXCLUDES(mtx_);  // None while invalid
    [[nodiscard]] bool IsAddedKPI(nanobind::handle eKPI_) const VELMOR_EXCLUDES(mtx_);
    // The ticks of a recorded id; nothing for an id not recorded or an invalid log book.
    [[nodiscard]] std::optional<std::int64_t> _RecordedTicks(nanobind::handle eKPI_) const VELMOR_EXCLUDES(mtx_);

    // Records eKPI_ at the ticks (now when none) and answers them; an id recorded before
    // keeps its ticks, which are answered, unless bForceOverwrite_. Nothing for an
    // invalid log book, and after reporting an id that is no _FwEnum member (VFE_00052).
    std::optional<std::int64_t> AddKPI(nanobind::handle eKPI_, std::optional<std::int64_t> usTimeTicksKPI_ = std::nullopt,
                                       bool bForceOverwrite_ = false) VELMOR_EXCLUDES(mtx_);
    // The span between two recorded ids, never negative; rhsKPI_ null or None: the start
    // id. Null for an invalid log book and after reporting an id not recorded (VFE_00054,
    // VFE_00055).
    [[nodiscard]] std::shared_ptr<_TimeDelta> GetKpiTimeDelta(nanobind::handle lhsKPI_, nanobind::handle rhsKPI_ = {}) const
        VELMOR_EXCLUDES(mtx_);

    // The start-up log book: null before its creation, then the same one for the process.
    [[nodiscard]] static std::shared_ptr<_KpiLogBook> _GetStartupKPI();
    // Creates it started now unless a valid one exists (one cleaned up is replaced); null
    // when the new one is invalid.
    [[nodiscard]] static std::shared_ptr<_KpiLogBook> _CreateStartupKPI(nanobind::handle eStartKPI_);

    // The steps between the recorded points in the order of their ticks, one line each;
    // empty for an invalid log book or a single point.
    [[nodiscard]] std::string ToText() const VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override { return ToText(); }
    void _CleanUp() override VELMOR_EXCLUDES(mtx_);

    // Whether obj_ is a member of a framework enumeration; a failing test raises.
    [[nodiscard]] static bool _IsKpiID(nanobind::handle obj_);

private:
    using _Record = std::vector<std::pair<nanobind::object, std::int64_t>>;  // in the order of first recording

    mutable std::mutex mtx_;  // guards the members below; Python never runs while it is held
    bool valid_ VELMOR_GUARDED_BY(mtx_) = false;
    _Record lb_ VELMOR_GUARDED_BY(mtx_);
    nanobind::object sid_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
