#pragma once
// _XTaskCfgBase: the profile behind every application task configuration: phases,
// synchronous, privileged and main-task marks, alias name, external queue, run-phase
// frequency and maximum processing time, and whether it is frozen. It keeps its own
// rules: a refused value is logged and leaves it invalid for good; a change of a frozen
// profile is logged and refused. Nothing is raised for bad values.
// No lock: its Python faces run it in a critical section on their instance. Needs an
// attached thread (the timing values are the host's integers, stored as given).
#include <nanobind/nanobind.h>

#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

enum class _EFwErrorCode : int;

#define VELMOR_TASK_PRF_FLAGS(X) \
    X(bfNone, 0)                 \
    X(bfFrozen, 1)               \
    X(bfDFreq, 2)                \
    X(bfMainXT, 4)               \
    X(bfSyncTask, 8)             \
    X(bfRunPhase, 16)            \
    X(bfIntqueue, 32)            \
    X(bfExtQueue, 64)            \
    X(bfSetupPhase, 128)         \
    X(bfPrivileged, 256)         \
    X(bfTeardownPhase, 512)      \
    X(bfBlockingExtQueue, 1024)
VELMOR_ENUM_CLASS(_ETaskPrfFlag, unsigned, VELMOR_TASK_PRF_FLAGS)
#undef VELMOR_TASK_PRF_FLAGS

// The queries a copy reads of its source, by the task-configuration interface's names.
enum class _ETaskCfgQuery {
    eIsValid,
    eIsFrozen,
    eIsSyncTask,
    eIsPrivilegedTask,
    eIsRunPhaseEnabled,
    eIsSetupPhaseEnabled,
    eIsTeardownPhaseEnabled,
    eIsExternalQueueEnabled,
    eIsExternalQueueBlocking,
    eAliasName,
    eRunPhaseFrequencyMS,
    eRunPhaseMaxProcessingTimeMS,
};

// A configuration a profile copies, answering each query as its owner would (a host
// value: a Boolean, a text or None, an integer). Foreign ones may raise
// nanobind::python_error from their own properties.
class _TaskCfgSource {
public:
    virtual ~_TaskCfgSource() = default;
    [[nodiscard]] virtual nanobind::object Read(_ETaskCfgQuery query_) const = 0;
};

class _XTaskCfgBase : public _PyFaced {
public:
    using _ETaskPrfFlag = velmor::_ETaskPrfFlag;

    _XTaskCfgBase();

    // ---- Queries: False (None for the alias and the processing time, -1 for the
    // frequency) once the profile is invalid.
    [[nodiscard]] bool _isValid() const noexcept { return bm_.has_value(); }
    [[nodiscard]] bool _isFrozen() const noexcept { return Has(_ETaskPrfFlag::bfFrozen); }
    [[nodiscard]] bool _isMainTask() const noexcept { return Has(_ETaskPrfFlag::bfMainXT); }
    [[nodiscard]] bool _isPrivilegedTask() const noexcept { return Has(_ETaskPrfFlag::bfPrivileged); }
    [[nodiscard]] bool _isSyncTask() const noexcept { return Has(_ETaskPrfFlag::bfSyncTask); }
    [[nodiscard]] bool _isRunPhaseEnabled() const noexcept { return Has(_ETaskPrfFlag::bfRunPhase); }
    [[nodiscard]] bool _isSetupPhaseEnabled() const noexcept { return Has(_ETaskPrfFlag::bfSetupPhase); }
    [[nodiscard]] bool _isTeardownPhaseEnabled() const noexcept { return Has(_ETaskPrfFlag::bfTeardownPhase); }
    [[nodiscard]] bool _isInternalQueueEnabled() const noexcept { return false; }  // no task has one
    [[nodiscard]] bool _isExternalQueueEnabled() const noexcept { return Has(_ETaskPrfFlag::bfExtQueue); }
    [[nodiscard]] bool _isExternalQueueBlocking() const noexcept { return Has(_ETaskPrfFlag::bfBlockingExtQueue); }
    [[nodiscard]] bool _isSingleCycleRunPhase() const;
    [[nodiscard]] const std::optional<std::string>& _aliasName() const noexcept { return an_; }
    [[nodiscard]] nanobind::object _runPhaseFrequencyMS() const;
    [[nodiscard]] nanobind::object _runPhaseMaxProcessingTimeMS() const { return mpt_; }
    // The flag mask; none once the profile is invalid.
    [[nodiscard]] std::optional<unsigned> _mask() const noexcept { return bm_; }

    [[nodiscard]] static constexpr long long _GetDefaultRunPhaseFreqMS() noexcept { return kDefaultRunPhaseFreqMS; }
    [[nodiscard]] static constexpr long long _GetDefaultRunPhaseMaxProcTimeMS() noexcept { return kDefaultMaxProcTimeMS; }

