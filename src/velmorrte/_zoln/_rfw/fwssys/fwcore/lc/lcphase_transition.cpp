/*
 * Carries one lifecycle phase request from validation to an updated flag mask, all under the phase
 * lock. The request is first turned into a pre-check result, which the rule checks then examine in
 * a fixed order; the first verdict other than continue ends the call. Applying edits m_, files a
 * failure record in rm_ when an error came with the request, and then hands the rendered state to
 * _LcFailure. A failed apply puts m_ and the records back, because a failure state and a failure
 * record must exist together or not at all.
 */
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_texts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {

namespace {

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

}  // namespace

// ---- The transition

bool _LcPhase::_SetLcPhase(const _LcPhaseRequest& req_) {
    _Lock lock = _Locked();
    // Without a mask there is nothing to change. Leaving before the publisher exists means tr_ is
    // not raised and no mask is published.
    if (!m_)
        return false;
    // Published on every exit, a failure report's exception included, still under the lock;
    // counted as under way until then.
    struct Publisher {
        explicit Publisher(_LcPhase& phase_) : phase(phase_) { phase.tr_.fetch_add(1, std::memory_order_acq_rel); }
        // Declared after the lock, the publisher is destroyed before it. The mask goes out before
        // the count falls, so a thread that sees the lowered count with acquire order also sees
        // this transition's mask.
        ~Publisher() {
            phase._PublishMask();
            phase.tr_.fetch_sub(1, std::memory_order_acq_rel);
        }
        Publisher(const Publisher&) = delete;
        Publisher& operator=(const Publisher&) = delete;
        _LcPhase& phase;
    } const publisher{*this};
    const std::optional<_TransReqPreCheckResult> pcr = _PreCheckSetRequest(req_);
    if (!pcr)
        return false;
    using Check = _EExecutionCmdID (_LcPhase::*)(const _TransReqPreCheckResult&);
    // Order matters, since the first verdict that is not continue decides the answer. The
    // untracked start/stop rule stands before the same-transition rule, for instance, so such a
    // request ends there whatever the mask holds.
    static constexpr Check kRules[] = {
        &_LcPhase::_CheckRuleViolation__LcAlreadyStopped, &_LcPhase::_CheckRuleViolation__StartTransition,
        &_LcPhase::_CheckRuleViolation__StopTransition, &_LcPhase::_CheckRuleViolation__UnsupportStartStopTransition,
        &_LcPhase::_CheckRuleViolation__ResetSameTransition};
    for (const Check rule : kRules) {
        const _EExecutionCmdID cmd = (this->*rule)(*pcr);
        // Both stop and abort end the call with m_ untouched, but the caller gets different
        // answers: a stop yields true, as the request is accepted without a change, and an abort
        // yields false.
        if (!IsContinue(cmd))
            return IsStop(cmd);
    }
    return _ApplySetRequest(*pcr);
}

// ---- The pre-check

std::string _LcPhase::_ParamsStr(const _LcPhaseRequest& req_, _ELcPhaseTransReq lcTrans_) const {
    // Dereferences lcCID, so it may be called only once the component ID is known to be present. A
    // component without a display name appears as empty text.
    const std::string component = LcCompDisplayName(*req_.lcCID).value_or(std::string());
    return _FormatText(_LcPhaseText(_EFwPhraseID::eLcPhaseImpl_UpdateLcPhase_PreCheckSetRequest_FmtStr_01), _LcMaskHex(m_),
                       component, req_.flagText, TransReqCompactName(lcTrans_), req_.frcErrorTypeName,
                       req_.ataskTypeName);
}

// Turns a raw request into a consistent snapshot, or reports the reason and returns nullopt. It
// reads *m_ without a test, relying on the caller having checked m_ under the lock. Nothing is
// modified here.
std::optional<_TransReqPreCheckResult> _LcPhase::_PreCheckSetRequest(const _LcPhaseRequest& req_) {
    if (!req_.lcCID) {
        _RaiseException(_FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_013), req_.lcCIDTypeName));
        return std::nullopt;
    }
    const _ELcCompID cid = *req_.lcCID;
    // The optional flag encodes three kinds: empty means failed, true means started, false means
    // stopped.
    const _ELcTransKind kind =
        !req_.flag ? _ELcTransKind::eFailed : (*req_.flag ? _ELcTransKind::eStarted : _ELcTransKind::eStopped);
    const _ELcPhaseTransReq lcTrans = ConvertFromLcCompID(cid, kind);
    const std::string paramsStr = _ParamsStr(req_, lcTrans);
    // Rendered before any change, so later error messages show the state the request met, not a
    // half-applied one.
    const std::string paramsCurStateStr =
        paramsStr + _FormatText(_LcPhaseText(_EFwPhraseID::eMisc_Shared_FmtStr_012), _Render().value_or(std::string()));
    // The case number tells the refusals apart in the message: 1 for the task, 2 for the error of
    // a failure request, 3 for the arguments of a start or stop.
    const auto refuse = [&paramsStr](int case_) {
        _RaiseException(_FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_014), case_, paramsStr));
        return std::nullopt;
    };
    if (req_.bTaskGiven && !_IsValidTask(req_.atask.get()))
        return refuse(1);
    if (IsFailureTransitionRequest(lcTrans)) {
        // A missing error gives a null cast too, so a failure request without one is refused, and
        // the short circuit below keeps the null pointer from being dereferenced.
        const bool bFatal = dynamic_cast<const _FatalLog*>(req_.frcError.get()) != nullptr;
        if (!bFatal || req_.frcError->hasNoErrorImpact())
            return refuse(2);
    } else if (!req_.bFlagIsBool || req_.bFrcErrorGiven) {
        return refuse(3);
    }
    const _LcCompFlags flags = LcCompFlags(cid);
    std::optional<_ELcPhaseFlag> request;
    std::optional<_ELcPhaseFlag> inverse;
    // A component without a started flag has no phase flags to request, so it is reported and
    // refused. Beyond this branch, request is set for every kind, which makes the later
    // dereference valid.
    if (flags.started) {
        request = kind == _ELcTransKind::eStarted ? *flags.started
                  : kind == _ELcTransKind::eStopped ? flags.stopped
                                                    : flags.failed;
        // Stopping and failing both take the started flag away again. Example: a failure request
        // on a started component yields request = failed and inverse = started, so applying it
        // swaps one for the other.
        if (kind != _ELcTransKind::eStarted)
            inverse = *flags.started;
    } else {
        _RaiseException(_FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_009), 1, TransReqCompactName(lcTrans),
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
    _RaiseException(_FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_004), pcr_.paramsCurStateStr));
    return _EExecutionCmdID::eAbortOrFailed;
}

