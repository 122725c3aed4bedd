#pragma once
// _FwFaultRp: the error-report base of the log manager: it builds error and fatal
// entries and runs the error-report stage, which makes an entry its task's current
// error, lets the framework main task listen to fatal errors of other tasks, and then
// gives back what the caller held for the report. Runs on the reporting thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"

#include <memory>
#include <optional>

namespace velmor {

class _ErrorJournal;
class _LogDirectorData;
class _ProxyInfo;

// What an error report holds from the moment it takes an API-lock level until the
// report stage ends: that level and the call's proxy info. Whoever holds the hold owns
// both; its release (at the latest when it goes) gives the level back and cleans the
// proxy info up, each once, so no exception path can keep either.
class _ErrorReportHold {
public:
    _ErrorReportHold(std::shared_ptr<_LogDirectorData> data_, std::shared_ptr<_ProxyInfo> proxyInfo_) noexcept
        : d_(std::move(data_)), pi_(std::move(proxyInfo_)) {}
    ~_ErrorReportHold() { Release(); }
    _ErrorReportHold(const _ErrorReportHold&) = delete;
    _ErrorReportHold& operator=(const _ErrorReportHold&) = delete;

    // Takes one level of the API lock (blocking, detached) for the report.
    void TakeLevel();
    // Takes over the level the caller already holds instead. Giving back a level the
    // calling thread does not hold changes nothing, so a caller without one loses none.
    void AdoptLevel() noexcept { bLevel_ = d_ != nullptr; }
    [[nodiscard]] bool holdsLevel() const noexcept { return bLevel_; }
    [[nodiscard]] const std::shared_ptr<_ProxyInfo>& proxyInfo() const noexcept { return pi_; }
    // Cleans the proxy info up, then gives the level back; each only once.
    void Release() noexcept;

private:
    std::shared_ptr<_LogDirectorData> d_;
    std::shared_ptr<_ProxyInfo> pi_;
    bool bLevel_ = false;
};

// The arguments of an error or fatal entry beside its type.
struct _ErrorEntryArgs {
    _LogValue taskName = {};
    std::optional<long long> taskID = std::nullopt;
    _ELogType logTypeGroup = _ELogType::ERR;
    _ELogType logType = _ELogType::ERR;
    _LogValue shortMsg = {};
    _LogValue longMsg = {};
    _LogValue errCode = {};
    _LogValue sysOpXcp = {};
    _LogValue xcpTraceback = {};
    _LogValue xrn = {};
};

class _FwFaultRp : public _LcDelegateClient {
public:
    _FwFaultRp() noexcept = default;

    // Keeps the data the report stage works on; false for a data object that is gone.
    [[nodiscard]] bool _RPSetUp(const std::shared_ptr<_LogDirectorData>& data_);
    // An error entry for the error group, a fatal entry carrying its log exception for
    // the fatal group; null when none could be built. The log exception is made only on
    // a thread that can run Python.
    // logXcp_, when given, receives the log exception: the entry refers to it without
    // owning it, so the caller keeps it alive.
    [[nodiscard]] static std::shared_ptr<_ErrorJournal> _CreateErrorJournal(const _ErrorEntryArgs& args_,
                                                                            _LogValue* logXcp_ = nullptr);
    // The report stage: the task's error holder is notified of the entry; a fatal entry
    // is offered to the framework main task when that is another task with the
    // foreign-error listener right; a recorded subsequent log exception is printed. Then
    // the hold is released and the pending task id and subsequent exception cleared.
    // Answers the fatal entry's log exception, else none.
    [[nodiscard]] _LogValue _RPProcessErrorJournal(const std::shared_ptr<_ErrorJournal>& entry_, _ErrorReportHold& hold_,
                                                   bool bApiLogType_, bool bUnhandledVmoBaseXcp_,
                                                   _ELogApiOperationOption logApiOpOption_);
    void _CleanUp() override;

    // The data the report stage works on; null before the set-up and after the clean-up.
    [[nodiscard]] std::shared_ptr<_LogDirectorData> _rpData() const noexcept { return d_.load(); }

private:
    std::atomic<std::shared_ptr<_LogDirectorData>> d_;
};

}  // namespace velmor
