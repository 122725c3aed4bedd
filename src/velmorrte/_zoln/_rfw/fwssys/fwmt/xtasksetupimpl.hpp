#pragma once
// _XTaskSetupImpl: the task configuration over one task profile, which it creates and
// keeps for its life (a clean-up leaves the profile invalid, still held). Every rule
// belongs to the profile; this class only publishes it under the interface's names.
// No lock, like its profile; needs an attached thread, except where the interface's
// C++ bridges say otherwise.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtaskcfgbase.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _XTaskSetupImpl : public _ITaskConfig {
public:
    _XTaskSetupImpl() : b_(std::make_shared<_XTaskCfgBase>()) {}

    [[nodiscard]] const std::shared_ptr<_XTaskCfgBase>& _profile() const noexcept { return b_; }

    // ---- The interface for C++ callers; these attach the calling thread when needed.
    [[nodiscard]] bool isValid() const override { return b_->_isValid(); }
    [[nodiscard]] bool isFrozen() const override { return b_->_isFrozen(); }
    [[nodiscard]] bool isMainTask() const override { return b_->_isMainTask(); }
    [[nodiscard]] bool isPrivilegedTask() const override { return b_->_isPrivilegedTask(); }
    void SetPrivilegedTask(bool vv_) override;
    [[nodiscard]] bool isSyncTask() const override { return b_->_isSyncTask(); }
    void SetSyncTask(bool vv_) override;
    [[nodiscard]] std::optional<std::string> aliasName() const override { return b_->_aliasName(); }
    void SetAliasName(std::optional<std::string> vv_) override;
    [[nodiscard]] bool isRunPhaseEnabled() const override { return b_->_isRunPhaseEnabled(); }
    [[nodiscard]] bool isSetupPhaseEnabled() const override { return b_->_isSetupPhaseEnabled(); }
    void SetSetupPhaseEnabled(bool vv_) override;
    [[nodiscard]] bool isTeardownPhaseEnabled() const override { return b_->_isTeardownPhaseEnabled(); }
    void SetTeardownPhaseEnabled(bool vv_) override;
    [[nodiscard]] bool isInternalQueueEnabled() const override { return b_->_isInternalQueueEnabled(); }
    [[nodiscard]] bool isExternalQueueEnabled() const override { return b_->_isExternalQueueEnabled(); }
    void SetExternalQueueEnabled(bool vv_) override;
    [[nodiscard]] bool isExternalQueueBlocking() const override { return b_->_isExternalQueueBlocking(); }
    void SetExternalQueueBlocking(bool vv_) override;
    [[nodiscard]] bool isCyclicRunPhase() const override;
    [[nodiscard]] bool isSingleCycleRunPhase() const override;
    // The value in ms (-1 once invalid; saturated beyond 64 bits); none without a value.
    [[nodiscard]] std::optional<long long> runPhaseFrequencyMS() const override;
    void SetRunPhaseFrequencyMS(long long vv_) override;
    [[nodiscard]] std::optional<long long> runPhaseMaxProcessingTimeMS() const override;
    void SetRunPhaseMaxProcessingTimeMS(long long vv_) override;
    [[nodiscard]] std::string ToString() override;
    // Takes over the settings of another of ours; anything else is ignored.
    void _AssignProfile(const _ITaskConfig& rhs_) override;

    // ---- What the runtime and the Python face call.
    // Takes over rhs_'s settings (null: no task configuration); false when refused.
    [[nodiscard]] bool _AssignProfile(const _TaskCfgSource* rhs_) { return b_->_AssignProfile(rhs_); }
    // The profile's copy: a bare profile, not a configuration.
    [[nodiscard]] std::shared_ptr<_XTaskCfgBase> _CloneBareProfile() const { return b_->_Clone(); }
    void _Freeze() { b_->_Freeze(); }
    [[nodiscard]] bool _CheckFreezeState() const { return b_->_CheckFreezeState(); }
    void _SetMainXTask(bool bMainXT_) { b_->_SetMainXTask(bMainXT_); }
    virtual void _CleanUp() { b_->_CleanUp(); }

private:
    const std::shared_ptr<_XTaskCfgBase> b_;  // never null
};

}  // namespace velmor
