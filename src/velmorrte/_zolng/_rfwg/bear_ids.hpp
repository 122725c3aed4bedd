#pragma once
// The API ids (_HAAA), written once as the table below, from which the C++ enum, the
// Python enumeration, the API names and the declaration rows come. Immutable: any
// thread reads them without a lock.
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

// One row per API id, in definition order:
//   X(id, value, declaration text id, registry slot, operation, dispatch rule, ...).
// The group follows from the value: the first group (2001...) needs only the first
// stage of the registry of runtime classes. The dispatch calls the operation of what
// the slot holds, or, where the operation is left empty, the slot's class itself; the
// rule (_EApiDispatchRule) says what it passes and keeps. Users take the columns they
// need and ignore the rest (...), so the table can grow columns without touching them.
#define VELMOR_HAAA_TABLE(X)                                                                                                               \
    X(eCreatePayload, 2001, eLogMsg_HCASD_DeclID_003, _CXPayload, , eNewPayload)                                                           \
    X(eSendMessage, 2002, eLogMsg_HCASD_DeclID_002, _CXMsgDirectorImpl, _SendXMsg, eCall)                                                  \
    X(eBroadcastMessage, 2003, eLogMsg_HCASD_DeclID_005, _CXMsgDirectorImpl, _BroadcastXMsg, eCall)                                        \
    X(eGetDefaultRunPhaseFrequencyMS, 2004, eLogMsg_HCASD_DeclID_001, _CXTaskConfig, GetDefaultRunPhaseFrequencyMS, eCall)                 \
    X(eGetDefaultRunPhaseMaxProcessingTimeMS, 2005, eLogMsg_HCASD_DeclID_001, _CXTaskConfig, GetDefaultRunPhaseMaxProcessingTimeMS, eCall) \
    X(eStartVmoFW, 3001, eLogMsg_HCASD_DeclID_101, _CFwApiCore, FwApiStartVmoFW, eCall)                                                    \
    X(eStopVmoFW, 3002, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiStopVmoFW, eCall)                                                      \
    X(eJoinVmoFW, 3003, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiJoinVmoFW, eCall)                                                      \
    X(eJoinTasks, 3004, eLogMsg_HCASD_DeclID_102, _CFwApiCore, FwApiJoinTasks, eJoin)                                                      \
    X(eJoinProcesses, 3005, eLogMsg_HCASD_DeclID_103, _CFwApiCore, FwApiJoinProcesses, eJoin)                                              \
    X(eTerminateProcesses, 3006, eLogMsg_HCASD_DeclID_104, _CFwApiCore, FwApiTerminateProcesses, eCall)                                    \
    X(eIsCurTaskErrorFree, 3007, eLogMsg_HCASD_DeclID_001, _Mxlogapibase, _XIsErrorFree, eCall)                                            \
    X(eIsCurTaskFatalErrorFree, 3008, eLogMsg_HCASD_DeclID_001, _Mxlogapibase, _XIsFatalErrorFree, eCall)                                  \
    X(eGetCurTaskError, 3009, eLogMsg_HCASD_DeclID_001, _Mxlogapibase, _XGetCurrentError, eCall)                                           \
    X(eClearCurTaskError, 3010, eLogMsg_HCASD_DeclID_001, _Mxlogapibase, _XClearCurrentError, eCall)                                       \
    X(eSetCurTaskError, 3011, eLogMsg_HCASD_DeclID_105, _Mxlogapibase, _XSetError, eCall)                                                  \
    X(eSetCurTaskErrorEC, 3012, eLogMsg_HCASD_DeclID_106, _Mxlogapibase, _XSetErrorEC, eCall)                                              \
    X(eSetCurTaskFatalError, 3013, eLogMsg_HCASD_DeclID_105, _Mxlogapibase, _XSetFatalError, eCall)                                        \
    X(eSetCurTaskFatalErrorEC, 3014, eLogMsg_HCASD_DeclID_106, _Mxlogapibase, _XSetFatalErrorEC, eCall)                                    \
    X(eIsFwAvailable, 3015, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiIsFwAvailable, eCall)                                              \
    X(eIsLcFailureFree, 3016, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiIsLcErrorFree, eCall)                                            \
    X(eIsTaskRunning, 3017, eLogMsg_HCASD_DeclID_107, _CFwApiCore, FwApiIsXTaskRunning, eCall)                                             \
    X(eIsFTPythonVersion, 3018, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiIsFTPythonVersion, eCall)                                      \
    X(eGetLcFailure, 3019, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiGetLcFailure, eCall)                                                \
    X(eGetVelmorFeVersion, 3020, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiGetVelmorFeVer, eCall)                                        \
    X(eGetVelmorRteVersion, 3021, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiGetVelmorRteVer, eCall)                                      \
    X(eGetPythonVersion, 3022, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiGetPythonVer, eCall)                                            \
    X(eGetPlatform, 3023, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiGetPlatform, eCall)                                                  \
    X(eGetAvailableCpuCoresCount, 3024, eLogMsg_HCASD_DeclID_001, _CFwApiCore, FwApiAvailableCpuCoresCount, eCall)                         \
    X(eLogTrace, 3025, eLogMsg_HCASD_DeclID_108, _Mxlogapibase, _XLogTrace, eCall)                                                         \
    X(eLogDebug, 3026, eLogMsg_HCASD_DeclID_108, _Mxlogapibase, _XLogDebug, eCall)                                                         \
    X(eLogInfo, 3027, eLogMsg_HCASD_DeclID_108, _Mxlogapibase, _XLogInfo, eCall)                                                           \
    X(eLogWarning, 3028, eLogMsg_HCASD_DeclID_108, _Mxlogapibase, _XLogWarning, eCall)                                                     \
    X(eLogError, 3029, eLogMsg_HCASD_DeclID_108, _Mxlogapibase, _XLogError, eCall)                                                         \
    X(eLogErrorEC, 3030, eLogMsg_HCASD_DeclID_109, _Mxlogapibase, _XLogErrorEC, eCall)                                                     \
    X(eLogFatal, 3031, eLogMsg_HCASD_DeclID_108, _Mxlogapibase, _XLogFatal, eCall)                                                         \
    X(eLogFatalEC, 3032, eLogMsg_HCASD_DeclID_109, _Mxlogapibase, _XLogFatalEC, eCall)                                                     \
    X(eLogAnomaly, 3033, eLogMsg_HCASD_DeclID_110, _Mxlogapibase, _XLogAnomaly, eCall)                                                     \
    X(eLogAnomalyEC, 3034, eLogMsg_HCASD_DeclID_111, _Mxlogapibase, _XLogAnomalyEC, eCall)                                                 \
    X(eRtePolicyGetConfig, 3035, eLogMsg_HCASD_DeclID_001, _CRteConfig, , eNoArgs)                                                         \
    X(eRtePolicyConfigure, 3036, eLogMsg_HCASD_DeclID_112, _CFwRteSetup, _ConfigureRtePolicy, eConfigureRte)                               \
    X(eIsCurrentStartMethod, 3037, eLogMsg_HCASD_DeclID_113, _CXMPKitImpl, _MPIsCurrentStartMethod, eCall)                                 \
    X(eGetSystemDefaultStartMethodID, 3038, eLogMsg_HCASD_DeclID_001, _CXMPKitImpl, _MPGetSystemDefaultStartMethodID, eCall)               \
    X(eIsValidStartMethodName, 3039, eLogMsg_HCASD_DeclID_114, _CXMPKitImpl, _MPIsValidStartMethodName, eCall)                             \
    X(eGetDefinedStartMethdsNameList, 3040, eLogMsg_HCASD_DeclID_001, _CXMPKitImpl, _MPGetDefinedStartMethdsNameList, eCall)               \
    X(eGetCurrentStartMethodID, 3041, eLogMsg_HCASD_DeclID_001, _CXMPKitImpl, _MPGetCurrentStartMethodID, eCall)                           \
    X(eGetCurrentStartMethodName, 3042, eLogMsg_HCASD_DeclID_001, _CXMPKitImpl, _MPGetCurrentStartMethodName, eCall)                       \
    X(eMapStartMethodToID, 3043, eLogMsg_HCASD_DeclID_114, _CXMPKitImpl, _MPMapStartMethodToID, eCall)                                     \
    X(eCurrentProcessStartMethodAsString, 3044, eLogMsg_HCASD_DeclID_001, _CXMPKitImpl, _MPCurrentStartMethodAsString, eCall)              \
    X(eGetCTask, 3045, eLogMsg_HCASD_DeclID_117, _CFwApiDirectorAP, _APGetCurRcTask, eNoArgs)                                              \
    X(eCreatePA, 3046, eLogMsg_HCASD_DeclID_119, _CXProcessAgent, , eCall)                                                                 \
    X(eCreateRCTA, 3047, eLogMsg_HCASD_DeclID_118, _CRCTAgent, , eNewRCTAgent)

