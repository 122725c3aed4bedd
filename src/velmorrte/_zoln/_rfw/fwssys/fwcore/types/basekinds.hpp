#pragma once
// The kinds the whole runtime shares: execution and injection commands, subsystem ids,
// pickle protocol versions, common constants, limits and flag bit positions; host and
// version information follow in basekinds_info.hpp. Immutable: any thread may use them.
#include "velmorrte/support/enum_table.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace velmor {

// ---- Execution command: what the caller's loop does next, and the step's verdict.

#define VELMOR_EXECUTION_CMD_IDS(X) X(eAbortOrFailed, -1) X(eCancelOrNOK, 0) X(eStopOrNOK, 1) X(eContinueOrOK, 2)
VELMOR_ENUM_CLASS(_EExecutionCmdID, int, VELMOR_EXECUTION_CMD_IDS)

[[nodiscard]] constexpr bool IsContinue(_EExecutionCmdID cmd_) { return cmd_ == _EExecutionCmdID::eContinueOrOK; }
[[nodiscard]] constexpr bool IsCancel(_EExecutionCmdID cmd_) { return cmd_ == _EExecutionCmdID::eCancelOrNOK; }
[[nodiscard]] constexpr bool IsStop(_EExecutionCmdID cmd_) { return cmd_ == _EExecutionCmdID::eStopOrNOK; }
[[nodiscard]] constexpr bool IsAbort(_EExecutionCmdID cmd_) { return cmd_ == _EExecutionCmdID::eAbortOrFailed; }
[[nodiscard]] constexpr bool IsOK(_EExecutionCmdID cmd_) { return IsContinue(cmd_); }
// An abort is neither OK nor NOK: it failed.
[[nodiscard]] constexpr bool IsNOK(_EExecutionCmdID cmd_) { return IsStop(cmd_) || IsCancel(cmd_); }

// The command an application's Boolean result stands for.
[[nodiscard]] constexpr _EExecutionCmdID ExecCmdFromBool(bool bOK_) {
    return bOK_ ? _EExecutionCmdID::eContinueOrOK : _EExecutionCmdID::eStopOrNOK;
}

// The command with the value of a member of another integer enumeration (the API's own
// commands carry the same values); a value no command has aborts.
[[nodiscard]] constexpr _EExecutionCmdID ExecCmdFromIntValue(long long value_) {
    constexpr auto lowest = static_cast<long long>(_EExecutionCmdID::eAbortOrFailed);
    constexpr auto highest = static_cast<long long>(_EExecutionCmdID::eContinueOrOK);
    if (value_ < lowest || value_ > highest)
        return _EExecutionCmdID::eAbortOrFailed;
    return static_cast<_EExecutionCmdID>(value_);
}

// The questions MapExecState2ExecCmdID asks about an execution unit. eIsEndingCease:
// the unit has a cease life-sign block and that block is ending its cease.
enum class _EExecStateQuery { eIsInvalid, eIsInLcCeaseMode, eIsEndingCease, eIsRunning, eIsAborting, eIsFailed, eIsCanceling };

// The command that matches the state of an execution unit; ask_(query) answers one
// question. Each question is asked at most once, and only while the earlier answers
// have not decided. In cease mode the running state is not asked: such a unit never
// continues.
template <class Ask>
[[nodiscard]] _EExecutionCmdID MapExecState2ExecCmdID(Ask&& ask_) {
    using enum _EExecStateQuery;
    if (ask_(eIsInvalid))
        return _EExecutionCmdID::eAbortOrFailed;
    if (ask_(eIsInLcCeaseMode))
        return ask_(eIsEndingCease) ? _EExecutionCmdID::eAbortOrFailed : _EExecutionCmdID::eStopOrNOK;
    if (ask_(eIsRunning))
        return _EExecutionCmdID::eContinueOrOK;
    if (ask_(eIsAborting) || ask_(eIsFailed))
        return _EExecutionCmdID::eAbortOrFailed;
    if (ask_(eIsCanceling))
        return _EExecutionCmdID::eCancelOrNOK;
    return _EExecutionCmdID::eStopOrNOK;
}

