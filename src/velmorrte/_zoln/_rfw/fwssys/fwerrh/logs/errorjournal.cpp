#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <utility>

namespace velmor {
namespace {

bool CountsAgainstTask(std::optional<_EErrorImpact> ei_) {
    return ei_ && static_cast<int>(*ei_) >= static_cast<int>(_EErrorImpact::eByUserError);
}

bool IsFrcLinkage(std::optional<_EErrorImpact> ei_) {
    return ei_ == _EErrorImpact::eNIByFrcLinkage || ei_ == _EErrorImpact::eNIByFrcLinkageDueAbortCmd;
}

bool IsAnonymous(const _LogValue& code_) {
    const std::optional<long long> code = code_.asInteger();
    return code && _LogErrorCode::_IsAnonymousErrorCode(*code);
}

void ReportFatal(_EFwErrorCode code_) {
    vlogapi::_LogOEC(true, code_);
}

// The type name of a refused code as its caller named it, else the log value's kind.
std::string TypeNameOf(const _ErrorJournalArgs& args_) {
    if (!args_.errCodeTypeName.empty())
        return args_.errCodeTypeName;
    return args_.errCode.isText() ? "str" : "int";
}

}  // namespace

_GiveOnExit::~_GiveOnExit() {
    if (m_)
        (void)m_->Give();
}

std::shared_ptr<_ErrorJournal> _ErrorJournal::Create(const _ErrorJournalArgs& args_) {
    auto entry = std::make_shared<_ErrorJournal>();
    entry->_SetUpEJ(args_);
    return entry;
}

_LogValue _ErrorJournal::ChooseCode(const _ErrorJournalArgs& args_) const {
    if (args_.errCode.isNone())
        return _LogValue(_LogErrorCode::_GetAnonymousErrorCode());
    const std::optional<long long> code = args_.errCode.asInteger();
    const bool refused = !args_.errCode.isInteger() || (code && *code == _LogErrorCode::_GetInvalidErrorCode());
    if (!refused)
        return args_.errCode;
    if (IsFwApiLogType(*args_.errLogType))
        vlogapi::_XLogErrorEC(_EFwErrorCode::UE_00260,
                     _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_ErrorJournal_TID_001), TypeNameOf(args_),
                                 args_.errCode));
    else
        ReportFatal(_EFwErrorCode::VFE_00430);
    return {};
}

void _ErrorJournal::_SetUpEJ(const _ErrorJournalArgs& args_) {
    if (args_.doSkipSetup) {
        _SetUp({.logType = std::nullopt, .doSkipSetup = true});
        return;
    }
    if (!args_.errLogType || !IsError(*args_.errLogType)) {
        ReportFatal(_EFwErrorCode::VFE_00429);
        _SetUp({.logType = std::nullopt, .doSkipSetup = true});
        return;
    }
    _LogValue code = ChooseCode(args_);
    _SetUp({.logType = args_.errLogType,
            .taskName = args_.taskName,
            .taskID = args_.taskID,
            .shortMsg = args_.shortMsg,
            .longMsg = args_.longMsg,
            .cloneby = args_.cloneby,
            .xrn = args_.xrn});
    if (isInvalid())
        return;
    if (const auto* source = std::get_if<std::shared_ptr<const _LogItem>>(&args_.cloneby)) {
        const auto* ej = dynamic_cast<const _ErrorJournal*>(source->get());
        if (ej == nullptr)
            ReportFatal(_EFwErrorCode::VFE_00422);
        else if (ej->isInvalid())
            ReportFatal(_EFwErrorCode::VFE_00423);
        else
            code = ej->errorCode();
    }
    std::lock_guard lock(fmtx_);
    c_ = std::move(code);
}

std::shared_ptr<_Mutex> _ErrorJournal::TakeHeldMutex() const {
    std::shared_ptr<_Mutex> m;
    {
        std::lock_guard lock(fmtx_);
        m = m_;
    }
    if (m && !m->Take())
        return nullptr;  // cleaned up: the block runs without the lock
    return m;
}

bool _ErrorJournal::_isClone() const {
    if (isInvalid())
        return false;
    std::lock_guard lock(fmtx_);
    return bC_;
}

bool _ErrorJournal::_isPendingResolution() const {
    return isValid() && CountsAgainstTask(errorImpact());
}

bool _ErrorJournal::hasErrorImpact() const {
    return isValid() && CountsAgainstTask(errorImpact());
}

bool _ErrorJournal::hasNoErrorImpact() const {
    if (isInvalid())
        return true;
    const auto ei = errorImpact();
    return !ei || !CountsAgainstTask(ei);
}

bool _ErrorJournal::hasNoImpactByFrcLinkage() const {
    return isValid() && IsFrcLinkage(errorImpact());
}

std::optional<_EErrorImpact> _ErrorJournal::errorImpact() const {
    const _GiveOnExit held(TakeHeldMutex());
    std::lock_guard lock(fmtx_);
    return ei_;
}

