// The log manager's answers about the current error of the calling task, and the
// summary of a run's logging.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// The proxy info of the call, released exactly once when it goes.
class _HeldProxyInfo {
public:
    explicit _HeldProxyInfo(std::shared_ptr<_ProxyInfo> pi_) noexcept : pi_(std::move(pi_)) {}
    ~_HeldProxyInfo() {
        if (pi_)
            pi_->CleanUp();
    }
    _HeldProxyInfo(const _HeldProxyInfo&) = delete;
    _HeldProxyInfo& operator=(const _HeldProxyInfo&) = delete;
    [[nodiscard]] _ProxyInfo* get() const noexcept { return pi_.get(); }

private:
    std::shared_ptr<_ProxyInfo> pi_;
};

// The connection of the calling application task, read before the proxy info goes;
// null whenever one of the tests decides.
std::shared_ptr<_IUTaskConn> AppTaskConnOf(const std::shared_ptr<_ProxyInfo>& pi_) {
    const _HeldProxyInfo held(pi_);
    if (!pi_)
        return nullptr;
    const std::shared_ptr<_TaskInfo> ci = pi_->curTaskInfo();
    if (!ci || ci->isInLcCeaseMode() || !ci->isDrivingXTask())
        return nullptr;
    return ci->utConn();
}

std::string MarkerLines(std::string text_, const std::string& marker_) {
    std::string out;
    for (const char c : text_) {
        out.push_back(c);
        if (c == '\n')
            out.append(marker_).push_back(' ');
    }
    return out;
}

}  // namespace

_LogValue _LogDirector::_GetCurrentXTaskError() {
    if (!d_.load())
        return {};
    const std::shared_ptr<_IUTaskConn> conn = AppTaskConnOf(_PcGetCurProxyInfo());
    return conn ? conn->_currentError() : _LogValue();
}

bool _LogDirector::_ClearCurrentXTaskError() {
    if (!d_.load())
        return false;
    const std::shared_ptr<_IUTaskConn> conn = AppTaskConnOf(_PcGetCurProxyInfo());
    return conn && conn->_ClearCurrentError();
}

std::shared_ptr<_ErrorJournal> _LogDirector::_CurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_) {
    if (!d_.load() || !xuErrUniqueID_.isInteger())
        return nullptr;
    const _HeldProxyInfo held(_PcGetCurProxyInfo());
    const std::shared_ptr<_TaskInfo> ci = held.get() ? held.get()->curTaskInfo() : nullptr;
    if (!ci || ci->isInLcCeaseMode())
        return nullptr;
    const std::shared_ptr<_CoreTaskError> taskError = ci->taskError();
    std::shared_ptr<_ErrorJournal> entry = taskError ? taskError->_currentErrorEntry() : nullptr;
    if (!entry) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00445);
        return nullptr;
    }
    if (!(entry->uniqueID() == xuErrUniqueID_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00446);
        return nullptr;
    }
    return entry;
}

_LogValue _LogDirector::_GetCurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_) {
    const std::shared_ptr<_ErrorJournal> entry = _CurrentXTaskErrorEntry(xuErrUniqueID_);
    if (!entry)
        return {};
    _AttachScope attached;
    if (!attached.canRun())
        return {};
    return _LogValueOf(_PyItemOf(std::shared_ptr<_IRDLogRP>(entry)));
}

std::optional<std::pair<std::string, bool>> _LogDirector::_SummaryText(bool bLcCall_) {
    const std::shared_ptr<_LogDirectorData> d = d_.load();
    if (!d || _VLoggingImpl::_IsSilentFwLogLevel())
        return std::nullopt;
    if (const auto first = d->firstFatalLog(); first && !first->isValid())
        d->SetFirstFatalLog(nullptr);
    const std::shared_ptr<_FatalLog> first = d->firstFatalLog();
    const bool releaseMode = _isReleaseModeEnabled();
    const std::string lf(_CommonDefines::_CHAR_SIGN_LF);
    const std::string dash(_CommonDefines::_DASH_LINE_LONG);
    const auto count = [&d](_ELogType t_) { return d->Count(static_cast<int>(t_)); };
    const std::string stats = _FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_01) + std::to_string(count(_ELogType::FTL)) +
                              _FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_02) + std::to_string(count(_ELogType::ERR)) +
                              _FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_03) + std::to_string(count(_ELogType::WNG)) +
                              _FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_04) + std::to_string(count(_ELogType::INF)) +
                              std::string(_CommonDefines::_CHAR_SIGN_RIGHT_PARANTHESIS) + lf;
    const bool framed = bLcCall_ && releaseMode;
    std::string p = framed ? lf + dash + lf : std::string();
    p += stats;
    if (!releaseMode && first) {
        const std::string marker(3, _CommonDefines::_CHAR_SIGN_LARGER_THAN[0]);
        const std::string block = MarkerLines(
            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_06), first->ToString()) +
                _FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_07),
            marker);
        p += lf + marker + lf + marker + " " + block + lf + marker;
        p += lf + stats;
    }
    if (framed) {
        // Without both time points there is no run time to show: the line is left out.
        if (const std::optional<std::string> run = _RunTimeText())
            p += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_PrintSummary_FmtStr_11), *run) + lf;
        p += dash + lf;
    }
    return std::pair(std::move(p), first != nullptr);
}

void _LogDirector::_PrintSummary(bool bLcCall_) {
    const std::shared_ptr<_LogDirectorData> d = d_.load();
    if (!d)
        return;
    if (const auto summary = _SummaryText(bLcCall_))
        d->LMPrint(summary->first, summary->second ? _EColorCode::RED : _EColorCode::NONE);
}

}  // namespace velmor
