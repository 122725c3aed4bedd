// The process manager's registration, cycle, hand-out, tear-down and clean-up.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcprocdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using PmTable = std::vector<std::pair<long long, std::shared_ptr<_ProcEntry>>>;

// The class-level table, in insertion order. Changed under the singleton's md_; its
// size is atomic for the text form, which reads it without a lock.
PmTable pmTable;
std::atomic<std::size_t> pmTableSize{0};

void PmPublishSize() { pmTableSize.store(pmTable.size(), std::memory_order_release); }

// Removable: no agent, detached, or attached with its process ended.
bool PmIsRemovable(const std::shared_ptr<_IXProcBroker>& agent_) {
    return !agent_ || !agent_->_isAttachedToFW() || agent_->_isTerminated();
}

bool PmIsJoinable(const std::shared_ptr<_IXProcBroker>& agent_) {
    return agent_ && agent_->_isAttachedToFW() && !agent_->_isTerminated() && agent_->_isStarted();
}

}  // namespace

std::size_t _SvcProcDirector::_TableSize() noexcept { return pmTableSize.load(std::memory_order_acquire); }

std::vector<std::pair<long long, std::shared_ptr<_ProcEntry>>> _SvcProcDirector::_TableSnapshot() const {
    const std::shared_ptr<_Mutex> md = md_.load(std::memory_order_acquire);
    std::optional<_MutexScope> dataHold;
    if (md)
        dataHold.emplace(*md);
    return pmTable;
}

void _SvcProcDirector::_SetUpProcDirector() {
    ma_.store(_Mutex::Create(), std::memory_order_release);
    md_.store(_Mutex::Create(), std::memory_order_release);
}

bool _SvcProcDirector::_IsServing(nb::handle self_) const {
    return !_isInvalid() && _RblIsRunning(self_) && !_PcHasLcAnyFailureState() && !_PcIsLcMonShutdownEnabled();
}

bool _SvcProcDirector::_AddProcess(nb::handle self_, const std::shared_ptr<_IXProcConn>& xprocConn_, std::optional<long long> puid_) {
    if (_isInvalid() || !_RblIsRunning(self_))
        return false;
    const std::shared_ptr<_HCDRS> gate = _fwSSM();
    if (gate && gate->hpDrsAA())
        return false;  // engaged or expired: the lifecycle prepares its shutdown
    if (_PcHasLcAnyFailureState()) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00237, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SvcProcDirector_TID_001));
        return false;
    }
    if (_PcIsLcMonShutdownEnabled()) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00238, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SvcProcDirector_TID_001));
        return false;
    }
    if (!_PcIsLcDelegateModeNormal())
        return false;
    const std::shared_ptr<_IXProcBroker> agent = xprocConn_ ? xprocConn_->_xprocessAgent() : nullptr;
    if (!agent || !puid_ || *puid_ >= 0) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00962);
        return false;
    }
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    const std::shared_ptr<_Mutex> md = md_.load(std::memory_order_acquire);
    if (!ma || !md)
        return false;  // released meanwhile
    const _MutexScope apiHold(*ma);
    const _MutexScope dataHold(*md);
    xprocConn_->_PcSetLcDelegate(_PcGetLcDelegate());
    xprocConn_->_ConfirmPUID();
    const long long key = -*puid_;
    auto entry = std::make_shared<_ProcEntry>(agent);
    const auto at = std::find_if(pmTable.begin(), pmTable.end(), [key](const auto& e_) { return e_.first == key; });
    // A second link under a confirmed UID replaces the first entry, in its place.
    if (at != pmTable.end())
        std::swap(at->second, entry);
    else
        pmTable.emplace_back(key, std::move(entry));
    PmPublishSize();
    _WakeCycle();
    return true;
}

std::vector<std::pair<long long, std::shared_ptr<_IXProcBroker>>> _SvcProcDirector::_JoinableUnderMD() const {
    std::vector<std::pair<long long, std::shared_ptr<_IXProcBroker>>> res;
    const std::shared_ptr<_Mutex> md = md_.load(std::memory_order_acquire);
    if (!md)
        return res;
    const _MutexScope dataHold(*md);
    for (const auto& [key, entry] : pmTable) {
        const std::shared_ptr<_IXProcBroker> agent = entry->_xpAgent();
        if (!PmIsJoinable(agent))
            continue;
        if (const std::optional<long long> pid = agent->_xprocessPID())
            res.emplace_back(*pid, agent);
    }
    return res;
}

