#pragma once
// The logging vocabulary of the whole system: log levels, log types, error impacts and
// logging options; the process-wide logging configuration and unique ids; the time of
// day of a log line, the level filter and the classification of error codes. The
// enumerations and utilities keep no state; the configuration and the id counter are
// atomic, so any thread may use everything here at any time.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/time_of_day.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// ---- Texts of log formatting.

// The text of an id as the text database answers it (nothing when it has none). An id
// read once from a created store is kept: a store answers such an id always alike.
[[nodiscard]] std::optional<std::string> _LogText(_EFwPhraseID fwTxtID_);
// The same without a copy: a view of the kept text, else of the database's answer,
// which is put in fetched_.
[[nodiscard]] std::optional<std::string_view> _LogTextView(_EFwPhraseID fwTxtID_, std::optional<std::string>& fetched_);
// How a label finds its text; tests pass a database of their own.
using _LogTextFetch = std::optional<std::string> (*)(_EFwPhraseID);

// ---- Log levels: a higher value is more verbose.

#define VELMOR_LOG_LEVELS(X) X(eFatal, 0) X(eError, 1) X(eWarning, 2) X(eKPI, 3) X(eInfo, 4) X(eDebug, 5) X(eTrace, 6)
VELMOR_ENUM_CLASS(_ELogLevel, int, VELMOR_LOG_LEVELS)

// The level's label: its text, or its name less the leading e when the database has none.
[[nodiscard]] std::string CompactName(_ELogLevel level_, _LogTextFetch fetch_ = &_LogText);
// Whether level_ is one of this level and the less verbose ones.
[[nodiscard]] constexpr bool IsEnclosing(_ELogLevel this_, _ELogLevel level_) { return level_ <= this_; }
// The level whose label equals code_ regardless of case (the first in definition
// order), or nothing.
[[nodiscard]] std::optional<_ELogLevel> DecodeLogLevel(std::string_view code_, _LogTextFetch fetch_ = &_LogText);

// ---- Log types: the framework's types, then as their negatives the types of the API.

#define VELMOR_LOG_TYPE_LR_(t) static_cast<int>(_ELRType::t)
#define VELMOR_LOG_TYPES(X)                                                                                          \
    X(FREE, VELMOR_LOG_TYPE_LR_(LR_FREE)) X(TRC, VELMOR_LOG_TYPE_LR_(LR_TRC)) X(DBG, VELMOR_LOG_TYPE_LR_(LR_DBG))   \
    X(INF, VELMOR_LOG_TYPE_LR_(LR_INF)) X(KPI, VELMOR_LOG_TYPE_LR_(LR_KPI)) X(WNG, VELMOR_LOG_TYPE_LR_(LR_WNG))     \
    X(WNG_URGENT, VELMOR_LOG_TYPE_LR_(LR_WNG) + 1) X(ERR, VELMOR_LOG_TYPE_LR_(LR_ERR))                            \
    X(ERR_NSY, VELMOR_LOG_TYPE_LR_(LR_ERR) + 1) X(FTL, VELMOR_LOG_TYPE_LR_(LR_FTL))                               \
    X(FTL_BU, VELMOR_LOG_TYPE_LR_(LR_FTL) + 1) X(FTL_IE, VELMOR_LOG_TYPE_LR_(LR_FTL) + 2)                         \
    X(FTL_NIY, VELMOR_LOG_TYPE_LR_(LR_FTL) + 3) X(FTL_SOE, VELMOR_LOG_TYPE_LR_(LR_FTL) + 4)                       \
    X(FTL_SOX, VELMOR_LOG_TYPE_LR_(LR_FTL) + 5) X(FTL_NERR, VELMOR_LOG_TYPE_LR_(LR_FTL) + 6)                      \
    X(XTRC, -VELMOR_LOG_TYPE_LR_(LR_TRC)) X(XDBG, -VELMOR_LOG_TYPE_LR_(LR_DBG))                                   \
    X(XINF, -VELMOR_LOG_TYPE_LR_(LR_INF)) X(XKPI, -VELMOR_LOG_TYPE_LR_(LR_KPI))                                   \
    X(XWNG, -VELMOR_LOG_TYPE_LR_(LR_WNG)) X(XWNG_URGENT, -(VELMOR_LOG_TYPE_LR_(LR_WNG) + 1))                      \
    X(XERR, -VELMOR_LOG_TYPE_LR_(LR_ERR)) X(XERR_NSY, -(VELMOR_LOG_TYPE_LR_(LR_ERR) + 1))                         \
    X(XFTL, -VELMOR_LOG_TYPE_LR_(LR_FTL)) X(XFTL_SOX, -(VELMOR_LOG_TYPE_LR_(LR_FTL) + 5))