// Refuses to start a component whose failed or stopped flag is already in the mask: a component
// starts once and is not restarted.
_EExecutionCmdID _LcPhase::_CheckRuleViolation__StartTransition(const _TransReqPreCheckResult& pcr_) {
    if (!IsStartTransitionRequest(pcr_.lcTrans) || !(pcr_.bStopSeeded || pcr_.bFailSeeded))
        return _EExecutionCmdID::eContinueOrOK;
    _RaiseException(_FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_005), pcr_.paramsCurStateStr));
    return _EExecutionCmdID::eAbortOrFailed;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__StopTransition(const _TransReqPreCheckResult& pcr_) {
    if (!IsStopTransitionRequest(pcr_.lcTrans) || !pcr_.bFailSeeded)
        return _EExecutionCmdID::eContinueOrOK;
    _RaiseException(_FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_006), pcr_.paramsCurStateStr));
    return _EExecutionCmdID::eAbortOrFailed;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__UnsupportStartStopTransition(const _TransReqPreCheckResult& pcr_) {
    if (IsFailureTransitionRequest(pcr_.lcTrans) || !IsUntrackedStartStopFlag(pcr_.ebfRequest))
        return _EExecutionCmdID::eContinueOrOK;
    // Accepted without effect: the caller sees true, while the mask and the records stay as they
    // are.
    return _EExecutionCmdID::eStopOrNOK;
}

_EExecutionCmdID _LcPhase::_CheckRuleViolation__ResetSameTransition(const _TransReqPreCheckResult& pcr_) {
    if (IsFailureTransitionRequest(pcr_.lcTrans) && IsManyMemberFailedFlag(pcr_.ebfRequest)) {
        // The group flag cannot tell which member failed, so the record for this component and
        // task decides. With task A recorded, a second failure of A is aborted, while a first
        // failure of task B continues although the flag is already set.
        const bool bFailedBefore = rm_.FindFrcRecord(pcr_.lcCompID, pcr_.absTask.get()) != nullptr;
        return bFailedBefore ? _EExecutionCmdID::eAbortOrFailed : _EExecutionCmdID::eContinueOrOK;
    }
    // For all other requests the flag itself is the memory: asking for a state already set ends as
    // a success that changes nothing.
    return pcr_.bRequestSeeded ? _EExecutionCmdID::eStopOrNOK : _EExecutionCmdID::eContinueOrOK;
}

