#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

#include <array>
#include <format>

namespace nb = nanobind;

namespace velmor {

namespace {

std::string Phrase(_EFwPhraseID id_) {
    return _FwTDbCore::GetText(id_);
}

std::string HexOf(std::optional<_ELcPhaseFlag> m_) {
    return std::format("{:#x}", m_ ? _LcBits(*m_) : 0U);
}

// The flags whose groups have many members: a further member may fail after another.
bool IsManyMemberFailedFlag(_ELcPhaseFlag f_) {
    using enum _ELcPhaseFlag;
    return f_ == ebfFwCompFailed || f_ == ebfXTaskFailed || f_ == ebfMiscCompFailed;
}

// Starts and stops the state does not track: those of the many-member groups.
bool IsUntrackedStartStopFlag(_ELcPhaseFlag f_) {
    using enum _ELcPhaseFlag;
    return f_ == ebfFwCompStarted || f_ == ebfFwCompStopped || f_ == ebfXTaskStarted || f_ == ebfXTaskStopped ||
           f_ == ebfMiscCompStarted || f_ == ebfMiscCompStopped;
}

std::string FatalTypeName(const std::shared_ptr<_LogItem>& ferr_) {
    return dynamic_cast<const _FatalLog*>(ferr_.get()) != nullptr ? "_FatalLog" : "_LogItem";
}

std::string FlagText(std::optional<bool> flag_) {
    if (!flag_)
        return std::string(_CommonDefines::_STR_NONE);
    return *flag_ ? "True" : "False";
}

}  // namespace

_LcPhaseRequest _LcPhaseRequest::Of(_ELcCompID lcCID_, std::optional<bool> bStartStopFailFlag_,
                                    std::shared_ptr<_LogItem> frcError_, std::shared_ptr<_AbsCoreTask> atask_) {
    _LcPhaseRequest req;
    req.lcCID = lcCID_;
    req.flag = bStartStopFailFlag_;
    req.flagText = FlagText(bStartStopFailFlag_);
    req.bFrcErrorGiven = frcError_ != nullptr;
    if (frcError_)
        req.frcErrorTypeName = dynamic_cast<const _FatalLog*>(frcError_.get()) ? "_FatalLog" : "_LogItem";
    req.frcError = std::move(frcError_);
    req.bTaskGiven = atask_ != nullptr;
    if (atask_)
        req.ataskTypeName = "_AbsCoreTask";
    req.atask = std::move(atask_);
    return req;
}

// ---- Queries

_LcPhase::_Lock _LcPhase::_Locked() const {
    return _LockDetached(l_);
}

template <class F>
bool _LcPhase::_Query(bool fallback_, F test_) const {
    _Lock lock = _Locked();
    return m_ ? test_(*m_) : fallback_;
}

bool _LcPhase::_IsSet(_ELcPhaseFlag flag_, bool fallback_) const {
    return _Query(fallback_, [flag_](_ELcPhaseFlag m) { return IsLcBitFlagSet(m, flag_); });
}

bool _LcPhase::isLcCoreOperable() const {
    using enum _ELcPhaseFlag;
    return _IsSet(ebfLcStarted | ebfTMgrStarted | ebfFwHubStarted, false);
}
bool _LcPhase::isLcOperable() const {
    using enum _ELcPhaseFlag;
    return _Query(false, [](_ELcPhaseFlag m) {
        return IsLcBitFlagSet(m, ebfLcStarted | ebfTMgrStarted | ebfFwHubStarted) &&
               !IsAnyFailedBitFlagSet(_LcBits(m));
    });
}
bool _LcPhase::isLcStarted() const { return _IsSet(_ELcPhaseFlag::ebfLcStarted, false); }
bool _LcPhase::isTaskManagerStarted() const { return _IsSet(_ELcPhaseFlag::ebfTMgrStarted, false); }
bool _LcPhase::isFwHubStarted() const { return _IsSet(_ELcPhaseFlag::ebfFwHubStarted, false); }
bool _LcPhase::isMainXTaskStarted() const { return _IsSet(_ELcPhaseFlag::ebfMainXTaskStarted, false); }
bool _LcPhase::isLcStopped() const { return _IsSet(_ELcPhaseFlag::ebfLcStopped, true); }
bool _LcPhase::isTaskManagerStopped() const { return _IsSet(_ELcPhaseFlag::ebfTMgrStopped, false); }
bool _LcPhase::isFwHubStopped() const { return _IsSet(_ELcPhaseFlag::ebfFwHubStopped, true); }
bool _LcPhase::isMainXTaskStopped() const { return _IsSet(_ELcPhaseFlag::ebfMainXTaskStopped, true); }
bool _LcPhase::isLcFailed() const { return _IsSet(_ELcPhaseFlag::ebfLcFailed, true); }
bool _LcPhase::isTaskManagerFailed() const { return _IsSet(_ELcPhaseFlag::ebfTMgrFailed, false); }
bool _LcPhase::isFwCompFailed() const { return _IsSet(_ELcPhaseFlag::ebfFwCompFailed, true); }
bool _LcPhase::isFwHubFailed() const { return _IsSet(_ELcPhaseFlag::ebfFwHubFailed, true); }
bool _LcPhase::isUThreadFailed() const { return _IsSet(_ELcPhaseFlag::ebfUThreadFailed, false); }
bool _LcPhase::isXTaskFailed() const { return _IsSet(_ELcPhaseFlag::ebfXTaskFailed, false); }
bool _LcPhase::isMainXTaskFailed() const { return _IsSet(_ELcPhaseFlag::ebfMainXTaskFailed, false); }
bool _LcPhase::isMiscCompFailed() const { return _IsSet(_ELcPhaseFlag::ebfMiscCompFailed, false); }
bool _LcPhase::isLcStartedExclusive() const {
    return _Query(false, [](_ELcPhaseFlag m) { return m == _ELcPhaseFlag::ebfLcStarted; });
}
bool _LcPhase::hasLcAnyFailureState() const {
    return _Query(true, [](_ELcPhaseFlag m) { return IsAnyFailedBitFlagSet(_LcBits(m)); });
}
bool _LcPhase::_isLcIdle() const {
    return _Query(false, [](_ELcPhaseFlag m) { return IsLcIdle(m); });
}
std::optional<_ELcPhaseFlag> _LcPhase::_mask() const {
    _Lock lock = _Locked();
    return m_;
}
std::size_t _LcPhase::_numFrcRecords() const {
    _Lock lock = _Locked();
    return rm_.size();
}

std::shared_ptr<_LcFrcPanel> _LcPhase::lcFrcPanel() const {
    _Lock lock = _Locked();
    if (!m_)
        return nullptr;
    const std::shared_ptr<_FrcRecord> first = rm_.firstFrcRecord();
    return first ? first->_CloneFrcView() : nullptr;
}

bool _LcPhase::HasLcCompFRC(std::optional<_ELcCompID> lcCID_, const _AbsCoreTask* atask_) {
    _Lock lock = _Locked();
    return m_ && rm_.FindFrcRecord(lcCID_, atask_) != nullptr;
}

std::shared_ptr<_LcFrcPanel> _LcPhase::GetLcCompFrcView(std::optional<_ELcCompID> lcCID_,
                                                        const _AbsCoreTask* atask_) {
    _Lock lock = _Locked();
    if (!m_)
        return nullptr;
    const std::shared_ptr<_FrcRecord> rec = rm_.FindFrcRecord(lcCID_, atask_);
    return rec ? rec->_CloneFrcView() : nullptr;
}

void _LcPhase::_CleanUpByOwnerRequest() {
    _Lock lock = _Locked();
    if (!m_)
        return;
    rm_.CleanUp();
    m_.reset();
}

// ---- The error report

void _LcPhase::_RaiseException(const std::string& xcpMsg_) {
    if (vlogapi::_IsVSystemExitEnabled() && PyThreadState_GetUnchecked() != nullptr) {
        PyErr_SetObject(PyExc_SystemExit, nb::str(xcpMsg_.c_str(), xcpMsg_.size()).ptr());
        throw nb::python_error();
    }
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00413);
}