VELMOR_ENUM_CLASS(_ELogType, int, VELMOR_LOG_TYPES)

[[nodiscard]] constexpr int AbsValue(_ELogType t_) {
    const int v = static_cast<int>(t_);
    return v < 0 ? -v : v;
}
// The framework type of the same kind: an API type's twin without the X, else the type itself.
[[nodiscard]] constexpr _ELogType FwTwin(_ELogType t_) { return static_cast<_ELogType>(AbsValue(t_)); }

[[nodiscard]] constexpr bool IsFwApiLogType(_ELogType t_) { return static_cast<int>(t_) < 0; }
[[nodiscard]] constexpr bool IsFree(_ELogType t_) { return t_ == _ELogType::FREE; }
[[nodiscard]] constexpr bool IsKPI(_ELogType t_) { return AbsValue(t_) == static_cast<int>(_ELogType::KPI); }
[[nodiscard]] constexpr bool IsWarning(_ELogType t_) {
    return static_cast<int>(_ELogType::KPI) < AbsValue(t_) && AbsValue(t_) < static_cast<int>(_ELogType::ERR);
}
[[nodiscard]] constexpr bool IsUrgentWarning(_ELogType t_) {
    return AbsValue(t_) == static_cast<int>(_ELogType::WNG_URGENT);
}
[[nodiscard]] constexpr bool IsNonError(_ELogType t_) { return AbsValue(t_) < static_cast<int>(_ELogType::ERR); }
[[nodiscard]] constexpr bool IsError(_ELogType t_) { return !IsNonError(t_); }
[[nodiscard]] constexpr bool IsFatal(_ELogType t_) { return AbsValue(t_) >= static_cast<int>(_ELogType::FTL); }

// The group of a type, by its absolute value: FTL, ERR or WNG for their kinds, else
// the framework twin (FREE, TRC, DBG, INF, KPI). Never an API type.
[[nodiscard]] constexpr _ELogType LogTypeGroup(_ELogType t_) {
    const int a = AbsValue(t_);
    if (a >= static_cast<int>(_ELogType::FTL))
        return _ELogType::FTL;
    if (a >= static_cast<int>(_ELogType::ERR))
        return _ELogType::ERR;
    if (a >= static_cast<int>(_ELogType::WNG))
        return _ELogType::WNG;
    return static_cast<_ELogType>(a);
}
// The record type of the type's group.
[[nodiscard]] constexpr _ELRType ToLRLogType(_ELogType t_) { return static_cast<_ELRType>(LogTypeGroup(t_)); }

// The type's label: the text of its framework twin (urgent warnings that of WNG), or
// the type's own name when there is no text (FREE always).
[[nodiscard]] std::string CompactName(_ELogType t_, _LogTextFetch fetch_ = &_LogText);

// ---- Error impacts: none, the reasons for none, and what an impact came from.

#define VELMOR_ERROR_IMPACTS(X)                                                                                  \
    X(eNoImpact, 0) X(eNIByProcessingFailure, 3824) X(eNIByLogTypePrecedence, 3825)                              \
    X(eNIByExistingFatalError, 3826) X(eNIByExistingUserError, 3827) X(eNIByOwnerCondition, 3828)                \
    X(eNIBySharedCleanup, 3829) X(eNIByFrcLinkage, 3830) X(eNIByFrcLinkageDueAbortCmd, 3831) X(eByUserError, 3832) \
    X(eByFatalError, 3833) X(eByAbortCmd, 3834)
VELMOR_ENUM_CLASS(_EErrorImpact, int, VELMOR_ERROR_IMPACTS)

// ---- The option of one request of the logging interface to the log manager.

