#pragma once
// The process-wide lifecycle failure: the set-up failure value, the one published
// record (a set-up or a runtime failure), the last snapshot of the lifecycle state, the
// installed phase history, the recording of set-up failures and the result report.
// Any thread may call anything; the snapshot's failure view is kept as its Python
// object, so _SetCurrentLcPhase, _GetCurrentLcFRC and _GetLcFailure need an attached
// thread. The process state sits behind one leaf lock, held only to copy in or out: it
// comes after the lifecycle state's lock (snapshots arrive under that one), no record's
// lock is taken under it, and every report is made after it.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmor {

// The text form of an argument that is neither none nor a text.
struct _LcForeignText {
    std::string textForm;
};

// A failure message as a caller gives it: none, a text, or another object's text form.
using _LcFailureMsg = std::variant<std::monostate, std::string, _LcForeignText>;
// The same for recording, where a text id stands for its text.
using _LcSetupFailureMsg = std::variant<std::monostate, std::string, _LcForeignText, _EFwPhraseID>;

// A set-up failure's code and message as validation leaves them, with the failed
// internal checks still to report: callers that must finish their state changes first
// (a report raises in the system-exit mode) report after them.
struct _LcValidatedFailure {
    long long code;
    std::string msg;
    std::vector<_EFwErrorCode> reports;
};

// A bad code becomes FE_LCSF_999's signed value; none as message "-", a blank one "-"
// (VFE_00329), a foreign one its text form (VFE_00328).
[[nodiscard]] _LcValidatedFailure _ValidateLcSetupFailure(const _LogCode& errCode_, const _LcFailureMsg& errMsg_);
void _ReportLcValidation(const _LcValidatedFailure& v_);

// A set-up failure: a negative code other than the anonymous one and a message that
// is never blank. Valid from construction until cleared. Its own leaf lock guards it.
class _LcSetupFailure {
public:
    explicit _LcSetupFailure(const _LogCode& errCode_, const _LcFailureMsg& errMsg_ = {});

    // Validates and stores, then reports what validation refused.
    void _Update(const _LogCode& errCode_, const _LcFailureMsg& errMsg_ = {}) VELMOR_EXCLUDES(mtx_);
    void _ClearLcFailure() VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool isValid() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<long long> errorCode() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<std::string> errorMessage() const VELMOR_EXCLUDES(mtx_);
    // Class name and code, then the message; nothing once cleared.
    [[nodiscard]] std::optional<std::string> ToString() const VELMOR_EXCLUDES(mtx_);

    void _Store(const _LcValidatedFailure& v_) VELMOR_EXCLUDES(mtx_);

private:
    mutable std::mutex mtx_;  // guards the two fields; never held while reporting
    std::optional<std::string> m_ VELMOR_GUARDED_BY(mtx_);
    std::optional<long long> c_ VELMOR_GUARDED_BY(mtx_);
};

// What the API's failure object is made of: the text form, the message and the code.
// Message and code are Python objects, since a runtime failure takes them from the view.
struct _LcFailureFacts {
    std::string lcf;
    nanobind::object msg;
    nanobind::object ec;
};

// One published record, or a refused one (invalid, published nowhere). Its kind never
// changes; clearing makes it invalid for good.
class _LcFailure {
public:
    // What a record is built from: a set-up failure, a count of the lifecycle state's
    // failure records, or the text form of anything else (refused).
    using _Arg = std::variant<std::shared_ptr<_LcSetupFailure>, long long, _LcForeignText>;

    // Builds a record and publishes it; a refused one is reported (VFE_00332 to
    // VFE_00335) and comes back invalid. bIgnoreHist_: no history needs to be installed.
    [[nodiscard]] static std::shared_ptr<_LcFailure> _Create(const _Arg& lcFailure_, bool bIgnoreHist_ = false);