// ---- The transition

bool _LcPhase::_SetLcPhase(const _LcPhaseRequest& req_) {
    _Lock lock = _Locked();
    if (!m_)
        return false;
    const std::optional<_TransReqPreCheckResult> pcr = _PreCheckSetRequest(req_);
    if (!pcr)
        return false;
    using Check = _EExecutionCmdID (_LcPhase::*)(const _TransReqPreCheckResult&);
    static constexpr Check kRules[] = {
        &_LcPhase::_CheckRuleViolation__LcAlreadyStopped, &_LcPhase::_CheckRuleViolation__StartTransition,
        &_LcPhase::_CheckRuleViolation__StopTransition, &_LcPhase::_CheckRuleViolation__UnsupportStartStopTransition,
        &_LcPhase::_CheckRuleViolation__ResetSameTransition};
    for (const Check rule : kRules) {
        const _EExecutionCmdID cmd = (this->*rule)(*pcr);
        if (!IsContinue(cmd))
            return IsStop(cmd);
    }
    return _ApplySetRequest(*pcr);
}

// ---- The pre-check

std::string _LcPhase::_ParamsStr(const _LcPhaseRequest& req_, _ELcPhaseTransReq lcTrans_) const {
    const std::string component = LcCompDisplayName(*req_.lcCID).value_or(std::string());
    return _FormatText(Phrase(_EFwPhraseID::eLcPhaseImpl_UpdateLcPhase_PreCheckSetRequest_FmtStr_01), HexOf(m_),
                       component, req_.flagText, TransReqCompactName(lcTrans_), req_.frcErrorTypeName,
                       req_.ataskTypeName);
}