#define VELMOR_LOG_API_OPERATION_OPTIONS(X)                                                                 \
    X(eDontCare, 0) X(ePrintXcpOnly, 6704) X(eStrictEcMatch, 6804) X(eSetErrorOnly, 6904) X(eCreateLogOnly, 6905) \
    X(eCreateLogOnlyByAbortCmd, 6906)
VELMOR_ENUM_CLASS(_ELogApiOperationOption, int, VELMOR_LOG_API_OPERATION_OPTIONS)

// ---- Unique ids of log entries: 1, 2, 3, ... for the process.

class _LogUniqueID {
public:
    [[nodiscard]] static long long _GetNextUniqueID() noexcept {
        return nextUniqueID_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // Starts the ids at 1 again, whatever the command; no thread may draw ids meanwhile.
    static void _DepInjection(_EDepInjCmd) noexcept { nextUniqueID_.store(0, std::memory_order_relaxed); }

private:
    static std::atomic<long long> nextUniqueID_;  // the last id handed out; 0 before the first
};

// ---- The logging configuration: release mode, VSystemExit mode, framework and user
// log level. One current configuration for the process; every instance is a snapshot
// of it, and one built with values also writes them into it.

class _LogConfig {
public:
    struct _Values {
        bool bRM;
        bool bVSEM;
        _ELogLevel eLL;
        _ELogLevel eULL;
    };
    static constexpr _Values kDefaults{.bRM = true, .bVSEM = false, .eLL = _ELogLevel::eError, .eULL = _ELogLevel::eInfo};

    explicit _LogConfig(std::optional<bool> bRelMode_ = std::nullopt, std::optional<_ELogLevel> eLogLevel_ = std::nullopt,
                        std::optional<_ELogLevel> eUserLogLevel_ = std::nullopt,
                        std::optional<bool> bVSEMode_ = std::nullopt) noexcept;
    _LogConfig(const _LogConfig&) = delete;
    _LogConfig& operator=(const _LogConfig&) = delete;

    // Each nothing after CleanUp().
    [[nodiscard]] std::optional<bool> isReleaseModeEnabled() const noexcept;
    [[nodiscard]] std::optional<bool> isVSystemExistEnabled() const noexcept;
    [[nodiscard]] std::optional<_ELogLevel> logLevel() const noexcept;
    [[nodiscard]] std::optional<_ELogLevel> userLogLevel() const noexcept;
    [[nodiscard]] static constexpr bool isDieModeEnabled() noexcept { return true; }
    [[nodiscard]] static constexpr bool isExceptionModeEnabled() noexcept { return true; }
    [[nodiscard]] static std::string ToString() { return std::string(_CommonDefines::_STR_EMPTY); }

    // Empties the snapshot; the current configuration is never touched.
    void CleanUp() noexcept;
    // The snapshot and the current configuration return to the defaults.
    void _RestoreDefault() noexcept;
    // Writes the values given into the current configuration, whatever the command;
    // without any value it changes nothing.
    static void _DepInjection(_EDepInjCmd dinjCmd_, std::optional<bool> bRelMode_ = std::nullopt,
                              std::optional<_ELogLevel> eLogLevel_ = std::nullopt,
                              std::optional<_ELogLevel> eUserLogLevel_ = std::nullopt,
                              std::optional<bool> bVSEMode_ = std::nullopt) noexcept;

    // The current configuration, read in one step.
    [[nodiscard]] static _Values _Current() noexcept;

private:
    std::atomic<std::uint32_t> v_;  // packed values; 0 once cleaned up
    static std::atomic<std::uint32_t> current_;
};

// ---- Log utilities.

class _LogValue;

class _LogUtil {
public:
    using _Clock = std::chrono::system_clock::time_point (*)();

    [[nodiscard]] static constexpr long long GetInvalidUniqueID() noexcept { return -1; }

    // The time of day of tstamp_, or of now; while the interpreter shuts down, "now"
    // is the placeholder text of the text database instead.
    [[nodiscard]] static std::string GetLogTimestamp(std::optional<std::chrono::system_clock::time_point> tstamp_ = std::nullopt);
    // The time of day of a stamp given by its fields, followed by its UTC offset text
    // (empty for none).
    [[nodiscard]] static std::string GetLogTimestamp(const _TimeOfDay& fields_, std::string_view utcOffset_);

