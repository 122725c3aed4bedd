// The task manager's precheck of executable requests: a task of the table to be started,
// or a new task or thread to be created, and the purge of disconnected application tasks
// on the way.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {

// ---- Precheck of executable requests.

void _TaskDirectorImpl::PurgeDisconnectedXTasks() {
    std::vector<_TaskTable::_Row> purged;  // let go after the lock
    // Locals are destroyed in reverse order, so md_ is given back before purged drops its
    // references; swapping these two declarations would let a task's last reference go under the
    // lock.
    _MutexScope lock(*md_);
    if (_isInvalid())
        return;
    purged = table_.DropEndedIf(_TaskTable::_EPurge::eDisconnected, [](const _TaskEntry& row_) {
        if (!row_.teIsXTaskEntry())
            return false;
        const std::shared_ptr<_AbsCoreTask> task = row_.teTaskInst();
        const _TaskInstHooks* hooks = task ? _HooksOf(*task) : nullptr;
        // A row with no task instance or no hooks stays in the table, because its connection can't
        // be asked for.
        return hooks != nullptr && !hooks->_isUTConnected();
    });
}

// The row of the calling thread decides the kind of report. A row that is neither auto-enclosed
// nor an application task gets fatalCode_ alone, and msg_ is not used; an application task, an
// auto-enclosed thread or a thread with no row gets userCode_ with msg_.
void _TaskDirectorImpl::ReportRefusal(const _TaskTable::_Row& curRow_, _EFwErrorCode fatalCode_, _EFwErrorCode userCode_,
                                      const std::string& msg_) {
    if (curRow_ && !curRow_->teIsAutoEnclosedEntry() && !curRow_->teIsXTaskEntry())
        vlogapi::_LogOEC(true, fatalCode_);
    else
        logapi::_LogErrorEC(userCode_, msg_);
}

bool _TaskDirectorImpl::_PrecheckByTaskID(long long tskID_) {
    if (_isInvalid())
        return false;
    PurgeDisconnectedXTasks();
    // _StartTask already holds ma_ when it calls this method, so ma_ must allow a nested take by
    // its holder. On that path the purge above takes md_ under ma_, so code that holds md_ must
    // not wait for ma_.
    _MutexScope lock(*ma_);
    const _TaskTable::_Row row = _RowByTaskID(tskID_, true);
    if (!row) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00298);
        return false;
    }
    const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
    const _TaskTable::_Row curRow = CurRow();
    const std::string text = row->_ToString().value_or(std::string());
    const std::shared_ptr<_TaskEmblem> emblem = task ? task->taskEmblem() : nullptr;
    std::string msg;
    // This test comes first because the later branches dereference task.
    if (!task || !task->isValid()) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_006), tskID_, text);
    } else if (_EmblemIsAutoEnclosed(emblem)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00299);
        return false;
    } else if (_TaskIsStarted(*task)) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_005), tskID_, text);
    } else if (!_EmblemIsEnclosing(emblem)) {
        // The remaining tests are about the calling thread, which matters only to an enclosing
        // task; any other task passes here.
        return true;
    } else if (task->dHThrdUID() != host_->CurThreadUID()) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_007), tskID_,
                          task->dHThrdName().value_or(std::string()), host_->CurThreadName());
    } else if (curRow && !curRow->teIsAutoEnclosedEntry() && curRow->teTaskInst() != task) {
        // If the calling thread's row belongs to task 7 and the request is to start enclosing task
        // 9, the start is refused and both IDs are logged. A row of task 9 itself, or an
        // auto-enclosed one, lets it pass.
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_008), tskID_,
                          task->dtaskName().value_or(std::string()), _LogValue(curRow->teTaskID().value_or(0)),
                          curRow->teTaskName().value_or(std::string()));
    } else {
        return true;
    }
    ReportRefusal(curRow, _EFwErrorCode::VFE_00300, _EFwErrorCode::UE_00096, msg);
    return false;
}

bool _TaskDirectorImpl::_PrecheckByDescription(const std::optional<_ExecProfile>& aprofile_,
                                               std::optional<long long> enclThreadUID_) {
    if (_isInvalid())
        return false;
    PurgeDisconnectedXTasks();
    std::optional<long long> toEnclose;
    if (!aprofile_) {
        if (!enclThreadUID_)
            return true;
        toEnclose = enclThreadUID_;
    } else if (aprofile_->bEnclosing) {
        // The profile must name its thread, and the argument may only repeat it: profile 5 with no
        // argument or with 5 gives 5, while 5 with 6 is refused.
        if (!aprofile_->enclosedThreadUID || (enclThreadUID_ && enclThreadUID_ != aprofile_->enclosedThreadUID)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00293);
            return false;
        }
        toEnclose = aprofile_->enclosedThreadUID;
    } else {
        if (!enclThreadUID_)
            return true;
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00294);
        return false;
    }
    const std::optional<long long> cur = host_->CurThreadUID();
    // toEnclose is always set here, so an empty cur compares unequal and is refused too. A thread
    // can therefore be enclosed only from within itself.
    if (toEnclose != cur) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00296);
        return false;
    }
    const _TaskTable::_Row row = cur ? _RowByThread(*cur) : nullptr;
    // An auto-enclosed row doesn't count as an owner, so its thread can still be enclosed
    // explicitly.
    if (!row || row->teIsAutoEnclosedEntry())
        return true;
    const std::shared_ptr<_AbsCoreTask> owner = row->teTaskInst();
    const _LogValue ownerID = row->teTaskID() ? _LogValue(*row->teTaskID()) : _LogValue();
    const std::string ownerName = row->teTaskName().value_or(std::string());
    const std::string msg =
        owner && _EmblemIsEnclosing(owner->taskEmblem())
            ? _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_004), host_->CurThreadName(), ownerID,
                          ownerName)
            : _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_017), ownerID, ownerName);
    // Here the owner of the thread is also the requester, so its row selects the kind of report.
    ReportRefusal(row, _EFwErrorCode::VFE_00297, _EFwErrorCode::UE_00095, msg);
    return false;
}

}  // namespace velmor