std::optional<_TransReqPreCheckResult> _LcPhase::_PreCheckSetRequest(const _LcPhaseRequest& req_) {
    if (!req_.lcCID) {
        _RaiseException(_FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_013), req_.lcCIDTypeName));
        return std::nullopt;
    }
    const _ELcCompID cid = *req_.lcCID;
    const _ELcTransKind kind =
        !req_.flag ? _ELcTransKind::eFailed : (*req_.flag ? _ELcTransKind::eStarted : _ELcTransKind::eStopped);
    const _ELcPhaseTransReq lcTrans = ConvertFromLcCompID(cid, kind);
    const std::string paramsStr = _ParamsStr(req_, lcTrans);
    const std::string paramsCurStateStr =
        paramsStr + _FormatText(Phrase(_EFwPhraseID::eMisc_Shared_FmtStr_012), _Render().value_or(std::string()));
    const auto refuse = [&paramsStr](int case_) {
        _RaiseException(_FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_014), case_, paramsStr));
        return std::nullopt;
    };
    if (req_.bTaskGiven && !_IsValidTask(req_.atask.get()))
        return refuse(1);
    if (IsFailureTransitionRequest(lcTrans)) {
        const bool bFatal = dynamic_cast<const _FatalLog*>(req_.frcError.get()) != nullptr;
        if (!bFatal || req_.frcError->hasNoErrorImpact())
            return refuse(2);
    } else if (!req_.bFlagIsBool || req_.bFrcErrorGiven) {
        return refuse(3);
    }
    const _LcCompFlags flags = LcCompFlags(cid);
    std::optional<_ELcPhaseFlag> request;
    std::optional<_ELcPhaseFlag> inverse;
    if (flags.started) {
        request = kind == _ELcTransKind::eStarted ? *flags.started
                  : kind == _ELcTransKind::eStopped ? flags.stopped
                                                    : flags.failed;
        if (kind != _ELcTransKind::eStarted)
            inverse = *flags.started;
    } else {
        _RaiseException(_FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_009), 1, TransReqCompactName(lcTrans),
                                    LcCompDisplayName(cid).value_or(std::string())));
        return std::nullopt;
    }
    return _TransReqPreCheckResult{.absTask = req_.atask,
                                   .fatalError = req_.frcError,
                                   .lcTrans = lcTrans,
                                   .lcCompID = cid,
                                   .paramsStr = paramsStr,
                                   .paramsCurStateStr = paramsCurStateStr,
                                   .ebfRequest = *request,
                                   .ebfCpFailed = flags.failed,
                                   .ebfCpStopped = flags.stopped,
                                   .ebfRequestInv = inverse,
                                   .bStopSeeded = IsLcBitFlagSet(*m_, flags.failed),
                                   .bFailSeeded = IsLcBitFlagSet(*m_, flags.stopped),
                                   .bRequestSeeded = IsLcBitFlagSet(*m_, *request)};
}