// ---- Applying

bool _LcPhase::_FailApply(_ELcPhaseFlag prev_, const std::string& xcpMsg_) {
    // Restored before reporting, because the report may throw; the mask published on the way out
    // is then the earlier one.
    m_ = prev_;
    _RaiseException(xcpMsg_);
    return false;
}

// Works in steps that can each fail: drop the inverse flag, add the requested one, file the
// record, then cross-check. Every failure exit restores prev, and those after the record was filed
// must call undo first.
bool _LcPhase::_ApplySetRequest(const _TransReqPreCheckResult& pcr_) {
    const _ELcPhaseFlag prev = *m_;
    const auto numbered = [&pcr_](_EFwPhraseID id_, int step_) {
        return _FormatText(_LcPhaseText(id_), step_, pcr_.paramsCurStateStr);
    };
    if (pcr_.ebfRequestInv) {
        m_ = RemoveLcBitFlag(*m_, *pcr_.ebfRequestInv);
        if (IsLcBitFlagSet(*m_, *pcr_.ebfRequestInv))
            return _FailApply(prev, _FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_007), pcr_.paramsCurStateStr));
    }
    m_ = AddLcBitFlag(*m_, pcr_.ebfRequest);
    if (!IsLcBitFlagSet(*m_, pcr_.ebfRequest))
        return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_008, 1));
    // A further member of a many-member group fails after another: the mask is already
    // there, the new failure still gets its own record.
    const bool bFurtherMember = pcr_.fatalError && IsManyMemberFailedFlag(pcr_.ebfRequest);
    // An unchanged mask means the request had no effect, which is an error except for a further
    // member, whose group flag was set by an earlier failure.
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
        // The record keeps a clone, taken before the impact of the reported entry is changed
        // below. An entry that is already a clone is filed directly.
        const std::shared_ptr<_LogItem> entry = bClone ? pcr_.fatalError : pcr_.fatalError->Clone();
        if (!entry)
            return _FailApply(prev, _FormatText(_LcPhaseText(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_010), _LcEntryTypeName(pcr_.fatalError),
                                                pcr_.paramsCurStateStr, pcr_.fatalError->ToString()));
        bAdded = rm_.AddFrcRecord(pcr_.lcCompID, entry, pcr_.absTask.get());
        // Looks the record up again after adding it, so success means it can really be found under
        // this component and task. undo drops the last record only if one was added.
        if (!bAdded || !HasLcCompFRC(pcr_.lcCompID, pcr_.absTask.get())) {
            undo();
            return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_008, 3));
        }
        if (!bClone) {
            if (auto* journal = dynamic_cast<_ErrorJournal*>(pcr_.fatalError.get())) {
                linked = pcr_.fatalError;
                // The earlier impact is saved first, since undo needs it to put the reported entry
                // back if the cross-check fails.
                linkedImpact = journal->errorImpact();
                journal->_UpdateErrorImpact(_EErrorImpact::eNIByFrcLinkage);
            }
        }
    }
    const bool bRecord = rm_.firstFrcRecord() != nullptr;
    const bool bFailed = hasLcAnyFailureState();
    // The mask and the records must agree. Step 4 reports a failure state without a record, step 5
    // a record without a failure state.
    if (bFailed != bRecord) {
        undo();
        return _FailApply(prev, numbered(_EFwPhraseID::eLogMsg_LcPhaseImpl_TID_012, bFailed ? 4 : 5));
    }
    _Publish();
    return true;
}

// Gathers text, panel and count while the transition still holds the lock, so the three describe
// one state. If the interpreter can no longer run, the hand-over is skipped and the transition
// still counts as successful.
void _LcPhase::_Publish() {
    const std::optional<std::string> text = _Render();
    const std::shared_ptr<_LcFrcPanel> view = lcFrcPanel();
    const long long count = static_cast<long long>(rm_.size());
    _AttachScope attached;  // the guard thread is the host's; a C++ caller may not be
    if (!attached.canRun())
        return;
    _LcFailure::_SetCurrentLcPhase(text, _PyLcFrcPanelOf(view), count);
}

}  // namespace velmor