// ---- Dependency-injection command.

#define VELMOR_DEP_INJ_CMDS(X) X(eDontCare, 0) X(eInject, 1) X(eReInject, 2) X(eDeInject, 3) X(eFinalize, 4)
VELMOR_ENUM_CLASS(_EDepInjCmd, int, VELMOR_DEP_INJ_CMDS)

[[nodiscard]] constexpr bool IsInject(_EDepInjCmd cmd_) { return cmd_ == _EDepInjCmd::eInject; }
[[nodiscard]] constexpr bool IsReInject(_EDepInjCmd cmd_) { return cmd_ == _EDepInjCmd::eReInject; }
[[nodiscard]] constexpr bool IsDeInject(_EDepInjCmd cmd_) { return cmd_ == _EDepInjCmd::eDeInject; }
[[nodiscard]] constexpr bool IsFinalize(_EDepInjCmd cmd_) { return cmd_ == _EDepInjCmd::eFinalize; }

// ---- Subsystem ids: top-level subsystems on the hundreds, the members of the core
// group strictly between eCore and eErrH.

#define VELMOR_SUBSYS_IDS(X)                                                                                  \
    X(eCore, 100) X(eLogging, 101) X(eIPC, 102) X(eSupervisor, 103) X(eErrH, 200) X(eTmr, 300) X(eMsg, 400) \
    X(eMP, 500)
VELMOR_ENUM_CLASS(_ESubSysID, int, VELMOR_SUBSYS_IDS)

[[nodiscard]] constexpr bool _IsSupervisor(_ESubSysID id_) { return id_ == _ESubSysID::eSupervisor; }
[[nodiscard]] constexpr bool _IsIPC(_ESubSysID id_) { return id_ == _ESubSysID::eIPC; }
[[nodiscard]] constexpr bool _IsLogging(_ESubSysID id_) { return id_ == _ESubSysID::eLogging; }
[[nodiscard]] constexpr bool _IsTmr(_ESubSysID id_) { return id_ == _ESubSysID::eTmr; }
[[nodiscard]] constexpr bool _IsMsg(_ESubSysID id_) { return id_ == _ESubSysID::eMsg; }
[[nodiscard]] constexpr bool _IsMP(_ESubSysID id_) { return id_ == _ESubSysID::eMP; }
[[nodiscard]] constexpr bool _IsPublicSubsystem(_ESubSysID id_) { return _IsMsg(id_) || _IsMP(id_) || _IsTmr(id_); }
[[nodiscard]] constexpr bool _IsTLSubsystem(_ESubSysID id_) {
    return id_ == _ESubSysID::eCore || id_ == _ESubSysID::eErrH || _IsTmr(id_) || _IsMsg(id_) || _IsMP(id_);
}
[[nodiscard]] constexpr bool _IsCoreMember(_ESubSysID id_) {
    return _ESubSysID::eCore < id_ && id_ < _ESubSysID::eErrH;
}
[[nodiscard]] constexpr int _GetCoreMembersCount() {
    return static_cast<int>(_ESubSysID::eSupervisor) - static_cast<int>(_ESubSysID::eCore);
}

// ---- Versions of the host's pickling protocol.

#define VELMOR_PP_VERSIONS(X) \
    X(eVersion0, 0) X(eVersion1, 1) X(eVersion2, 2) X(eVersion3, 3) X(eVersion4, 4) X(eVersion5, 5)
VELMOR_ENUM_CLASS(_EPPVersion, int, VELMOR_PP_VERSIONS)

// ---- Flag bit positions.

// The zero-based position of the lowest (bRightMostBitPos_) or highest set bit of
// intFlag_, -1 when no bit is set. A negative value is read in two's complement over
// as many positions as its magnitude has binary digits: -1 gives 0, -6 gives 1.
[[nodiscard]] int _GetBitPosition(long long intFlag_, bool bRightMostBitPos_);

[[nodiscard]] inline int LeftMostBitPosition(long long intFlag_) { return _GetBitPosition(intFlag_, false); }
[[nodiscard]] inline int RightMostBitPosition(long long intFlag_) { return _GetBitPosition(intFlag_, true); }