// ---- The rule checks

_EExecutionCmdID _LcPhase::_CheckRuleViolation__LcAlreadyStopped(const _TransReqPreCheckResult& pcr_) {
    if (!isLcStopped())
        return _EExecutionCmdID::eContinueOrOK;
    _RaiseException(_FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_004), pcr_.paramsCurStateStr));
    return _EExecutionCmdID::eAbortOrFailed;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__StartTransition(const _TransReqPreCheckResult& pcr_) {
    if (!IsStartTransitionRequest(pcr_.lcTrans) || !(pcr_.bStopSeeded || pcr_.bFailSeeded))
        return _EExecutionCmdID::eContinueOrOK;
    _RaiseException(_FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_005), pcr_.paramsCurStateStr));
    return _EExecutionCmdID::eAbortOrFailed;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__StopTransition(const _TransReqPreCheckResult& pcr_) {
    if (!IsStopTransitionRequest(pcr_.lcTrans) || !pcr_.bFailSeeded)
        return _EExecutionCmdID::eContinueOrOK;
    _RaiseException(_FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_006), pcr_.paramsCurStateStr));
    return _EExecutionCmdID::eAbortOrFailed;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__UnsupportStartStopTransition(const _TransReqPreCheckResult& pcr_) {
    if (IsFailureTransitionRequest(pcr_.lcTrans) || !IsUntrackedStartStopFlag(pcr_.ebfRequest))
        return _EExecutionCmdID::eContinueOrOK;
    return _EExecutionCmdID::eStopOrNOK;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__ResetSameTransition(const _TransReqPreCheckResult& pcr_) {
    if (IsFailureTransitionRequest(pcr_.lcTrans) && IsManyMemberFailedFlag(pcr_.ebfRequest)) {
        const bool bFailedBefore = rm_.FindFrcRecord(pcr_.lcCompID, pcr_.absTask.get()) != nullptr;
        return bFailedBefore ? _EExecutionCmdID::eAbortOrFailed : _EExecutionCmdID::eContinueOrOK;
    }
    return pcr_.bRequestSeeded ? _EExecutionCmdID::eStopOrNOK : _EExecutionCmdID::eContinueOrOK;
}

// ---- Applying

bool _LcPhase::_FailApply(_ELcPhaseFlag prev_, const std::string& xcpMsg_) {
    m_ = prev_;
    _RaiseException(xcpMsg_);
    return false;
}

bool _LcPhase::_ApplySetRequest(const _TransReqPreCheckResult& pcr_) {
    const _ELcPhaseFlag prev = *m_;
    const auto numbered = [&pcr_](_EFwPhraseID id_, int step_) {
        return _FormatText(Phrase(id_), step_, pcr_.paramsCurStateStr);
    };
    if (pcr_.ebfRequestInv) {
        m_ = RemoveLcBitFlag(*m_, *pcr_.ebfRequestInv);
        if (IsLcBitFlagSet(*m_, *pcr_.ebfRequestInv))
            return _FailApply(prev, _FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_007), pcr_.paramsCurStateStr));
    }
    m_ = AddLcBitFlag(*m_, pcr_.ebfRequest);
    if (!IsLcBitFlagSet(*m_, pcr_.ebfRequest))
        return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_008, 1));
    // A further member of a many-member group fails after another: the mask is already
    // there, the new failure still gets its own record.
    const bool bFurtherMember = pcr_.fatalError && IsManyMemberFailedFlag(pcr_.ebfRequest);
    if (*m_ == prev && !bFurtherMember)
        return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_008, 2));

    // Kept so that a failure exit after the add undoes it all: mask and records agree.
    bool bAdded = false;
    std::shared_ptr<_LogItem> linked;  // the reported entry whose impact was changed
    std::optional<_EErrorImpact> linkedImpact;
    const auto undo = [&] {
        if (bAdded)
            rm_._DropLastFrcRecord();
        if (auto* journal = dynamic_cast<_ErrorJournal*>(linked.get()))
            journal->_UpdateErrorImpact(linkedImpact);
    };
    if (pcr_.fatalError) {
        const bool bClone = pcr_.fatalError->isClone();
        const std::shared_ptr<_LogItem> entry = bClone ? pcr_.fatalError : pcr_.fatalError->Clone();
        if (!entry)
            return _FailApply(prev, _FormatText(Phrase(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_010), FatalTypeName(pcr_.fatalError),
                                                pcr_.paramsCurStateStr, pcr_.fatalError->ToString()));
        bAdded = rm_.AddFrcRecord(pcr_.lcCompID, entry, pcr_.absTask.get());
        if (!bAdded || !HasLcCompFRC(pcr_.lcCompID, pcr_.absTask.get())) {
            undo();
            return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_008, 3));
        }
        if (!bClone) {
            if (auto* journal = dynamic_cast<_ErrorJournal*>(pcr_.fatalError.get())) {
                linked = pcr_.fatalError;
                linkedImpact = journal->errorImpact();
                journal->_UpdateErrorImpact(_EErrorImpact::eNIByFrcLinkage);
            }
        }
    }
    const bool bRecord = rm_.firstFrcRecord() != nullptr;
    const bool bFailed = hasLcAnyFailureState();
    if (bFailed != bRecord) {
        undo();
        return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_012, bFailed ? 4 : 5));
    }
    _Publish();
    return true;
}

