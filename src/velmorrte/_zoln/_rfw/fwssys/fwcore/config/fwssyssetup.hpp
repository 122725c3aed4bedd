#pragma once
// The configurations of the core subsystems of one framework start: their common
// owner-protected base, the log header format, and the logging, IPC and supervisor
// configurations; the supervisor configuration creates, holds and releases the other
// two, and at most one valid supervisor configuration lives at a time. Each object is
// built and released on one thread; between the two it is only read, from any thread.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

// ---- The common base: rules, start-up configuration and subsystem id, set and
// dropped together; valid while it holds a subsystem id.

class _FwSSysConfigBase : public _ProtAbsSlotsObject {
public:
    explicit _FwSSysConfigBase(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // Accepts the inputs when eSSysID_ is a subsystem id, the rules are valid and the
    // start-up configuration is valid (null counts as invalid), tested in this order.
    // False: rejected, released by its own pass (the most derived hook runs) and VFE_00056 reported.
    [[nodiscard]] bool _SetupBase(std::optional<_ESubSysID> eSSysID_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                  std::shared_ptr<_FwStartupSetup> startupCfg_) VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool isValid() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<_ESubSysID> subsystemID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_FwStartupRules> fwStartupRules() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_FwStartupSetup> fwStartupSetup() const VELMOR_EXCLUDES(mtx_);

    // The name of the most derived class, as the text form shows it.
    [[nodiscard]] virtual const char* _ClassName() const noexcept { return "_FwSSysConfigBase"; }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);
    // Empty while invalid; else the shared format filled with the class name.
    [[nodiscard]] std::string _ToString() override;
    // The shared format filled with className_.
    [[nodiscard]] static std::string _BaseText(std::string_view className_);

private:
    mutable std::mutex mtx_;  // guards the members below
    std::shared_ptr<_FwStartupRules> sp_ VELMOR_GUARDED_BY(mtx_);
    std::shared_ptr<_FwStartupSetup> sc_ VELMOR_GUARDED_BY(mtx_);
    std::optional<_ESubSysID> sid_ VELMOR_GUARDED_BY(mtx_);
};

// ---- The log header format: which of twelve parts the header of a log line shows.

#define VELMOR_LOG_HEADER_PARTS(X)                                                                              \
    X(eUniqueID, 0) X(eTimestamp, 1) X(eTaskName, 2) X(eTaskID, 3) X(eFuncName, 4) X(eFileName, 5) X(eLineNo, 6) \
    X(eCallstack, 7) X(eRaisedByInfo, 8) X(eExecUnitNum, 9) X(eErrorImpact, 10) X(eTaskExecutionPhase, 11)
VELMOR_ENUM_CLASS(_ELogHeaderPart, int, VELMOR_LOG_HEADER_PARTS)

inline constexpr std::size_t kLogHeaderPartCount = std::size(_EnumTable<_ELogHeaderPart>::entries);

class _LogHeaderFormat : public _ProtAbsSlotsObject {
public:
    using Flags = std::array<std::optional<bool>, kLogHeaderPartCount>;  // by part; none after the release

    // The defaults of a framework (bFW_) or user format, in or out of release mode.
    _LogHeaderFormat(long long ppass_, bool bFW_, bool bRelMode_) noexcept;
    [[nodiscard]] static std::shared_ptr<_LogHeaderFormat> CreateLogHeaderFormat(long long ppass_, bool bFW_, bool bRelMode_);

    [[nodiscard]] std::optional<bool> flag(_ELogHeaderPart part_) const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] Flags flags() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isValid() const VELMOR_EXCLUDES(mtx_);
    // Replaces each flag given; the raised-by flag follows the call-stack flag unless it is given itself.
    void _Update(Flags update_) VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    mutable std::mutex mtx_;  // guards the member below
    Flags f_ VELMOR_GUARDED_BY(mtx_);
};

// ---- The logging configuration.

#define VELMOR_LOGGING_CONFIG_ENTITY_IDS(X)                                                                       \
    X(eLogConfig__CI, 200) X(eVmoException__ReleaseModeStatus, 201) X(eLogItemHighlighting__Set, 202)             \
    X(eFwLogItemHeaderFormat__Set, 203) X(eUserLogItemHeaderFormat__Set, 204) X(eLogApi__CleanUp, 205)            \
    X(eVLoggingImpl__CleanUp, 206) X(eLogUniqueID__Reset, 207) X(eLogConfig__Setup, 208)
VELMOR_ENUM_CLASS(_ELoggingConfigEntityID, int, VELMOR_LOGGING_CONFIG_ENTITY_IDS)

class _SSConfigLogging : public _FwSSysConfigBase {
public:
    explicit _SSConfigLogging(long long ppass_) noexcept : _FwSSysConfigBase(ppass_) {}
    [[nodiscard]] static std::shared_ptr<_SSConfigLogging> Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                                  std::shared_ptr<_FwStartupSetup> startupCfg_);
    // The base's acceptance, then the two header formats. False: rejected and released.
    [[nodiscard]] bool _Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwStartupSetup> startupCfg_)
        VELMOR_EXCLUDES(mtx_);

    // Read from the start-up configuration at each call; neutral once released.
    [[nodiscard]] bool isVmoExceptionReleaseModeEnabled() const;
    [[nodiscard]] bool isLogHighlightingEnabled() const;
    [[nodiscard]] std::optional<_ELogLevel> fwLogLevel() const;
    [[nodiscard]] std::optional<_ELogLevel> userLogLevel() const;
    [[nodiscard]] std::shared_ptr<_LogHeaderFormat> fwLogHeaderFormat() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_LogHeaderFormat> userLogHeaderFormat() const VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] const char* _ClassName() const noexcept override { return "_SSConfigLogging"; }
    // Releases the user format, then the framework format, then runs the base hook.
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);