    [[nodiscard]] bool isValid() const VELMOR_EXCLUDES(l_);
    // A set-up failure's own text form, a runtime record's lifecycle-state text ("None"
    // while there is none); empty for an invalid record.
    [[nodiscard]] std::string ToString() const VELMOR_EXCLUDES(l_);

    // ---- The process-wide queries: none takes a record's lock but to read its kind.
    [[nodiscard]] static bool IsLcErrorFree();
    [[nodiscard]] static bool IsLcNotErrorFree();
    [[nodiscard]] static bool IsConfigPhasePassed();
    [[nodiscard]] static bool IsSetupPhasePassed();
    // The API's failure object's parts, or nothing while no record is published.
    [[nodiscard]] static std::optional<_LcFailureFacts> _GetLcFailure();
    // The last snapshot's failure view (None when it had none) and state text.
    [[nodiscard]] static nanobind::object _GetCurrentLcFRC();
    [[nodiscard]] static std::optional<std::string> _GetCurrentLcPhase();
    [[nodiscard]] static std::shared_ptr<_LcXPhaseHistory> _GetLcXPhaseHistory();
    // The empty text without a record, else the published record's text form.
    [[nodiscard]] static std::string AsStr();

    // ---- The process-wide operations.
    // A snapshot of the lifecycle state: stored, then the runtime record is created,
    // updated or dropped after it (a view of None leaves the record alone).
    static void _SetCurrentLcPhase(std::optional<std::string> curLcPhase_, nanobind::handle lcFRC_,
                                   long long numFRC_ = 0);
    // Installs a history; null is ignored, so an installed one is never removed.
    static void _SetLcXPhaseHistory(std::shared_ptr<_LcXPhaseHistory> eExecStateHistory_);
    // Clears and drops the published record; nothing else is reset.
    static void _ClearInstance();
    // An inject command sets the silent mode of the result report; others do nothing.
    static void _DepInjection(_EDepInjCmd dinjCmd_, bool bSM_);
    [[nodiscard]] static bool _isSilentMode() noexcept;
    // Records the first set-up failure; later ones are dropped silently unless forced.
    static void CheckSetLcSetupFailure(const _LogCode& errCode_, const _LcSetupFailureMsg& errMsg_ = {},
                                       bool bForce_ = false);
    // Prints the framed result once per run of the framework (again when forced).
    static void _PrintLcResult(bool bForcePrint_ = false);
    // A new start of the framework begins a run whose result is printed afresh.
    static void _BeginRunResult() noexcept;
    // The run has no result to print: its start was undone.
    static void _SkipRunResult() noexcept;

    _LcFailure() = default;  // an invalid record; use _Create

private:
    // How a construction treats a record that is published meanwhile.
    enum class _ERace { eReport, eQuiet };
    [[nodiscard]] static std::shared_ptr<_LcFailure> _Construct(const _Arg& lcFailure_, bool bIgnoreHist_,
                                                                _ERace race_);
    [[nodiscard]] bool _isLcSetupFailure() const VELMOR_EXCLUDES(l_);
    // Valid and counting at least one failure record.
    [[nodiscard]] bool _IsRuntimeRecord() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::shared_ptr<_LcSetupFailure> _setupFailure() const VELMOR_EXCLUDES(l_);
    void _SetCount(long long numFRC_) VELMOR_EXCLUDES(l_);
    void _ClearLcFailure() VELMOR_EXCLUDES(l_);
    static void _ForcedUpdate(const std::shared_ptr<_LcFailure>& rec_, const _LogCode& errCode_,
                              const _LcFailureMsg& errMsg_);

    mutable std::mutex l_;  // a record's own lock: a leaf, never taken under the process lock
    bool bValid_ VELMOR_GUARDED_BY(l_) = false;
    std::shared_ptr<_LcSetupFailure> sf_ VELMOR_GUARDED_BY(l_);
    std::optional<long long> nrf_ VELMOR_GUARDED_BY(l_) = 0;
};

}  // namespace velmor