void _LcPhase::_Publish() {
    const std::optional<std::string> text = _Render();
    const std::shared_ptr<_LcFrcPanel> view = lcFrcPanel();
    const long long count = static_cast<long long>(rm_.size());
    _AttachScope attached;  // the guard thread is the host's; a C++ caller may not be
    if (!attached.canRun())
        return;
    _LcFailure::_SetCurrentLcPhase(text, _PyLcFrcPanelOf(view), count);
}

// ---- Rendering

std::optional<std::string> _LcPhase::_Render(bool bCompact_) const {
    if (!_mask())
        return std::nullopt;
    const bool bCompact = bCompact_ && !hasLcAnyFailureState();
    _Lock lock = _Locked();
    if (!m_)
        return std::nullopt;
    std::string body;
    if (IsLcIdle(*m_)) {
        body = Phrase(_EFwPhraseID::eLcPhaseImpl_ToString_01);
    } else {
        using enum _ELcPhaseTransReq;
        const std::string srv = Phrase(_EFwPhraseID::eMisc_Shared_Name_Srv);
        const std::string main = Phrase(_EFwPhraseID::eMisc_Shared_Name_Main);
        const std::string xtask = Phrase(_EFwPhraseID::eMisc_Shared_Name_XTask);
        const std::string mainXTask = Phrase(_EFwPhraseID::eMisc_Shared_Name_MainXTask);
        const std::string uthread = Phrase(_EFwPhraseID::eMisc_Shared_Name_UThread);
        const std::string sep = Phrase(_EFwPhraseID::eMisc_Shared_FmtStr_027);
        struct Item {
            bool test;
            _ELcPhaseTransReq req;
        };
        struct Row {
            std::string_view prefix;
            Item items[3];  // the first whose test holds decides; unused ones never do
            const std::string* oldName;  // null: the compact name as it is
            const std::string* newName;
        };
        const _ELcPhaseFlag m = *m_;
        const auto set = [m](_ELcPhaseFlag f_) { return IsLcBitFlagSet(m, f_); };
        using enum _ELcPhaseFlag;
        const Row rows[] = {
            {_CommonDefines::_CHAR_SIGN_SPACE,
             {{set(ebfLcFailed), eLcFailed}, {set(ebfLcStarted), eLcStarted}, {set(ebfLcStopped), eLcStopped}},
             nullptr, nullptr},
            {sep,
             {{set(ebfTMgrFailed), eTMgrFailed}, {set(ebfTMgrStarted), eTMgrStarted}, {set(ebfTMgrStopped), eTMgrStopped}},
             nullptr, nullptr},
            {sep, {{set(ebfFwCompFailed), eFwSrvFailed}}, nullptr, nullptr},
            {sep,
             {{set(ebfFwHubFailed), eFwSrvFailed}, {set(ebfFwHubStarted), eFwSrvStarted}, {set(ebfFwHubStopped), eFwSrvStopped}},
             &srv, &main},
            {sep, {{set(ebfUThreadFailed), eXTaskFailed}}, &xtask, &uthread},
            {sep, {{set(ebfXTaskFailed), eXTaskFailed}}, nullptr, nullptr},
            {sep,
             {{set(ebfMainXTaskFailed), eXTaskFailed}, {set(ebfMainXTaskStarted), eXTaskStarted},
              {set(ebfMainXTaskStopped), eXTaskStopped}},
             &xtask, &mainXTask},
            {sep, {{set(ebfMiscCompFailed), eMiscCompFailed}}, nullptr, nullptr},
        };
        for (const Row& row : rows) {
            for (const Item& item : row.items) {
                if (!item.test)
                    continue;
                std::string name = TransReqCompactName(item.req);
                if (row.oldName != nullptr && !row.oldName->empty()) {
                    if (const std::size_t at = name.find(*row.oldName); at != std::string::npos)
                        name.replace(at, row.oldName->size(), *row.newName);
                }
                body += std::string(row.prefix) + name;
                break;
            }
        }
    }
    std::string line = vlogapi::_IsReleaseModeEnabled()
                           ? _FormatText(Phrase(_EFwPhraseID::eLcPhaseImpl_ToString_03), body)
                           : _FormatText(Phrase(_EFwPhraseID::eLcPhaseImpl_ToString_02), HexOf(m_), body);
    if (const std::shared_ptr<_FrcRecord> first = rm_.firstFrcRecord()) {
        const _LogValue code = first->errorCode();
        const long long* number = code.integer();
        const bool bShown = number != nullptr && *number != _LogErrorCode::_GetAnonymousErrorCode();
        line += bShown ? _FormatText(Phrase(_EFwPhraseID::eLcPhaseImpl_ToString_04), *number)
                       : _FormatText(Phrase(_EFwPhraseID::eLcPhaseImpl_ToString_04), _CommonDefines::_CHAR_SIGN_DASH);
    }
    if (!bCompact) {
        if (const std::optional<std::string> records = rm_.ToString())
            line += std::string(_CommonDefines::_CHAR_SIGN_LF) + std::string(_CommonDefines::_CHAR_SIGN_TAB) + *records;
    }
    return line;
}

}  // namespace velmor
