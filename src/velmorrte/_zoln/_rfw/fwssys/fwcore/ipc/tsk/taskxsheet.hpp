#pragma once
// _TaskXSheet: the execution card of a runnable: its unique name, run-phase frequency,
// maximum processing time, cease cycle, strict-timing flag, permission to report
// lifecycle failures and start arguments, with the processing timespans revised against
// the lifecycle monitor's run pause, which the class holds once for all cards. A card is
// used by its owner's thread (built on one thread, read afterwards by the task's own);
// it has no lock. The run pause is one atomic value: any thread. A card holds Python
// objects (its start arguments and the time spans it converts): use it, and release it,
// on an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _TaskXSheet;

// The construction's arguments, each none (or null) when not given; time spans are an
// integer (milliseconds), a float (seconds) or a _Timeout, the two flags Booleans, the
// lifecycle-monitor mark taken for its truth.
struct _TaskXSheetArgs {
    nanobind::object uniqueName = {};
    nanobind::object runPhaseFreqMS = {};
    nanobind::object runPhaseMPTMS = {};
    nanobind::object cceaseFreqMS = {};
    nanobind::object bStrictTiming = {};
    nanobind::object bFRPermission = {};
    bool bLcMonitor = false;
    nanobind::object xtPrfExt = {};  // a task configuration extension: its two timing properties are read
    // Not given; given as no card (null); or the card to copy (invalid ones included),
    // which the caller keeps alive for the construction.
    std::optional<_TaskXSheet*> cloneBy = {};
};

class _TaskXSheet : public _AbsSlotsObject {
public:
    static constexpr bool kDefaultStrictTiming = false;
    static constexpr bool kDefaultLcFailureReportPermission = true;
    static constexpr long long kDefaultCeaseCycleTimespanMS = 20;
    static constexpr long long kDefaultCyclicRunPauseTimespanMS = 200;
    static constexpr long long kProcTimespanDeviationFactor = 10;  // percent
    static constexpr long long kProcTimespanDeviationMinThreshold = 5;
    static constexpr long long kLcMonitorCyclicMaxProcTimespanMS = 20;
    static constexpr long long kDefaultLcMonitorCyclicRunPauseTimespanMS = 50;

    // An invalid card; _Construct makes it one. Failures are reported (vlogapi) and
    // leave it invalid; a report that raises leaves as nanobind::python_error.
    _TaskXSheet() noexcept = default;
    [[nodiscard]] static std::shared_ptr<_TaskXSheet> Create(const _TaskXSheetArgs& args_);
    void _Construct(const _TaskXSheetArgs& args_);

    // ---- Queries: the fields as they stand (none on an invalid card).
    [[nodiscard]] bool isValid() const noexcept { return bR_.has_value(); }
    [[nodiscard]] const std::optional<std::string>& uniqueName() const noexcept { return un_; }
    [[nodiscard]] std::optional<long long> runPhaseFreqMS() const noexcept { return rf_; }
    [[nodiscard]] std::optional<long long> runPhaseMaxProcTimeMS() const noexcept { return mp_; }
    [[nodiscard]] std::optional<long long> cyclicCeaseTimespanMS() const noexcept { return cf_; }
    [[nodiscard]] std::optional<bool> isLcFailureReportPermissionEnabled() const noexcept { return bP_; }
    [[nodiscard]] std::optional<bool> _isStrictTiming() const noexcept { return bS_; }
    [[nodiscard]] std::optional<bool> _isRevisionPending() const noexcept { return bR_; }  // __bR
    [[nodiscard]] std::optional<long long> _revisedMaxProcTimeMS() const noexcept { return rmp_; }
    [[nodiscard]] std::optional<long long> _revisedPerLcMonCycleProcTimespanMS() const noexcept { return rmp2_; }
    // The start arguments; the empty tuple and a new empty dict are stored at the first read.
    [[nodiscard]] nanobind::object args();
    [[nodiscard]] nanobind::object kwargs();
    // __rmp2 + the run-phase frequency; none on an invalid card.
    [[nodiscard]] std::optional<long long> _revisedPerLcMonCycleTotalProcTimespanMS() const noexcept;

    // ---- Setters: nothing on an invalid card; a span the conversion refuses changes nothing.
    void SetLcFailureReportPermission(nanobind::handle bEnabled_);  // a Boolean only
    void SetRunPhaseFreqMS(nanobind::handle timespanMS_);
    void SetRunPhaseMaxProcTimeMS(nanobind::handle timespanMS_);
    void SetCyclicCeaseTimespanMS(nanobind::handle timespanMS_);

    // ---- Start arguments, renaming, copy.
    // args_ becomes a tuple, kwargs_ a new dict with its items (null: empty).
    void _SetStartArgs(nanobind::handle args_, nanobind::handle kwargs_);
    // A non-empty string renames a valid card; a pending card is then checked.
    void _UpdateUniqueName(nanobind::handle uniqueName_);
    // A valid copy sharing the start-argument containers, or null.
    [[nodiscard]] std::shared_ptr<_TaskXSheet> _Clone();

    // ---- The class-level run pause of the lifecycle monitor.
    [[nodiscard]] static std::optional<long long> _GetLcMonitorCyclicRunPauseTimespanMS() noexcept;
    // The injected run pause, else the default 50.
    [[nodiscard]] static long long _GetLcMonCyclicRunPauseTimespanMS() noexcept;
    // De-injection clears it (true). Any other command stores a usable value, an integer
    // above 0, replacing one held (true); an unusable value keeps what is held (false).
    [[nodiscard]] static bool _ClsDepInjection(_EDepInjCmd dinjCmd_, nanobind::handle runPauseTimespanMS_);

    // ---- The revision.
    [[nodiscard]] static long long _GetDeviatedTimespan(long long timespan_) noexcept;
    // The processing of the whole run-phase cycles within one monitor cycle (one cycle
    // at least), deviated.
    [[nodiscard]] static long long _RevisedProcTimespan(long long maxProcTimeMS_, long long runPauseMS_) noexcept;
    void _CheckForReCalculation();
    void _RecalculateRevisedAttributes();

    // ---- Hooks of the object protocol.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    void CopyFrom(_TaskXSheet& src_);
    void SetSpan(std::optional<long long>& field_, nanobind::handle timespanMS_);

    nanobind::object a_;  // tuple; null for none
    nanobind::object k_;  // dict; null for none
    std::optional<bool> bR_;
    std::optional<std::string> un_;
    std::optional<long long> cf_;
    std::optional<long long> mp_;
    std::optional<long long> rf_;
    std::optional<bool> bS_;
    std::optional<bool> bP_;
    std::optional<long long> rmp_;
    std::optional<long long> rmp2_;

    static std::atomic<long long> lcMonRunPauseMS_;  // 0: none injected
};

}  // namespace velmor