_LogValue _ErrorJournal::errorCode() const {
    std::lock_guard lock(fmtx_);
    return c_;
}

std::optional<std::string> _ErrorJournal::_errorCode2String() const {
    const _LogValue code = errorCode();
    if (code.isNone() || IsAnonymous(code))
        return std::nullopt;
    return code.Formatted();
}

_LogValue _ErrorJournal::_taskInstance() const {
    std::lock_guard lock(fmtx_);
    return i_;
}

bool _ErrorJournal::_isShared() const {
    if (isInvalid())
        return false;
    std::lock_guard lock(fmtx_);
    return m_ != nullptr;
}

bool _ErrorJournal::isAnonymousError() const {
    return IsAnonymous(errorCode());
}

std::shared_ptr<_LogItem> _ErrorJournal::_Clone() {
    const auto lt = logType();
    if (!lt)
        return nullptr;
    auto clone = Create({.errLogType = lt, .cloneby = std::shared_ptr<const _LogItem>(shared_from_this())});
    if (clone->isInvalid()) {
        clone->CleanUp();
        return nullptr;
    }
    clone->_MakeClone(errorImpact(), _taskInstance());
    return clone;
}

void _ErrorJournal::_CleanUp() {
    _LogItem::_CleanUp();
    _LogValue task;
    std::shared_ptr<_Mutex> m;
    {
        std::lock_guard lock(fmtx_);
        c_ = {};
        task = std::exchange(i_, {});
        m = std::exchange(m_, nullptr);
        bC_ = false;
        ei_.reset();
    }
    // The task and the mutex are let go here, outside the field lock: neither is ours.
}

void _ErrorJournal::_SetTaskInstance(_LogValue tskInst_, const std::optional<_TaskStamp>& stamp_) {
    if (isInvalid())
        return;
    _LogValue old;
    {
        std::lock_guard lock(fmtx_);
        old = std::exchange(i_, std::move(tskInst_));
    }
    if (stamp_)
        _Adapt({.taskName = stamp_->dtaskName, .taskID = stamp_->dtaskUID});
}

void _ErrorJournal::_SetErrorImpact(std::optional<_EErrorImpact> eErrImpact_, std::shared_ptr<_Mutex> mtxErrImpact_) {
    if (!eErrImpact_) {
        ReportFatal(_EFwErrorCode::VFE_00424);
        return;
    }
    if (const auto refusal = StoreFirstImpact(*eErrImpact_, std::move(mtxErrImpact_)))
        ReportFatal(*refusal);
}

std::optional<_EFwErrorCode> _ErrorJournal::StoreFirstImpact(_EErrorImpact eErrImpact_,
                                                             std::shared_ptr<_Mutex> mtxErrImpact_) {
    // Decided and stored under the entry's mutex, or the one handed over, so no reader
    // sees the impact change without it.
    std::shared_ptr<_Mutex> held = TakeHeldMutex();
    if (!held && mtxErrImpact_ && mtxErrImpact_->Take())
        held = mtxErrImpact_;
    const _GiveOnExit giveBack(std::move(held));
    std::lock_guard lock(fmtx_);
    if (ei_)
        return _EFwErrorCode::VFE_00425;
    if (mtxErrImpact_ && m_)
        return _EFwErrorCode::VFE_00426;
    if (mtxErrImpact_)
        m_ = std::move(mtxErrImpact_);
    ei_ = eErrImpact_;
    return std::nullopt;
}

void _ErrorJournal::_UpdateErrorImpact(std::optional<_EErrorImpact> eErrImpact_) {
    if (!eErrImpact_) {
        ReportFatal(_EFwErrorCode::VFE_00427);
        return;
    }
    if (!StoreUpdatedImpact(*eErrImpact_))
        ReportFatal(_EFwErrorCode::VFE_00428);
}

bool _ErrorJournal::StoreUpdatedImpact(_EErrorImpact eErrImpact_) {
    const _GiveOnExit held(TakeHeldMutex());
    std::lock_guard lock(fmtx_);
    if (!ei_)
        return false;
    const bool keepsAbort = *ei_ == _EErrorImpact::eByAbortCmd && IsFrcLinkage(eErrImpact_);
    ei_ = keepsAbort ? _EErrorImpact::eNIByFrcLinkageDueAbortCmd : eErrImpact_;
    return true;
}

void _ErrorJournal::_MakeClone(std::optional<_EErrorImpact> eErrorImpact_, _LogValue tskInst_) {
    if (isInvalid())
        return;
    std::lock_guard lock(fmtx_);
    i_ = std::move(tskInst_);
    bC_ = true;
    ei_ = eErrorImpact_;
}

std::shared_ptr<_Mutex> _ErrorJournal::_LockInstance() const {
    if (isInvalid())
        return nullptr;
    return TakeHeldMutex();
}

}  // namespace velmor
