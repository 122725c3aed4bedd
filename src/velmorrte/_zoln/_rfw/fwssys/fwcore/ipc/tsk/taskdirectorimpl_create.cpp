// The task manager's creation of framework tasks and thread-kind tasks: from a profile
// or from loose arguments, entered in the table and started on request, replacing the
// calling thread's auto-enclosed row when the new task encloses that thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <mutex>

namespace velmor {
namespace {

std::mutex tdirCreateFactoryMtx;
_TDirCoreTaskFactory tdirCreateCoreTaskFactory VELMOR_GUARDED_BY(tdirCreateFactoryMtx);

_TDirCoreTaskFactory TDirCreateCoreTaskFactory() {
    std::lock_guard lock(tdirCreateFactoryMtx);
    return tdirCreateCoreTaskFactory;
}

std::optional<_TaskDirectorImpl::_ExecProfile> TDirCreateDescription(const _TDirProfile* prf_) {
    if (prf_ == nullptr)
        return std::nullopt;
    return _TaskDirectorImpl::_ExecProfile{prf_->isEnclosingPyThread(), prf_->enclosedThreadUID()};
}

}  // namespace

void _TaskDirectorImpl::_SetCoreTaskFactory(_TDirCoreTaskFactory factory_) {
    std::lock_guard lock(tdirCreateFactoryMtx);
    tdirCreateCoreTaskFactory = std::move(factory_);
}

// ---- Framework tasks.

std::optional<_EFwErrorCode> _TaskDirectorImpl::CheckTaskProfile(const _TDirProfile& fwtPrf_) {
    if (!fwtPrf_.isTaskProfile())
        return _EFwErrorCode::VFE_00304;
    if (!fwtPrf_.isValid() || !fwtPrf_.hasRunnable())
        return _EFwErrorCode::VFE_00305;
    const std::optional<long long> thread = fwtPrf_.enclosedThreadUID();
    if (!thread)
        return std::nullopt;
    if (!fwtPrf_.isEnclosedThreadAlive())
        return _EFwErrorCode::VFE_00306;
    if (_RowByThread(*thread))
        return _EFwErrorCode::VFE_00307;
    if (thread != host_->CurThreadUID())
        return _EFwErrorCode::VFE_00308;
    return std::nullopt;
}

std::optional<long long> _TaskDirectorImpl::_CreateTask(_TDirProfile* fwtPrf_,
                                                        const std::function<std::unique_ptr<_TDirProfile>()>& buildAdHoc_,
                                                        std::optional<long long> enclThreadUID_, std::optional<bool> bStart_,
                                                        const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_) {
    if (_isApiNotAvailable())
        return std::nullopt;
    if (!_PrecheckByDescription(TDirCreateDescription(fwtPrf_), enclThreadUID_))
        return std::nullopt;
    std::unique_ptr<_TDirProfile> built;  // ours until the new task takes it over
    _TDirProfile* profile = fwtPrf_;
    {
        const _TDirApiHold hold(ma_);
        if (profile == nullptr && buildAdHoc_) {
            built = buildAdHoc_();
            profile = built.get();
        }
        const std::optional<_EFwErrorCode> refusal =
            profile ? CheckTaskProfile(*profile) : std::optional(_EFwErrorCode::VFE_00304);
        if (refusal) {
            vlogapi::_LogOEC(true, *refusal);
            if (built)
                built->CleanUp();
            return std::nullopt;
        }
    }
    const std::shared_ptr<_AbsCoreTask> task = _CreateStartProfiledTask(*profile, bStart_, tskOpPCheck_);
    if (!task) {
        if (built)
            built->CleanUp();
        return std::nullopt;
    }
    return task->dtaskUID();
}

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::_CreateStartProfiledTask(_TDirProfile& fwtPrf_, std::optional<bool> bStart_,
                                                                          const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_) {
    if (!fwtPrf_.isTaskProfile() || !fwtPrf_.isValid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00301);
        return nullptr;
    }
    const _TDirCoreTaskFactory factory = TDirCreateCoreTaskFactory();
    const _TDirThreadFactory build = [&factory, &fwtPrf_]() -> std::shared_ptr<_AbsCoreTask> {
        return factory ? factory(fwtPrf_) : nullptr;
    };
    return CreateStart(fwtPrf_.isEnclosingPyThread(), build, bStart_, tskOpPCheck_, _EFwErrorCode::VFE_00302,
                       _EFwErrorCode::VFE_00303);
}

