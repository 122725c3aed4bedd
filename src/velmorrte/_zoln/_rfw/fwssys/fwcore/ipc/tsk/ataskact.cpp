/*
 * Turns a requested task operation into a call type from the task's state, the operation and two
 * facts about its host thread. _ATaskActRules picks one of three rule sets by state (not started,
 * terminating, active), and a set entered with a state outside its class logs a fatal error and
 * answers eNA. _ATaskActPreCheck keeps the operation, the phase object and the thread object, runs
 * the rules once in _Construct and again at each Update, and stores the last answer. That answer
 * is a snapshot: the state can move on before the caller acts on it.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using CT = _EATaskActCTID;
using Op = _EATaskActID;
using S = _ETaskState;

bool IsStartOrRestart(Op op_) {
    return op_ == Op::eStart || op_ == Op::eRestart;
}

CT ByThread(const _HostThreadFacts& facts_) {
    return facts_.bOwn ? CT::eSyncOP : CT::eASyncOP;
}

// A join of a task whose host thread may still run.
CT JoinOfLiveThread(const _HostThreadFacts& facts_) {
    // FactsOf sets bJoinable whenever bOwn is set, so this refusal concerns other threads only. A
    // join on the task's own thread falls through to eIgnore instead of waiting for itself.
    if (!facts_.bJoinable)
        return CT::eNA;
    return facts_.bOwn ? CT::eIgnore : CT::eSyncOP;
}

CT Refused(_EFwErrorCode code_) {
    vlogapi::_LogOEC(true, code_);
    return CT::eNA;
}

CT NotStartedRules(S state_, Op op_, const _HostThreadFacts& facts_) {
    if (IsStarted(state_))
        return Refused(_EFwErrorCode::VFE_00184);
    // Stop, cancel and join find nothing to act on before a start, so they are ignorable rather
    // than refused.
    return IsStartOrRestart(op_) ? ByThread(facts_) : CT::eIgnore;
}

CT TerminatingRules(S state_, Op op_, const _HostThreadFacts& facts_) {
    if (!IsTerminating(state_))
        return Refused(_EFwErrorCode::VFE_00185);
    if (IsStartOrRestart(op_))
        return CT::eNA;
    return op_ == Op::eJoin ? JoinOfLiveThread(facts_) : CT::eIgnore;
}

CT ActiveRules(S state_, Op op_, const _HostThreadFacts& facts_) {
    if (!IsStarted(state_) || IsTerminating(state_))
        return Refused(_EFwErrorCode::VFE_00186);
    const bool bRunning = IsRunning(state_);
    // A started task that is not running can be restarted but not started: eRestart from another
    // thread gives eASyncOP, while eStart gives eNA. While it runs, both give eNA.
    if (IsStartOrRestart(op_))
        return (bRunning || op_ == Op::eStart) ? CT::eNA : ByThread(facts_);
    if (op_ == Op::eJoin)
        return bRunning ? JoinOfLiveThread(facts_) : CT::eIgnore;
    return bRunning ? CT::eSyncOP : CT::eIgnore;
}

_HostThreadFacts FactsOf(nb::handle dht_) {
    const bool bOwn = _PyIsCurThread(dht_);
    // The calling thread counts as joinable even when it is the main or start-up thread, which
    // turns a self-join into eIgnore instead of eNA.
    return {.bOwn = bOwn, .bJoinable = bOwn || (!_PyIsStartupThread(dht_) && !_PyIsMainThread(dht_))};
}

}  // namespace

// Example: eJoin on a running task hosted by an ordinary other thread has bOwn false and bJoinable
// true, so ActiveRules answers eSyncOP. If the main thread hosts it, bJoinable is false and the
// answer is eNA.
_EATaskActCTID _ATaskActRules(int state_, _EATaskActID op_, const _HostThreadFacts& facts_) {
    const auto state = static_cast<S>(state_);
    if (!IsStarted(state))
        return NotStartedRules(state, op_, facts_);
    if (IsTerminating(state))
        return TerminatingRules(state, op_, facts_);
    return ActiveRules(state, op_, facts_);
}

void _ATaskActPreCheck::_Construct(_EATaskActID taskOpID_, std::shared_ptr<_TaskPhase> tskState_,
                                   nb::handle dhThrd_, nb::handle bEnclHThrd_, bool bReportErr_) {
    if (!tskState_) {
        CleanUp();
        return;
    }
    bE_ = nb::borrow(bEnclHThrd_);
    id_ = taskOpID_;
    dht_ = nb::borrow(dhThrd_);
    tst_ = std::move(tskState_);
    idct_ = CT::eNA;
    (void)Update(std::nullopt, bReportErr_);
}

_EATaskActCTID _ATaskActPreCheck::Update(std::optional<_EATaskActID> taskOpID_, bool bReportErr_) {
    if (!tst_)
        return CT::eNA;
    // Replaced ahead of the state test, so the new operation stays held even when this evaluation
    // ends in eNA.
    if (taskOpID_)
        id_ = taskOpID_;
    const std::optional<S> state = (id_ && tst_->isValid()) ? tst_->_GetStateID() : std::nullopt;
    if (!state) {
        // This eNA is stored without a VUE_00012 report; only an eNA from the rules is reported.
        idct_ = CT::eNA;
        return CT::eNA;
    }
    const CT result = _ATaskActRules(static_cast<int>(*state), *id_, FactsOf(dht_));
    if (result == CT::eNA && bReportErr_)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00012);
    idct_ = result;
    return result;
}

// Stricter than bJoinable on the calling thread, which it excludes, and looser on the main thread,
// which it does not test for.
bool _ATaskActPreCheck::IsJoinableHostThread(nb::handle hostThrd_) {
    return _PyIsHostThread(hostThrd_) && !_PyIsCurThread(hostThrd_) && !_PyIsStartupThread(hostThrd_);
}

std::optional<std::string> _ATaskActPreCheck::_ToText() const {
    if (!id_)
        return std::nullopt;
    const std::string_view callType = idct_ ? _EnumName(*idct_) : std::string_view(_CommonDefines::_STR_NONE);
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_001), std::string(_EnumName(*id_)),
                       std::string(callType));
}

void _ATaskActPreCheck::_CleanUp() {
    bE_ = nb::object();
    id_.reset();
    dht_ = nb::object();
    tst_.reset();
    idct_.reset();
}

}  // namespace velmor