// ---- Common constants.

// Each constant once, as X(name, text), in the order the Python class lists them.
#define VELMOR_COMMON_DEFINES(X)                                                                              \
    X(_CHAR_SIGN_LF, "\n") X(_CHAR_SIGN_CR, "\r") X(_CHAR_SIGN_BAR, "|") X(_CHAR_SIGN_DOT, ".")                \
    X(_CHAR_SIGN_TAB, "\t") X(_CHAR_SIGN_DASH, "-") X(_CHAR_SIGN_HASH, "#") X(_CHAR_SIGN_COLON, ":")           \
    X(_CHAR_SIGN_COMMA, ",") X(_CHAR_SIGN_SLASH, "/") X(_CHAR_SIGN_SPACE, " ") X(_CHAR_SIGN_ESCAP, "\\")       \
    X(_CHAR_SIGN_UNDERSCORE, "_") X(_CHAR_SIGN_APOSTROPHE, "'") X(_CHAR_SIGN_LEFT_BRACE, "{")                  \
    X(_CHAR_SIGN_RIGHT_BRACE, "}") X(_CHAR_SIGN_LESS_THAN, "<") X(_CHAR_SIGN_LARGER_THAN, ">")                 \
    X(_CHAR_SIGN_LEFT_PARANTHESIS, "(") X(_CHAR_SIGN_RIGHT_PARANTHESIS, ")")                                    \
    X(_CHAR_SIGN_LEFT_SQUARED_BRACKET, "[") X(_CHAR_SIGN_RIGHT_SQUARED_BRACKET, "]")                            \
    X(_CHAR_SIGN_FILE_MODE_READ, "r") X(_CHAR_SIGN_FILE_MODE_WRITE, "w") X(_CHAR_SIGN_FILE_MODE_APPEND, "a")   \
    X(_CHAR_SIGN_FILE_MODE_BINARY, "b") X(_STR_NONE, "None") X(_STR_EMPTY, "") X(_STR_TIME_UNIT_MS, "ms")      \
    X(_STR_ENCODING_UTF8, "utf-8")

namespace detail {
template <std::size_t N>
inline constexpr std::array<char, N> kDashes = [] {
    std::array<char, N> dashes{};
    dashes.fill('-');
    return dashes;
}();
}  // namespace detail

class _CommonDefines {
    static constexpr std::size_t SIZE__DASH_LINE_LONG_ = 80;
    static constexpr std::size_t SIZE__DASH_LINE_SHORT_ = 5;
    static constexpr std::array<std::string_view, 1> VALID_BOOLEAN_TRUE_AS_STR_{"true"};
    static constexpr std::array<std::string_view, 1> VALID_BOOLEAN_FALSE_AS_STR_{"false"};

public:
#define VELMOR_COMMON_DEFINE_(name, text) static constexpr std::string_view name{text};
    VELMOR_COMMON_DEFINES(VELMOR_COMMON_DEFINE_)
#undef VELMOR_COMMON_DEFINE_

    static constexpr std::string_view _DASH_LINE_LONG{detail::kDashes<SIZE__DASH_LINE_LONG_>.data(),
                                                      SIZE__DASH_LINE_LONG_};
    static constexpr std::string_view _DASH_LINE_SHORT{detail::kDashes<SIZE__DASH_LINE_SHORT_>.data(),
                                                       SIZE__DASH_LINE_SHORT_};

    // true for "true", false for "false" (exact, case-sensitive). Anything else, a
    // missing string (std::nullopt) included, gives false in the one-way mode and
    // std::nullopt otherwise.
    [[nodiscard]] static std::optional<bool> _StrToBool(std::optional<std::string_view> str_,
                                                        bool bOneWayMatch_ = false);
};

// ---- Limits of the host's native word.

struct _Limits {
    static constexpr long long MAX_INT = std::numeric_limits<std::ptrdiff_t>::max();
    static constexpr long long MIN_INT = MAX_INT * -1 - 1;  // one below -MAX_INT
};

}  // namespace velmor

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