// ---- Thread-kind tasks.

std::optional<long long> _TaskDirectorImpl::_CreateThread(_TDirProfile* fwthrdPrf_, std::optional<long long> enclThreadUID_,
                                                          const _TDirThreadFactory& factory_, std::optional<bool> bStart_,
                                                          const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_) {
    if (_isApiNotAvailable())
        return std::nullopt;
    if (!_PrecheckByDescription(TDirCreateDescription(fwthrdPrf_), enclThreadUID_))
        return std::nullopt;
    const std::shared_ptr<_AbsCoreTask> task = _CreateStartThread(fwthrdPrf_, enclThreadUID_, factory_, bStart_, tskOpPCheck_);
    return task ? task->dtaskUID() : std::nullopt;
}

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::_CreateStartThread(_TDirProfile* fwthrdPrf_, std::optional<long long> enclThreadUID_,
                                                                    const _TDirThreadFactory& factory_, std::optional<bool> bStart_,
                                                                    const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_) {
    // Without a profile, the host thread the request names decides whether it encloses.
    const bool bEnclosing = fwthrdPrf_ ? fwthrdPrf_->isEnclosingPyThread() : enclThreadUID_.has_value();
    return CreateStart(bEnclosing, factory_, bStart_, tskOpPCheck_, _EFwErrorCode::VFE_00309, _EFwErrorCode::VFE_00310);
}

// ---- Both kinds.

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::CreateStart(bool bEnclosing_, const _TDirThreadFactory& factory_,
                                                             std::optional<bool> bStart_,
                                                             const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_,
                                                             _EFwErrorCode refuseCode_, _EFwErrorCode removeCode_) {
    _TDirApiHold hold(ma_);
    const _TaskTable::_Row curRow = CurRow();
    const _TaskTable::_Row toReplace = bEnclosing_ ? curRow : nullptr;
    if (toReplace && !toReplace->teIsAutoEnclosedEntry()) {
        hold.Give();
        vlogapi::_LogOEC(true, refuseCode_);
        return nullptr;
    }
    std::shared_ptr<_AbsCoreTask> task;
    try {
        task = factory_ ? factory_() : nullptr;
    } catch (...) {
        const std::optional<_TDirForeignXcp> wrapped = host_->WrapCurrentXcp();
        if (!wrapped)
            throw;  // the hold gives the API mutex back on the way out
        hold.Give();
        _HandleVmoBaseXcp(*wrapped, false, curRow ? curRow->teTaskInst() : nullptr);
        return nullptr;
    }
    if (!task)
        return nullptr;
    if (toReplace) {
        const std::shared_ptr<_AbsCoreTask> replaced = toReplace->teTaskInst();
        if (!replaced || !_RemoveFromTable(replaced)) {
            hold.Give();
            vlogapi::_LogOEC(true, removeCode_);
            _ReleaseTaskInst(*task);  // built for nothing: not left behind
            return nullptr;
        }
        _ReleaseTaskInst(*replaced);
    }
    if (!_AddToTable(task)) {
        _ReleaseTaskInst(*task);
        return nullptr;
    }
    bool bStart = bStart_.value_or(false);
    if (_EmblemIsEnclosing(task->taskEmblem()) && !bStart_) {
        const _TaskInstHooks* hooks = _HooksOf(*task);
        bStart = hooks != nullptr && hooks->_isAutoStartEnclHThrdEnabled();
    }
    if (!bStart)
        return task;
    return _StartTaskInst(task, tskOpPCheck_, std::move(hold), true) ? task : nullptr;
}

}  // namespace velmor