    // ---- Settings. Each starts with the freeze check and changes nothing when it fails.
    void _SetPrivilegedTask(bool bPrivileged_);
    void _SetRunPhaseEnabled(bool bEnableRun_);
    void _SetSetupPhaseEnabled(bool bEnableSetup_);
    void _SetTeardownPhaseEnabled(bool bEnableTeardown_);
    // Refused while the external queue blocks; a first synchronous setting turns the
    // default frequency into a single cycle.
    void _SetSyncTask(bool bSyncTask_);
    // A non-empty printable text without white space, stored as plain text.
    void _SetAliasName(nanobind::handle aliasName_);
    // Refused, like every queue setting, while messaging is switched off.
    void _SetExternalQueueEnabled(bool bExternalQueue_);
    // A blocking queue replaces the run phase; refused for a synchronous task.
    void _SetExternalQueueBlocking(bool bBlockingExtQueue_);
    // An integer of milliseconds or a float of seconds (truncated toward zero); 0
    // (a single cycle) is ignored while the external queue blocks.
    void _SetRunPhaseFrequencyMS(nanobind::handle runPhaseFreqMS_);
    void _SetRunPhaseMaxProcessingTimeMS(nanobind::handle runPhaseMPTMS_);
    // False clears the mark.
    void _SetMainXTask(bool bMainXT_);

    // ---- Copy, assignment, freezing.
    // A new profile with this one's settings (frozen when this one is); the
    // constructor's values when this one is invalid. The main-task mark is not copied.
    [[nodiscard]] std::shared_ptr<_XTaskCfgBase> _Clone() const;
    // Takes over rhs_'s settings through this profile's own setters, then freezes
    // when rhs_ is frozen. False when refused: this profile frozen (logged) or invalid,
    // rhs_ null (no task configuration) or not valid. A value a setter refuses leaves
    // this profile invalid, and the answer is true all the same.
    [[nodiscard]] bool _AssignProfile(const _TaskCfgSource* rhs_);
    // The same without the freezing, for owners that add their own marks first.
    [[nodiscard]] bool _AssignSettings(const _TaskCfgSource* rhs_);
    // Freezes this profile when rhs_ is frozen and this one is not.
    void _FreezeLike(const _TaskCfgSource& rhs_);
    // With bCheckMM_, warns first when the run phase does not fit the external queue.
    // An invalid or frozen profile stays as it is.
    void _Freeze(bool bCheckMM_ = true);

    // The text form: a heading and one row per setting (the queue rows only while
    // messaging is on).
    [[nodiscard]] std::string _ToString() const;

    // Empties the profile: invalid for good. No freeze check, no log.
    void _CleanUp();
    // True when the profile may be changed; false when it is invalid (silently) or
    // frozen (after logging the refusal).
    [[nodiscard]] bool _CheckFreezeState() const;

private:
    static constexpr long long kDefaultRunPhaseFreqMS = 100;
    static constexpr long long kDefaultMaxProcTimeMS = 50;

    [[nodiscard]] bool Has(_ETaskPrfFlag flag_) const noexcept {
        return bm_ && (*bm_ & static_cast<unsigned>(flag_)) != 0;
    }
    // Both change a valid mask only.
    void Add(_ETaskPrfFlag flag_) noexcept;
    void Remove(_ETaskPrfFlag flag_) noexcept;
    void SetFlagSetting(_ETaskPrfFlag flag_, bool on_);
    [[nodiscard]] bool isDefaultRunFreq() const noexcept { return Has(_ETaskPrfFlag::bfDFreq); }
    // Logs the refusal of a setting, then empties the profile.
    void Refuse(_EFwErrorCode errCode_, const std::string& msg_);
    // Steps shared by copy and assignment: every setting taken from rhs_ in order.
    void CopySettings(const _TaskCfgSource& rhs_);
    void CopyAlias(nanobind::handle aliasName_);

    nanobind::object f_;                    // run-phase frequency in ms; 0: a single cycle
    std::optional<std::string> an_;         // the alias name
    std::optional<unsigned> bm_;            // the _ETaskPrfFlag mask; none: invalid
    nanobind::object mpt_;                  // maximum processing time of one cycle in ms
};

// The name of value_'s type (its __name__), as refusals report it.
[[nodiscard]] std::string _XTaskCfgTypeName(nanobind::handle value_);

// A profile as the source of a copy.
class _ProfileCfgSource final : public _TaskCfgSource {
public:
    explicit _ProfileCfgSource(const _XTaskCfgBase& prf_) noexcept : prf_(prf_) {}
    [[nodiscard]] nanobind::object Read(_ETaskCfgQuery query_) const override;

private:
    const _XTaskCfgBase& prf_;
};

}  // namespace velmor
