/*
 * Builds plain log lines and puts them out on the calling thread. Wrappers such as _LogInfo pick a
 * log type and call _VPrint, which filters by release mode and level, checks the code, builds
 * header and text, counts the line on the installed state and hands it to the broker. Framework
 * errors pass through ErrorReport first, which in release mode turns them into an internal-check
 * report. A fatal line is also offered as the first fatal error, and a framework one can end in a
 * raised _VSystemExit. Values swapped out under a lock are cleaned up or destroyed after its
 * release.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {
namespace {

// The installed state; the mutex guards only the pointer.
std::mutex installMtx;
// Hands out a reference to the shared pointer itself, so the caller must hold installMtx for as
// long as it uses the reference, not just for the call.
std::shared_ptr<_VLoggingImpl>& Installed() VELMOR_REQUIRES(installMtx) {
    static auto* installed = new std::shared_ptr<_VLoggingImpl>();  // read by lines logged while statics die
    return *installed;
}

std::mutex runStateMtx;
std::shared_ptr<_HCSLZ>& RunState() VELMOR_REQUIRES(runStateMtx) {
    static auto* rs = new std::shared_ptr<_HCSLZ>();  // injected once, kept to the end of the process
    return *rs;
}

// A mutex that another thread holds at the moment of a fork stays locked in the child, where that
// thread does not exist. The bool is only there to run both registrations during static
// initialisation, after the two mutexes above it.
[[maybe_unused]] const bool vlogLocksForkReset = (_ResetInForkedChild(installMtx), _ResetInForkedChild(runStateMtx), true);

// Null means not fetched yet. As the text never changes or dies once stored, views of it can be
// handed out without a lock.
std::atomic<const std::string*> vlogPfx{nullptr};  // written once, never freed

// A text of the database filled with args_; a missing text fills as empty.
template <class... Args>
std::string FillText(_EFwPhraseID id_, const Args&... args_) {
    // Declared ahead of the view and kept until the formatting is done, because the view may point
    // into it.
    std::optional<std::string> fetched;
    const std::optional<std::string_view> text = _LogTextView(id_, fetched);
    return _FormatText(text.value_or(std::string_view()), args_...);
}

std::map<int, long long> FreshCounter() {
    std::map<int, long long> counter;
    // Keys are absolute values, so a type and the type with the negated value share one count.
    for (const _EnumEntry& entry : _EnumTable<_ELogType>::entries)
        counter[AbsValue(static_cast<_ELogType>(entry.value))] = 0;
    return counter;
}

}  // namespace

// ---- _VFatalError.

_VFatalError::_VFatalError(_LogValue uniqueID_, std::string errMsg_, _LogValue errCode_)
    : u_(std::move(uniqueID_)), m_(std::move(errMsg_)), c_(std::move(errCode_)) {}

_LogValue _VFatalError::uniqueID() const {
    std::lock_guard lock(mtx_);
    return u_;
}

std::optional<std::string> _VFatalError::errorMessage() const {
    std::lock_guard lock(mtx_);
    return m_;
}

_LogValue _VFatalError::errorCode() const {
    std::lock_guard lock(mtx_);
    return c_;
}

std::optional<std::string> _VFatalError::ToString() const {
    _LogValue uid;
    _LogValue code;
    std::optional<std::string> line;
    {
        // One lock for all three copies keeps a concurrent CleanUp from mixing old and cleared
        // fields in the text. The lookup and formatting below run without the lock.
        std::lock_guard lock(mtx_);
        uid = u_;
        code = c_;
        line = m_;
    }
    if (uid.isNone())
        return std::nullopt;
    std::string text = FillText(_EFwPhraseID::eMisc_Shared_FmtStr_003, "_VFatalError", uid);
    if (!code.isNone())
        text += FillText(_EFwPhraseID::eMisc_Shared_FmtStr_010, code);
    text += FillText(_EFwPhraseID::eMisc_Shared_FmtStr_016, line ? _LogValue(*line) : _LogValue());
    return text;
}

// The locals are declared before the lock, so they are destroyed after it: the old id and code die
// with the mutex already free. Afterwards ToString answers nothing, since the id is none.
void _VFatalError::CleanUp() {
    _LogValue uid;
    _LogValue code;
    std::lock_guard lock(mtx_);
    std::swap(uid, u_);
    std::swap(code, c_);
    m_.reset();
}

// ---- _VLoggingImpl.

std::atomic<bool> _VLoggingImpl::bFWLLSM_{false};

_VLoggingImpl::_VLoggingImpl() : c_(FreshCounter()) {}

std::shared_ptr<_VFatalError> _VLoggingImpl::firstFatalError() const {
    std::lock_guard lock(mtx_);
    return f_;
}

bool _VLoggingImpl::_isVSystemExistEnabled() const {
    {
        std::lock_guard lock(mtx_);
        if (bV_)
            return *bV_;
    }
    // Reached only when the state has no switch of its own; the configuration is read after the
    // state's lock is released.
    return _LogConfig::_Current().bVSEM;
}

// A copy, so the caller can walk it without the lock. After _ClearLogHistory it is an empty map,
// after CleanUp it is nothing.
std::optional<std::map<int, long long>> _VLoggingImpl::_counter() const {
    std::lock_guard lock(mtx_);
    return c_;
}

std::optional<long long> _VLoggingImpl::_total() const {
    std::lock_guard lock(mtx_);
    return c_ ? std::optional(n_) : std::nullopt;
}

void _VLoggingImpl::_UpdateCounter(_ELogType logTypeGrpID_) {
    std::lock_guard lock(mtx_);
    if (!c_)
        return;
    ++n_;
    // The index operator adds a missing key with 0 first. That matters after _ClearLogHistory,
    // which empties the map: the next line of a group then counts as 1.
    ++(*c_)[AbsValue(logTypeGrpID_)];
}

void _VLoggingImpl::_SetFirstFatalError(_LogValue uniqueID_, std::string errMsg_, _LogValue errCode_) {
    auto made = std::make_shared<_VFatalError>(std::move(uniqueID_), std::move(errMsg_), std::move(errCode_));
    std::lock_guard lock(mtx_);
    // The record is made before the lock is taken, and the first one wins: with f_ set, the new
    // record stays in made.
    if (!f_)
        std::swap(f_, made);
}  // a record not taken dies after the lock

void _VLoggingImpl::_SetVSystemExitStatus(std::optional<bool> bVSysExitEnabled_) {
    {
        std::lock_guard lock(mtx_);
        bV_ = bVSysExitEnabled_;
    }
    // Only the exit switch carries a value here; the other settings are passed as empty. The call
    // comes after the state's lock is released.
    _LogConfig::_DepInjection(_EDepInjCmd::eDontCare, std::nullopt, std::nullopt, std::nullopt, bVSysExitEnabled_);
}

std::optional<long long> _VLoggingImpl::_ClearLogHistory() {
    std::shared_ptr<_VFatalError> first;
    std::optional<long long> total;
    {
        std::lock_guard lock(mtx_);
        if (!c_)
            return std::nullopt;
        total = n_;
        std::swap(first, f_);
        // Emptied, not reset: a map that exists marks a live state, so counting goes on, whereas
        // CleanUp resets it and thereby ends counting.
        c_->clear();
        n_ = 0;
    }
    // The record has its own lock, so it is cleaned up outside the state's. Whoever still holds it
    // from firstFatalError sees it emptied.
    if (first)
        first->CleanUp();
    return total;
}

void _VLoggingImpl::CleanUp() {
    std::shared_ptr<_VFatalError> first;
    {
        std::lock_guard lock(mtx_);
        // The missing counter map is the mark of a cleaned-up state, which makes a second call
        // return without effect.
        if (!c_)
            return;
        c_.reset();
        std::swap(first, f_);
        n_ = 0;
        bV_.reset();
    }
    if (first)
        first->CleanUp();
}

// With bCreate_ false the answer can be null. With the default it never is, which is why callers
// in this file use the result unchecked.
std::shared_ptr<_VLoggingImpl> _VLoggingImpl::_GetInstance(bool bCreate_) {
    std::lock_guard lock(installMtx);
    // Made and installed under the one lock: lines that come first from several
    // threads at once all count on the same state.
    if (!Installed() && bCreate_)
        Installed() = std::make_shared<_VLoggingImpl>();
    return Installed();
}

// A null state_ leaves nothing installed, and the next _GetInstance with bCreate_ makes a fresh
// state.
void _VLoggingImpl::_Install(std::shared_ptr<_VLoggingImpl> state_) {
    std::lock_guard lock(installMtx);
    std::swap(Installed(), state_);
}  // the replaced state dies after the lock

bool _VLoggingImpl::_IsReleaseModeEnabled() noexcept {
    return _LogConfig::_Current().bRM;
}

bool _VLoggingImpl::_IsLogLevelEnabled(_ELogType logType_) noexcept {
    if (IsUrgentWarning(logType_))
        return true;
    // One snapshot of the configuration supplies the level. A type passes when the lookup finds a
    // group for it at that level.
    const _LogConfig::_Values config = _LogConfig::_Current();
    const _ELogLevel level = IsFwApiLogType(logType_) ? config.eULL : config.eLL;
    return _LogUtil::GetEnabledLogTypeGroup(logType_, level).has_value();
}

void _VLoggingImpl::_HMDivCG(std::shared_ptr<_HCSLZ> rs_) {
    std::lock_guard lock(runStateMtx);
    std::swap(RunState(), rs_);
}

std::shared_ptr<_HCSLZ> _VLoggingImpl::_HMDivCE() {
    std::lock_guard lock(runStateMtx);
    return RunState();
}

void _VLoggingImpl::_DepInjection(_EDepInjCmd dinjCmd_, bool bSM_) {
    std::shared_ptr<_VLoggingImpl> dropped;
    {
        std::lock_guard lock(installMtx);
        // Taken out first and cleaned up after the lock. A thread that fetched this state earlier
        // keeps a valid object, but its later counts are ignored; new callers get a fresh state.
        std::swap(dropped, Installed());
    }
    if (dropped)
        dropped->CleanUp();
    if (dinjCmd_ == _EDepInjCmd::eInject)
        bFWLLSM_.store(bSM_, std::memory_order_release);
}

std::optional<std::string_view> _VLoggingImpl::_VLogPfx() noexcept {
    const std::string* pfx = vlogPfx.load(std::memory_order_acquire);
    return pfx != nullptr ? std::optional<std::string_view>(*pfx) : std::nullopt;
}

std::optional<std::string_view> _VLoggingImpl::_LoadVLogPfx() {
    if (std::optional<std::string_view> known = _VLogPfx())
        return known;
    std::optional<std::string> text = _LogText(_EFwPhraseID::eMisc_VLogApi_VanillaLogPrefix);
    if (!text)
        return std::nullopt;  // asked again on the next line
    auto* made = new std::string(std::move(*text));
    const std::string* expected = nullptr;
    // On failure, expected receives the pointer already stored, which is not null. So the losing
    // thread frees its own copy and returns the winner's text, and every view refers to the same
    // string.
    if (!vlogPfx.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete made;  // another thread stored the same text first
        return *expected;
    }
    return *made;
}

// ---- _VSystemExit.

void _VSystemExit::_SetIDs(_LogValue uniqueID_, _LogValue errCode_) {
    std::lock_guard lock(mtx_);
    std::swap(u_, uniqueID_);
    std::swap(c_, errCode_);
}

_LogValue _VSystemExit::_uniqueID() const {
    std::lock_guard lock(mtx_);
    return u_;
}

_LogValue _VSystemExit::_errorCode() const {
    std::lock_guard lock(mtx_);
    return c_;
}

// The unique id alone decides: with none set, the code is left as it is and the answer is false.
// Old values are destroyed after the lock, as their locals are declared before it.
bool _VSystemExit::_ClearIDs() {
    _LogValue uid;
    _LogValue code;
    std::lock_guard lock(mtx_);
    if (u_.isNone())
        return false;
    std::swap(code, c_);
    std::swap(uid, u_);
    return true;
}

}  // namespace velmor

namespace velmor::vlogapi {
namespace {

// The platform never changes: asked once, from the first thread that can ask.
std::atomic<int> windowsHost{-1};

// The cached value is -1 for unknown, 0 for no and 1 for yes. Two threads may both ask at first,
// but they store the same answer. A failed attempt stores nothing, so a later line asks again.
bool IsWindowsHost() {
    const int known = windowsHost.load(std::memory_order_acquire);
    if (known >= 0)
        return known == 1;
    // Must be read before _AttachScope, which can attach the thread and so hide whether a Python
    // caller was there.
    const bool wasAttached = PyThreadState_GetUnchecked() != nullptr;
    _AttachScope attached;
    if (!attached.canRun())
        return false;
    bool windows = false;
    try {
        windows = _SystemInfo::_IsPlatformWindows();
    } catch (nb::python_error& xcp) {
        // A thread that was not attached has no Python caller to receive the error, so it is
        // reported as unraisable and the line goes on, treated as not Windows. An attached thread
        // gets the exception.
        if (!wasAttached) {
            xcp.discard_as_unraisable("asking the host's platform for a plain log line");
            return false;
        }
        throw;
    }
    windowsHost.store(windows ? 1 : 0, std::memory_order_release);
    return windows;
}

bool ShutdownHasStopped() {
    const std::shared_ptr<_HCSLZ> rs = _VLoggingImpl::_HMDivCE();  // read once per report
    return rs && rs->_HMLZAJ();
}

std::string TextOf(const _LogValue& value_) {
    return value_.Formatted();
}

// Only none and a text of length 0 count as empty. A value whose text() is null is not empty and
// gets formatted.
bool IsEmptyMessage(const _LogValue& msg_) {
    return msg_.isNone() || (msg_.text() != nullptr && msg_.text()->empty());
}

// Trailing white space off: a traceback text ends with a line feed and a tab.
std::string_view TrimmedEnd(std::string_view text_) {
    // For "ab" followed by a line feed and a tab the last kept index is 1, so two characters
    // remain. A text of white space only gives an empty view.
    const std::size_t end = text_.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text_.substr(0, end + 1);
}

// The internal-check report of the code. A framework error report in release mode
// brings its message: the message's first line comes before the report text, so the
// line still ends with the signed code; further lines of the message (an exception
// and its traceback) follow it.
void ReportCheck(bool bFatal_, const _LogCode& errCode_, const _LogValue& msg_) {
    std::optional<std::string> fetched;
    const std::optional<std::string_view> fmt =
        _LogTextView(bFatal_ ? _EFwPhraseID::eMisc_VLogApi_AutoGeneratedFatalError
                             : _EFwPhraseID::eMisc_VLogApi_AutoGeneratedUserError,
                     fetched);
    if (!fmt)
        return;
    std::string report = _FormatText(*fmt, errCode_.logged());
    if (!IsEmptyMessage(msg_)) {
        const std::string msg = TextOf(msg_);
        // Without a line feed lf is npos, and the whole message becomes the first line. For a
        // message "open failed", line feed, "trace" and a report R, the result is "open failed R",
        // line feed, "trace".
        const std::size_t lf = msg.find(_CommonDefines::_CHAR_SIGN_LF);
        const std::string_view first = TrimmedEnd(std::string_view(msg).substr(0, lf));
        std::string text(first);
        if (!text.empty())
            text.append(_CommonDefines::_CHAR_SIGN_SPACE);
        text.append(report);
        if (lf != std::string::npos) {
            const std::string_view rest = TrimmedEnd(std::string_view(msg).substr(lf + 1));
            if (!rest.empty())
                text.append(_CommonDefines::_CHAR_SIGN_LF).append(rest);
        }
        report = std::move(text);
    }
    if (ShutdownHasStopped())
        return;
    // Forced, because release mode would drop an unforced framework line. The code is already part
    // of the text, so none is passed and _VPrint does not check or print it again.
    _VPrint(bFatal_ ? _ELogType::FTL : _ELogType::ERR, report, {}, true);
}

// The subtype survives only outside release mode: there FTL_BU prints as itself, while in release
// mode ReportCheck knows only fatal or not.
void ErrorReport(_ELogType logType_, const _LogCode& errCode_, const _LogValue& msg_) {
    if (_IsReleaseModeEnabled()) {
        ReportCheck(IsFatal(logType_), errCode_, msg_);
        return;
    }
    if (ShutdownHasStopped())
        return;
    _VPrint(logType_, msg_, errCode_);
}

// With the silent level on and bAC_ false, the line changes to its framework twin. It is then
// judged by the framework log level and, being neither forced nor an API line, is dropped in
// release mode.
_ELogType ApiOrSilentType(_ELogType apiType_, bool bAC_) {
    if (bAC_ || !_VLoggingImpl::_IsSilentFwLogLevel())
        return apiType_;
    return FwTwin(apiType_);
}

}  // namespace

// ---- Output, colour and the printer.

void _PutLR(const _LogValue& lrec_, _EColorCode color_, _ELRType logType_) {
    _LogRDBroker::_GetInstance()->_PutLR(lrec_, color_, logType_);
}

void _PutLR(const std::shared_ptr<_LogPacket>& lrec_) {
    _LogRDBroker::_GetInstance()->_PutLR(lrec_);
}

_EColorCode _GetColor(_ELogType logType_) {
    // Asked first, so on Windows no type gets a colour.
    if (IsWindowsHost())
        return _EColorCode::NONE;
    if (IsError(logType_))
        return _EColorCode::RED;
    if (IsKPI(logType_))
        return _EColorCode::BLUE;
    if (IsWarning(logType_))
        return IsUrgentWarning(logType_) ? _EColorCode::RED : _EColorCode::YELLOW;
    return _EColorCode::NONE;
}

void _VPrint(std::optional<_ELogType> logType_, const _LogValue& msg_, const _LogCode& errCode_, bool bForce_,
             bool bECSM_) {
    // Free lines leave before the filters: they are put out in release mode too, and are neither
    // counted nor given a unique id.
    if (logType_ && IsFree(*logType_)) {
        _LogFree(msg_, errCode_.truth());
        return;
    }
    const bool relMode = _IsReleaseModeEnabled();
    (void)_VLoggingImpl::_LoadVLogPfx();
    const bool apiLine = logType_ && IsFwApiLogType(*logType_);
    const bool urgent = logType_ && IsUrgentWarning(*logType_);
    // In release mode three kinds go on: API lines, forced lines and urgent warnings.
    if (relMode && !apiLine && !bForce_ && !urgent)
        return;
    // A line without a type goes out as bare text, with no level filter, header, count or unique
    // id.
    if (!logType_) {
        _PutLR(TextOf(msg_));
        return;
    }
    const _ELogType logType = *logType_;
    // bForce_ lifts the release-mode filter only; a forced line can still be dropped here by its
    // level.
    if (!_VLoggingImpl::_IsLogLevelEnabled(logType))
        return;
    const _ELogType group = _LogUtil::GetLogTypeGroup(logType);
    const std::string msg = msg_.isNone() ? std::string(_CommonDefines::_CHAR_SIGN_DASH) : TextOf(msg_);

    _LogValue code;
    if (!errCode_.isNone()) {
        code = errCode_.logged();
        const std::optional<long long> number = errCode_.number();
        // Anonymous codes vanish silently and invalid ones with a warning; in both cases the line
        // itself still prints, without a code. A code that merely fails the API or framework check
        // stays on the line and causes a warning.
        if (_LogErrorCode::_IsAnonymousErrorCode(number)) {
            code = {};
        } else if (_LogErrorCode::_IsInvalidErrorCode(number)) {
            // Enters _VPrint again, and its warning comes out before the current line. The nesting
            // ends there, because _LogWarning passes no code.
            _LogWarning(FillText(_EFwPhraseID::eMisc_Shared_Logging_001, TextOf(code)));
            code = {};
        } else if (apiLine) {
            if (!_LogErrorCode::_IsValidApiErrorCode(number) && bECSM_)
                _LogWarning(FillText(_EFwPhraseID::eMisc_Shared_Logging_002, code));
        } else if (!_LogErrorCode::_IsValidFwErrorCode(number)) {
            _LogWarning(FillText(_EFwPhraseID::eMisc_Shared_Logging_003, code));
        }
    }

    // An API line is labelled with the name of the negated group value, a framework line with the
    // compact name of the group.
    std::string typeName = apiLine ? std::string(_EnumName(static_cast<_ELogType>(-static_cast<int>(group))))
                                   : CompactName(group);
    if (!code.isNone())
        typeName = FillText(_EFwPhraseID::eMisc_Shared_FmtStr_011, typeName, code);
    const std::string timestamp = _LogUtil::GetLogTimestamp();
    std::string header;
    // Only unforced framework lines get this header, to which a type that differs from its group
    // adds its own name.
    if (!apiLine && !bForce_) {
        header = FillText(_EFwPhraseID::eVLogApi_VPrint_FmtStr_01, timestamp, typeName);
        if (logType != group)
            header += FillText(_EFwPhraseID::eMisc_Shared_FmtStr_010, _EnumName(logType));
    } else {
        header = FillText(_EFwPhraseID::eVLogApi_VPrint_FmtStr_03, timestamp, typeName);
    }
    std::string line = header.empty() ? msg : header + std::string(_CommonDefines::_CHAR_SIGN_SPACE) + msg;

    // Drawn only after the filters, so a dropped line uses up no id. API lines keep none.
    _LogValue uid;
    if (!apiLine)
        uid = _LogUniqueID::_GetNextUniqueID();
    // Release mode puts the unique id into the line, except for forced KPI lines and warnings. A
    // forced FTL report is rewritten this way, a forced KPI line keeps its plain header and
    // message.
    if (relMode && !(bForce_ && (IsKPI(logType) || IsWarning(logType))))
        line = FillText(_EFwPhraseID::eVLogApi_VPrint_FmtStr_04, _CommonDefines::_STR_EMPTY, uid, line);

    // Held in a local so that the count and the fatal record go to the same state, even if an
    // injection replaces the installed one meanwhile.
    const std::shared_ptr<_VLoggingImpl> state = _VLoggingImpl::_GetInstance();
    state->_UpdateCounter(group);
    _PutLR(line, _GetColor(logType));
    if (!IsFatal(group))
        return;
    state->_SetFirstFatalError(uid, line, code);
    // Comes last because it can throw: by now the line is counted, put out and recorded. API lines
    // never raise, even when fatal.
    if (!apiLine && state->_isVSystemExistEnabled())
        _VSystemExit::RaiseException(uid, line, code);
}

// ---- Internal-check reports and switches.

void _LogOEC(bool bFatal_, const _LogCode& errCode_) {
    ReportCheck(bFatal_, errCode_, {});
}

std::shared_ptr<_HCSLZ> _HMDivCE() {
    return _VLoggingImpl::_HMDivCE();
}

void _SetVSystemExitStatus(std::optional<bool> bVSysExitEnabled_) {
    const std::shared_ptr<_VLoggingImpl> state = _VLoggingImpl::_GetInstance();
    // An empty value never equals the current one, so it is always passed on. A value that is
    // already in force is skipped, which leaves a state that follows the configuration following
    // it.
    if (bVSysExitEnabled_ != std::optional<bool>(state->_isVSystemExistEnabled()))
        state->_SetVSystemExitStatus(bVSysExitEnabled_);
}

void _ClearLogHistory() {
    (void)_VLoggingImpl::_GetInstance()->_ClearLogHistory();
}

// ---- Lines and reports.

void _XLogTrace(const _LogValue& msg_) { _VPrint(_ELogType::XTRC, msg_, {}); }
void _XLogDebug(const _LogValue& msg_) { _VPrint(_ELogType::XDBG, msg_, {}); }
void _LogInfo(const _LogValue& msg_) { _VPrint(_ELogType::INF, msg_, {}); }
void _XLogInfo(const _LogValue& msg_, bool bAC_) { _VPrint(ApiOrSilentType(_ELogType::XINF, bAC_), msg_, {}); }
void _LogKPI(const _LogValue& msg_, bool bForce_) { _VPrint(_ELogType::KPI, msg_, {}, bForce_); }
void _LogUrgentWarning(const _LogValue& msg_, bool bForce_) { _VPrint(_ELogType::WNG_URGENT, msg_, {}, bForce_); }
void _LogWarning(const _LogValue& msg_, bool bForce_) { _VPrint(_ELogType::WNG, msg_, {}, bForce_); }
void _XLogWarning(const _LogValue& msg_, bool bAC_) { _VPrint(ApiOrSilentType(_ELogType::XWNG, bAC_), msg_, {}); }

void _XLogErrorEC(const _LogCode& errCode_, const _LogValue& msg_, bool bECSM_) {
    _VPrint(_ELogType::XERR, msg_, errCode_, false, bECSM_);
}

void _XLogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_) {
    _VPrint(_ELogType::XERR_NSY, msg_, errCode_);
}

void _XLogFatalEC(const _LogCode& errCode_, const _LogValue& msg_, bool bECSM_) {
    _VPrint(_ELogType::XFTL, msg_, errCode_, false, bECSM_);
}

void _PrintException(const _LogValue& anyXcp_, bool bForce_) {
    if (anyXcp_.isNone())
        return;
    std::string typeName;
    {
        // The scope ends before the line is printed. The object fetched inside is declared after
        // it and so is released while the thread is still attached; only the plain string leaves
        // the block.
        _AttachScope attached;
        if (!attached.canRun())
            return;
        const nb::object xcp = _PyObjectOf(anyXcp_);
        typeName = _PyFormatted(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(xcp.ptr()))).attr("__name__"));
    }
    // With no log type, _VPrint writes the text without header or count, and in release mode only
    // when bForce_ is set.
    _VPrint(std::nullopt, FillText(_EFwPhraseID::eVLogApi_PrintException_FmtStr_01, typeName, anyXcp_), {}, bForce_);
}

void _LogErrorEC(const _LogCode& errCode_, const _LogValue& msg_) { ErrorReport(_ELogType::ERR, errCode_, msg_); }
void _LogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ErrorReport(_ELogType::ERR_NSY, errCode_, msg_);
}
void _LogFatalEC(const _LogCode& errCode_, const _LogValue& msg_) { ErrorReport(_ELogType::FTL, errCode_, msg_); }
void _LogBadUseEC(const _LogCode& errCode_, const _LogValue& msg_) { ErrorReport(_ELogType::FTL_BU, errCode_, msg_); }
void _LogImplErrorEC(const _LogCode& errCode_, const _LogValue& msg_) { ErrorReport(_ELogType::FTL_IE, errCode_, msg_); }
void _LogNotImplementedEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ErrorReport(_ELogType::FTL_NIY, errCode_, msg_);
}
void _LogSysErrorEC(const _LogCode& errCode_, const _LogValue& msg_) { ErrorReport(_ELogType::FTL_SOE, errCode_, msg_); }
void _LogSysExceptionEC(const _LogCode& errCode_, const _LogValue& msg_, bool) {
    ErrorReport(_ELogType::FTL_SOX, errCode_, msg_);
}

void _LogNewline() {
    if (_IsReleaseModeEnabled())
        return;
    _PutLR(_LogValue(_CommonDefines::_STR_EMPTY));
}

void _LogFree(const _LogValue& msg_, bool bPFX_) {
    std::string line = msg_.isNone() ? std::string(_CommonDefines::_STR_EMPTY) : TextOf(msg_);
    // While the database has no prefix, the line goes out without one.
    if (bPFX_ && !_IsReleaseModeEnabled())
        line.insert(0, _VLoggingImpl::_LoadVLogPfx().value_or(_CommonDefines::_STR_EMPTY));
    _PutLR(_LogValue(std::move(line)));
}

// ---- Queries.

bool _IsReleaseModeEnabled() noexcept {
    return _VLoggingImpl::_IsReleaseModeEnabled();
}

// Makes a state when none is installed, so null means that no fatal line is recorded.
std::shared_ptr<_VFatalError> _GetFirstFatalError() {
    return _VLoggingImpl::_GetInstance()->firstFatalError();
}

bool _IsVSystemExitEnabled() {
    return _VLoggingImpl::_GetInstance()->_isVSystemExistEnabled();
}

}  // namespace velmor::vlogapi