bool _SvcProcDirector::_RunExecutable(nb::handle self_) {
    if (const std::shared_ptr<_HCDRS> gate = _fwSSM(); gate && gate->hpDrsAA()) {
        if (gate->hpDrsAB())
            return false;
        gate->_HMDrsBA();
    }
    PmTable removed;  // dropped after md_: an agent's last reference may be the host's
    if (const std::shared_ptr<_Mutex> md = md_.load(std::memory_order_acquire)) {
        const _MutexScope dataHold(*md);
        const auto gone = std::stable_partition(pmTable.begin(), pmTable.end(),
                                                [](const auto& e_) { return !PmIsRemovable(e_.second->_xpAgent()); });
        removed.assign(std::make_move_iterator(gone), std::make_move_iterator(pmTable.end()));
        pmTable.erase(gone, pmTable.end());
        PmPublishSize();
    }
    // An agent that still holds its link saw no end: once the lifecycle leaves its normal
    // mode the link answers no state, which counts as ended. Dropped as it is, its child
    // would run on unseen, hold the interpreter's exit and leave its token behind.
    for (const auto& [key, entry] : removed)
        if (const std::shared_ptr<_IXProcBroker> agent = entry->_xpAgent(); agent && agent->_isAttachedToFW())
            agent->_EndWithFW();
    return _RblIsRunning(self_);
}

bool _SvcProcDirector::_CycleIsIdle() const noexcept {
    if (_TableSize() != 0)
        return false;
    const std::shared_ptr<_HCDRS> gate = _fwSSM();
    return !gate || !gate->hpDrsAA();
}

void _SvcProcDirector::_EndTable() {
    PmTable taken;
    {
        // Taken out whole under md_, so a racing hand-out sees the whole table or none.
        const std::shared_ptr<_Mutex> md = md_.load(std::memory_order_acquire);
        std::optional<_MutexScope> dataHold;
        if (md)
            dataHold.emplace(*md);
        taken.swap(pmTable);
        PmPublishSize();
    }
    // Ended rather than detached: a detached child that still runs would keep the
    // interpreter's exit waiting for it without limit. One child's failing end does not
    // spare the others; the first failure reaches the caller after them.
    std::exception_ptr first;
    // Every child is signalled before any end is evaluated: the children end together,
    // sharing one close wait, rather than one after another.
    const auto since = std::chrono::steady_clock::now();
    for (auto& [key, entry] : taken) {
        try {
            if (const std::shared_ptr<_IXProcBroker> agent = entry->_xpAgent())
                agent->_SignalFwEnd(since);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    for (auto& [key, entry] : taken) {
        try {
            if (const std::shared_ptr<_IXProcBroker> agent = entry->_xpAgent())
                agent->_EndWithFW();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
        entry->CleanUp();
    }
    if (first)
        std::rethrow_exception(first);
}

bool _SvcProcDirector::_TearDownExecutable(nb::handle self_) {
    _EndTable();
    return _RblIsRunning(self_);
}

void _SvcProcDirector::_CleanUp() {
    bool bSingleton = false;
    if (PyObject* face = _PyFaceLink().AcquireRef())
        bSingleton = _ReleaseProcDirectorSingleton(nb::steal(face));
    if (!bSingleton && !_fwSID())
        return;
    // A shutdown that skipped the tear-down (a failed lifecycle ceases its services
    // instead) leaves the children to the clean-up, which every shutdown runs.
    std::exception_ptr ending;
    if (bSingleton) {
        try {
            _EndTable();
        } catch (...) {
            ending = std::current_exception();
        }
    }
    std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (ma) {
        std::shared_ptr<_Mutex> md;
        {
            const _MutexScope apiHold(*ma);
            ma_.store(nullptr, std::memory_order_release);
            md = md_.exchange(nullptr, std::memory_order_acq_rel);
            if (md)
                md->CleanUp();
        }
        ma->CleanUp();
    }
    _FwServiceRunnable::_CleanUp();
    if (ending)
        std::rethrow_exception(ending);
}

}  // namespace velmor