namespace velmor {

// How the dispatch calls an id's implementation and what it makes of the result.
enum class _EApiDispatchRule {
    eCall,           // all positionals and keywords; the result unchanged
    eNewPayload,     // as eCall; None when the new payload is not valid
    eJoin,           // as eCall; the first of the returned pair, the output list refilled from the second
    eNoArgs,         // no arguments at all, whatever the request carried
    eConfigureRte,   // as eCall, result dropped; a new configuration view instead
    eNewRCTAgent,    // positionals only, to the main-task agent's class when the first is true
};

#define VELMOR_HAAA_MEMBER_(id_, value_, ...) id_ = (value_),
enum class _HAAA : int { VELMOR_HAAA_TABLE(VELMOR_HAAA_MEMBER_) };
#undef VELMOR_HAAA_MEMBER_

#define VELMOR_HAAA_ENTRY_(id_, value_, ...) {#id_, (value_)},
template <>
struct _EnumTable<_HAAA> {
    static constexpr _EnumEntry entries[] = {VELMOR_HAAA_TABLE(VELMOR_HAAA_ENTRY_)};
};
#undef VELMOR_HAAA_ENTRY_

inline constexpr std::size_t _kHAAACount = std::size(_EnumTable<_HAAA>::entries);
static_assert(_kHAAACount == 52, "the front end knows 52 API calls");

// _hpP: the id belongs to the first group, which needs only the registry's first stage.
[[nodiscard]] constexpr bool _HpP(_HAAA id_) noexcept {
    return static_cast<int>(id_) < static_cast<int>(_HAAA::eStartVmoFW);
}

inline constexpr std::size_t _kHAAAFirstGroupCount = [] {
    std::size_t count = 0;
    for (const _EnumEntry& entry : _EnumTable<_HAAA>::entries)
        count += entry.value < static_cast<long long>(_HAAA::eStartVmoFW) ? 1 : 0;
    return count;
}();

// The position of the id in the table (0 for eCreatePayload).
[[nodiscard]] constexpr std::size_t _HAAAIndex(_HAAA id_) noexcept {
    const int value = static_cast<int>(id_);
    return _HpP(id_) ? static_cast<std::size_t>(value - static_cast<int>(_HAAA::eCreatePayload))
                     : _kHAAAFirstGroupCount + static_cast<std::size_t>(value - static_cast<int>(_HAAA::eStartVmoFW));
}

// Each group counts up from its first value without gaps, so a value maps to its row.
static_assert([] {
    std::size_t position = 0;
    for (const _EnumEntry& entry : _EnumTable<_HAAA>::entries)
        if (_HAAAIndex(static_cast<_HAAA>(entry.value)) != position++)
            return false;
    return true;
}(), "the API ids run without gaps from 2001 and from 3001, in table order");

// The id whose value is value_, or none.
[[nodiscard]] constexpr std::optional<_HAAA> _HAAAOfValue(long long value_) noexcept {
    const auto first = static_cast<long long>(_HAAA::eCreatePayload);
    const auto second = static_cast<long long>(_HAAA::eStartVmoFW);
    const auto firstCount = static_cast<long long>(_kHAAAFirstGroupCount);
    const auto secondCount = static_cast<long long>(_kHAAACount) - firstCount;
    const bool bKnown =
        (value_ >= first && value_ < first + firstCount) || (value_ >= second && value_ < second + secondCount);
    return bKnown ? std::optional(static_cast<_HAAA>(value_)) : std::nullopt;
}

// The id at a position of the table; position_ < _kHAAACount.
[[nodiscard]] constexpr _HAAA _HAAAAt(std::size_t position_) noexcept {
    return static_cast<_HAAA>(_EnumTable<_HAAA>::entries[position_].value);
}

// _hpKN: the API name by which the front end names the call: the member name without
// its leading 'e', preceded by '_' in the second group.
[[nodiscard]] std::string_view _HpKN(_HAAA id_) noexcept;

// The id whose API name is apiName_ (exact, case-sensitive), or none.
[[nodiscard]] std::optional<_HAAA> _HAAAOfApiName(std::string_view apiName_) noexcept;

// The text id of the id's declaration.
[[nodiscard]] _EFwPhraseID _HAAADeclTextID(_HAAA id_) noexcept;

}  // namespace velmor