private:
    mutable std::mutex mtx_;  // guards the members below
    std::shared_ptr<_LogHeaderFormat> hf_ VELMOR_GUARDED_BY(mtx_);
    std::shared_ptr<_LogHeaderFormat> hfu_ VELMOR_GUARDED_BY(mtx_);
};

// ---- The IPC configuration: fixed values and the entities its deputy applies.

#define VELMOR_IPC_CONFIG_ENTITY_IDS(X)                                                                          \
    X(eAbsFwService__CleanFwsTable, 100) X(eMessageClusterMap__CleanMap, 101) X(eAbsFwService__DefineFwsTable, 102) \
    X(eLockResourcesGuard__Singleton, 103) X(eTaskID__Defines, 104) X(eExecutionProfile__LcMonitorRunCycle, 105)  \
    X(eAutoEnclosedThreadsBag, 106) X(eStartupThread__Singleton, 107) X(eTaskManager__Singleton, 108)             \
    X(eXTaskConn__PRFC, 109) X(eXProcConn__PMI, 110) X(eFwApi__ConnAccessLock, 111)                               \
    X(eFwApiImplShare__AccessLock, 112) X(eLcFailure__LcResultSilentMode, 113) X(eApiXtorHelper__SetUp, 114)
VELMOR_ENUM_CLASS(_EIpcConfigEntityID, int, VELMOR_IPC_CONFIG_ENTITY_IDS)

class _SSConfigIPC : public _FwSSysConfigBase {
public:
    static constexpr bool kLockResourceGuardEnabled = true;
    static constexpr int kLcMonCyclicRunPauseTimespanMS = 50;
    static constexpr int kLcWardenRunCycleLoopTimespanMS = 20;
    static constexpr int kFwApiDirectorOnDisconnectTimespanMS = 100;

    explicit _SSConfigIPC(long long ppass_) noexcept : _FwSSysConfigBase(ppass_) {}
    [[nodiscard]] static std::shared_ptr<_SSConfigIPC> Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                              std::shared_ptr<_FwStartupSetup> startupCfg_);
    [[nodiscard]] bool _Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwStartupSetup> startupCfg_);

    // The start-up configuration's silent framework level at each call; false once released.
    [[nodiscard]] bool isSilentFwLogLevel() const;
    // The fixed values; none once released.
    [[nodiscard]] std::optional<bool> isLockResourceGuardEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<int> lcMonCyclicRunPauseTimespanMS() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<int> lcWardenRunCycleLoopTimespanMS() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<int> fwApiDirectorOnDisconnectTimespanMS() const VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] const char* _ClassName() const noexcept override { return "_SSConfigIPC"; }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    mutable std::mutex mtx_;  // guards the members below
    std::optional<bool> bmv1_ VELMOR_GUARDED_BY(mtx_) = kLockResourceGuardEnabled;
    std::optional<int> imv1_ VELMOR_GUARDED_BY(mtx_) = kLcMonCyclicRunPauseTimespanMS;
    std::optional<int> imv2_ VELMOR_GUARDED_BY(mtx_) = kLcWardenRunCycleLoopTimespanMS;
    std::optional<int> imv3_ VELMOR_GUARDED_BY(mtx_) = kFwApiDirectorOnDisconnectTimespanMS;
};

// ---- The supervisor configuration: holder of the logging and IPC configurations.

class _SSConfigSupervisor : public _FwSSysConfigBase, public std::enable_shared_from_this<_SSConfigSupervisor> {
public:
    explicit _SSConfigSupervisor(long long ppass_) noexcept : _FwSSysConfigBase(ppass_) {}
    ~_SSConfigSupervisor() override;
    [[nodiscard]] static std::shared_ptr<_SSConfigSupervisor> Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                                     std::shared_ptr<_FwStartupSetup> startupCfg_);
    // The base's acceptance, the single-instance check and the table. Must be owned by a
    // shared_ptr. False: refused, released and reported.
    [[nodiscard]] bool _Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwStartupSetup> startupCfg_)
        VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] int numSubsystems() const VELMOR_EXCLUDES(mtx_);
    // The configuration of a core subsystem: the object itself for eSupervisor, null for
    // an id without one and once released; an argument that is no id (none) is reported
    // (VFE_00936) and gives null.
    [[nodiscard]] std::shared_ptr<_FwSSysConfigBase> GetSubSystemConfig(std::optional<_ESubSysID> eSSysID_) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_SSConfigLogging> subsystemConfigLogging();
    [[nodiscard]] std::shared_ptr<_SSConfigIPC> subsystemConfigIPC();

    // The recorded single instance, or null.
    [[nodiscard]] static _SSConfigSupervisor* _Singleton() noexcept;

    [[nodiscard]] const char* _ClassName() const noexcept override { return "_SSConfigSupervisor"; }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::string _ToString() override;
    // The text form filled with className_ (the face's class) and the table size.
    [[nodiscard]] std::string _ToStringAs(std::string_view className_);

private:
    [[nodiscard]] bool _FillTable(const std::shared_ptr<_FwStartupRules>& suPolicy_,
                                  const std::shared_ptr<_FwStartupSetup>& startupCfg_) VELMOR_EXCLUDES(mtx_);

    using Table = std::vector<std::pair<int, std::shared_ptr<_FwSSysConfigBase>>>;  // in insertion order
    mutable std::mutex mtx_;  // guards the member below
    std::optional<Table> ac_ VELMOR_GUARDED_BY(mtx_) = Table();
};

}  // namespace velmor
