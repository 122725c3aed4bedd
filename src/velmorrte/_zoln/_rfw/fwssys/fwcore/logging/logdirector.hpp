#pragma once
// _LogDirector: the one log manager of a running framework. Every log request of
// logapi reaches _AddLog on the caller's thread: non-error requests are filtered,
// counted and printed without a lock; error and fatal requests take one level of the
// data's API lock, build an entry bound to the calling task, are judged against the
// task's current error and go on to the error-report stage. Any thread may log. The
// data is one atomic pointer: each request works on the copy it loaded, so a clean-up
// on another thread frees nothing under it. Lock order: the data's API lock, then a
// task's error-holder mutex, then an entry's lock; the output's own lock innermost.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/fwfaultrp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _ErrorJournal;
class _LogItem;

// The start-up configuration as the log manager reads it.
struct _LogDirectorStartup {
    bool bValid = false;
    _LogStartupLevels levels;
};

// What one request produced, for C++ callers: the entry of a create-log-only request,
// and what the caller is to raise.
struct _LogOutcome {
    std::shared_ptr<_LogItem> entry = nullptr;
    _LogValue xcp = {};
};

class _LogDirector final : public _FwFaultRp, public _AbsLogDirector {
public:
    _LogDirector() noexcept = default;

    // The published log manager; without one, a new one built from the arguments,
    // published when it came out valid. Null when none exists and the new one failed.
    [[nodiscard]] static std::shared_ptr<_LogDirector> _GetInstance(std::shared_ptr<_ILcDelegate> lcpxy_,
                                                                    const std::optional<_LogDirectorStartup>& startupCfg_);
    // Builds one without looking at the slot first (the constructor's own check runs).
    [[nodiscard]] static std::shared_ptr<_LogDirector> _Create(std::shared_ptr<_ILcDelegate> lcpxy_,
                                                               const std::optional<_LogDirectorStartup>& startupCfg_);
    // Cleans the published log manager up, whatever the command.
    static void _ClsDepInjection(_EDepInjCmd dinjCmd_);

    [[nodiscard]] bool isValid() const noexcept { return d_.load() != nullptr; }
    [[nodiscard]] bool _isReleaseModeEnabled() const override;
    [[nodiscard]] std::optional<_ELogLevel> _logLevel() const;
    [[nodiscard]] std::optional<_ELogLevel> _userLogLevel() const;
    [[nodiscard]] std::shared_ptr<_LogDirectorData> _data() const noexcept { return d_.load(); }

    [[nodiscard]] std::optional<std::string> ToString() override { return _ToString(); }
    void CleanUp() override { _FwFaultRp::CleanUp(); }

    // ---- Intake.
    // The face's override when a Python subclass gives one, else _AddLogOf.
    _LogValue _AddLog(_ELogType logType_, const _AddLogRequest& request_) override;
    // The same for a log type a caller of the host gave, none when it was no member:
    // that is reported (VFE_00443) where the intake checks the type.
    _LogValue _AddLogOf(std::optional<_ELogType> logType_, const _AddLogRequest& request_);
    // The same request with its entry as C++ sees it.
    [[nodiscard]] _LogOutcome _AddLogOutcome(std::optional<_ELogType> logType_, const _AddLogRequest& request_);

    // ---- Current error of the calling application task.
    _LogValue _GetCurrentXTaskError() override;
    _LogValue _GetCurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_) override;
    [[nodiscard]] std::shared_ptr<_ErrorJournal> _CurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_);
    [[nodiscard]] bool _ClearCurrentXTaskError() override;

    // ---- Summary and history.
    void _PrintSummary(bool bLcCall_ = false) override;
    // The summary text and whether it is red; none when nothing is printed.
    [[nodiscard]] std::optional<std::pair<std::string, bool>> _SummaryText(bool bLcCall_);
    void _ClearLogHistory();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override;

private:
    void Construct(const std::shared_ptr<_LogDirector>& self_, std::shared_ptr<_ILcDelegate> lcpxy_,
                   const std::optional<_LogDirectorStartup>& startupCfg_);
    // Releases the data, the delegate and the slot; nothing when already released.
    void DoCleanUp(bool bSkipVLogCleanup_ = false);
    [[nodiscard]] std::shared_ptr<_LogItem> CreateCompactEntry(_LogDirectorData& d_, _ELogType logTGrpID_,
                                                               _ELogType logT_, const _LogValue& shMsg_);
    [[nodiscard]] std::shared_ptr<_LogItem> ProcessErrorEntry(_LogDirectorData& d_, _ErrorReportHold& hold_,
                                                              _ELogType logTGrp_, _ELogType logT_,
                                                              const _AddLogRequest& request_,
                                                              _ELogApiOperationOption option_);
    [[nodiscard]] std::shared_ptr<_LogItem> CreateEntry(_LogDirectorData& d_, const _ErrorEntryArgs& args_);
    [[nodiscard]] _LogOutcome ReportError(_LogDirectorData& d_, std::unique_ptr<_ErrorReportHold> hold_,
                                          const std::shared_ptr<_ErrorJournal>& entry_, _ELogType logType_,
                                          const _AddLogRequest& request_, _ELogApiOperationOption option_);

    std::atomic<std::shared_ptr<_LogDirectorData>> d_;
};

// Calls the override of _AddLog that a Python subclass of the log manager's face gives:
// none, calling nothing, when there is none; else its answer. An error the override
// raises is reported as unraisable and answers nothing.
[[nodiscard]] std::optional<_LogValue> _RunAddLogOverride(const _PyFace& face_, _ELogType logType_,
                                                          const _AddLogRequest& request_);

// The start-up configuration of a framework start as the log manager reads it.
class _FwStartupSetup;
[[nodiscard]] _LogDirectorStartup _LogDirectorStartupOf(const _FwStartupSetup& setup_);

}  // namespace velmor