    [[nodiscard]] static constexpr _ELogType GetLogTypeGroup(_ELogType logType_) { return LogTypeGroup(logType_); }
    // The level filter of all logging: the type's group when it prints at eCurLL_.
    [[nodiscard]] static constexpr std::optional<_ELogType> GetEnabledLogTypeGroup(_ELogType logType_, _ELogLevel eCurLL_) {
        const _ELogType g = LogTypeGroup(logType_);
        const int gv = static_cast<int>(g);
        const auto atLeast = [gv](_ELogType t_) { return gv >= static_cast<int>(t_); };
        using enum _ELogLevel;
        const bool enabled = (atLeast(_ELogType::FTL) && eCurLL_ == eFatal) || (atLeast(_ELogType::ERR) && eCurLL_ == eError) ||
                             (atLeast(_ELogType::WNG) && eCurLL_ == eWarning) || (atLeast(_ELogType::KPI) && eCurLL_ == eKPI) ||
                             (atLeast(_ELogType::INF) && eCurLL_ == eInfo) || (atLeast(_ELogType::DBG) && eCurLL_ == eDebug) ||
                             (atLeast(_ELogType::TRC) && eCurLL_ == eTrace) ||
                             (g == _ELogType::FREE && eCurLL_ > eWarning);
        return enabled ? std::optional(g) : std::nullopt;
    }

    // The traceback of the exception the thread handles, every line indented by a tab
    // (the host's text ends with a line feed, so the result ends with a lone tab);
    // nothing when the thread runs no Python. Errors of the host propagate.
    [[nodiscard]] static std::optional<std::string> _GetFormattedTraceback();
    // The same of the exception xcp_ itself, whatever the thread handles: nothing for
    // an exception that was never raised (it has no traceback) or for no exception.
    [[nodiscard]] static std::optional<std::string> _GetFormattedTracebackOf(const _LogValue& xcp_);

    // The wall clock of log stamps.
    [[nodiscard]] static std::chrono::system_clock::time_point _Now() noexcept;
    // For tests: the clock of log stamps; null restores the wall clock.
    static void _SetClock(_Clock clock_) noexcept { clockFn_.store(clock_, std::memory_order_release); }

private:
    static std::atomic<_Clock> clockFn_;  // null: the wall clock
};

// ---- Error codes: 0 invalid, framework codes negative, API codes positive, and the
// anonymous code. Nothing (not an integer) is invalid and of no kind.

class _LogErrorCode {
public:
    static constexpr long long _RESERVED_FW_FATAL_ERR_CODE_MAX = -1001;
    static constexpr long long _RESERVED_FW_FATAL_ERR_CODE_MIN = -2999;
    static constexpr long long _RESERVED_FW_USER_ERR_CODE_MAX = -3001;
    static constexpr long long _RESERVED_FW_USER_ERR_CODE_MIN = -4999;
    static constexpr long long _REGULAR_FW_ERR_CODE_MAX = -10001;

    [[nodiscard]] static constexpr long long _GetInvalidErrorCode() noexcept { return 0; }
    [[nodiscard]] static constexpr long long _GetAnonymousErrorCode() noexcept { return _Limits::MIN_INT; }

    [[nodiscard]] static constexpr bool _IsInvalidErrorCode(std::optional<long long> errCode_) noexcept {
        return !errCode_ || *errCode_ == _GetInvalidErrorCode();
    }
    [[nodiscard]] static constexpr bool _IsValidFwErrorCode(std::optional<long long> errCode_) noexcept {
        return errCode_ && *errCode_ < _GetInvalidErrorCode();
    }
    [[nodiscard]] static constexpr bool _IsValidApiErrorCode(std::optional<long long> errCode_) noexcept {
        return errCode_ && *errCode_ > _GetInvalidErrorCode();
    }
    [[nodiscard]] static constexpr bool _IsAnonymousErrorCode(std::optional<long long> errCode_) noexcept {
        return errCode_ && *errCode_ == _GetAnonymousErrorCode();
    }
};

}  // namespace velmor
