// The connection's start, stop and join: the refusals in their fixed order, then the
// task manager's answer under the API mutex, settled first by the task-operation
// pre-check for stop and join.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iftdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// The texts of the warnings that differ per operation.
struct AtcCtlTexts {
    _EFwPhraseID fwUnavailable;
    _EFwPhraseID lcNotNormal;
};
constexpr AtcCtlTexts kAtcCtlStart{_EFwPhraseID::eLogMsg_AppTaskConn_TID_001, _EFwPhraseID::eLogMsg_AppTaskConn_TID_003};
constexpr AtcCtlTexts kAtcCtlStop{_EFwPhraseID::eLogMsg_AppTaskConn_TID_016, _EFwPhraseID::eLogMsg_AppTaskConn_TID_018};
constexpr AtcCtlTexts kAtcCtlJoin{_EFwPhraseID::eLogMsg_AppTaskConn_TID_021, _EFwPhraseID::eLogMsg_AppTaskConn_TID_022};

std::string AtcCtlText(_EFwPhraseID id_, const std::string& arg_) { return _FormatText(_FwTDbCore::GetText(id_), arg_); }

// One take of the API mutex, given back once: by Give, or when the hold ends, also on an
// exception. The connection's mutex lives as long as the connection, so the give-back is
// always made: a waiter must not hang on a take nobody gives back.
class AtcApiHold {
public:
    explicit AtcApiHold(std::shared_ptr<_Mutex> ma_) : ma_(std::move(ma_)) {
        if (this->ma_ && !this->ma_->Take())
            this->ma_.reset();  // refused (invalid mutex): nothing to give back
    }
    ~AtcApiHold() { Give(); }
    AtcApiHold(const AtcApiHold&) = delete;
    AtcApiHold& operator=(const AtcApiHold&) = delete;
    void Give() noexcept {
        if (ma_)
            (void)std::exchange(ma_, nullptr)->Give();  // result ignored: a refused give changes nothing
    }

private:
    std::shared_ptr<_Mutex> ma_;
};

// Releases the pre-check on every way out.
struct AtcPreCheckRelease {
    std::shared_ptr<_ATaskActPreCheck> pc;
    ~AtcPreCheckRelease() {
        if (pc)
            pc->CleanUp();
    }
};

bool AtcIsInt(nb::handle v_) { return PyLong_Check(v_.ptr()); }
bool AtcIsFloat(nb::handle v_) { return PyFloat_Check(v_.ptr()); }

}  // namespace

bool _AppTaskConn::CtlAdmitted(CtlOp op_) {
    // The label is built only for a refusal's report: admission is the common case.
    const auto label = [this] { return _GetFormattedUTLabel(); };
    const AtcCtlTexts& texts = op_ == CtlOp::eStart ? kAtcCtlStart : op_ == CtlOp::eStop ? kAtcCtlStop : kAtcCtlJoin;
    if (isFwUnavailable()) {
        logapi::_XLogWarning(AtcCtlText(texts.fwUnavailable, label()));
        return false;
    }
    if (op_ == CtlOp::eStart && _IsXState(&_IsUtStarted)) {
        const nb::object capitalised = _PyStr(label()).attr("capitalize")();
        logapi::_LogWarning(AtcCtlText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_004, _PyText(capitalised)));
        return false;
    }
    if (op_ != CtlOp::eStart && isCoreTaskDisconnected()) {
        const bool bStop = op_ == CtlOp::eStop;
        logapi::_LogErrorEC(bStop ? _EFwErrorCode::UE_00013 : _EFwErrorCode::UE_00014,
                            AtcCtlText(bStop ? _EFwPhraseID::eLogMsg_AppTaskConn_TID_019 : _EFwPhraseID::eLogMsg_AppTaskConn_TID_007,
                                       label()));
        return false;
    }
    if (isLcDelegateUnavailable())
        return false;
    if (!_PcIsLcDelegateModeNormal()) {
        logapi::_LogWarning(AtcCtlText(texts.lcNotNormal, label()));
        return false;
    }
    if (!_PcIsTaskDirectorAvailable()) {
        logapi::_XLogWarning(AtcCtlText(texts.fwUnavailable, label()));
        return false;
    }
    return true;
}

bool _AppTaskConn::_StartUTask(nb::handle args_, nb::handle kwargs_) {
    if (_isInvalid() || isUtDisconnected())
        return false;
    if (!CtlAdmitted(CtlOp::eStart))
        return false;
    std::shared_ptr<_TaskXSheet> card = _xCard();
    std::shared_ptr<_XTaskSetupExt> cfg;
    {
        _MutexScope locked(*md_);
        cfg = xp_;
    }
    if (!card || !cfg)
        return false;  // released meanwhile
    // Stored before the task manager is asked: the card keeps the last admitted arguments.
    card->_SetStartArgs(args_, kwargs_);
    std::optional<AtcApiHold> hold;
    if (!cfg->isSyncTask())
        hold.emplace(_apiMutex());
    if (const auto [mgr, self] = DirectTaskManager("StartUTask", "_StartUTask"); mgr)
        return mgr->_StartUTask(self);
    const nb::object tm = TaskManagerPy();
    return !tm.is_none() && _PyTruth(tm.attr("StartUTask")(FacePy()));
}

std::pair<std::shared_ptr<_ITMgrImpl>, std::shared_ptr<_IUTaskConn>> _AppTaskConn::DirectTaskManager(const char* public_,
                                                                                                     const char* impl_) const {
    const std::shared_ptr<_ILcDelegate> delegate = _PcGetLcDelegate();
    if (!delegate || !_LcDelegatePyObject(delegate).is_none())
        return {};
    const std::shared_ptr<_ITTMgr> tm = delegate->_PxyGetTaskDirector();
    // Without a face the face path answers (it refuses); with one, its class decides.
    if (!tm || !tm->_PyFaceLink().IsBound() || _PyHasOverride(tm->_PyFaceLink(), public_) || _PyHasOverride(tm->_PyFaceLink(), impl_))
        return {};
    std::shared_ptr<_ITMgrImpl> mgr = std::dynamic_pointer_cast<_ITMgrImpl>(tm);
    std::shared_ptr<_IUTaskConn> self = _FwObjectOf<_IUTaskConn>(FacePy());
    if (!mgr || !self)
        return {};
    return {std::move(mgr), std::move(self)};
}

bool _AppTaskConn::CtlRunJudged(_EATaskActID taskOpID_, const std::function<bool(nb::handle, nb::handle)>& call_) {
    AtcApiHold hold(_apiMutex());
    std::shared_ptr<_TaskPhase> phase;
    nb::object hostThread = nb::none();
    bool bSync = false;
    {
        _MutexScope locked(*md_);
        if (!valid_.load(std::memory_order_acquire) || !xd_)
            return false;
        phase = xd_->_dtaskPhase();
        hostThread = xd_->dtaskPyThread();
        bSync = xp_ && xp_->isSyncTask();
    }
    AtcPreCheckRelease pc{std::make_shared<_ATaskActPreCheck>()};
    pc.pc->_Construct(taskOpID_, std::move(phase), hostThread, nb::bool_(bSync), true);
    if (pc.pc->Is(_EATaskActCTID::eIgnore))
        return true;
    if (!pc.pc->Is(_EATaskActCTID::eSyncOP) && !pc.pc->Is(_EATaskActCTID::eASyncOP))
        return false;  // not applicable: the pre-check reported it
    if (pc.pc->Is(_EATaskActCTID::eSyncOP))
        hold.Give();  // a waiting stop or join holds no lock of this connection
    const nb::object tm = TaskManagerPy();
    return !tm.is_none() && call_(tm, FacePy());
}

bool _AppTaskConn::_StopUTask(bool bCancel_, bool bCleanupDriver_) {
    if (_isInvalid() || isUtDisconnected())
        return false;
    if (!CtlAdmitted(CtlOp::eStop))
        return false;
    return CtlRunJudged(bCancel_ ? _EATaskActID::eCancel : _EATaskActID::eStop, [&](nb::handle tm_, nb::handle face_) {
        if (const auto [mgr, self] = DirectTaskManager("StopUTask", "_StopUTask"); mgr)
            return mgr->_StopUTask(self, bCancel_, bCleanupDriver_);
        return _PyTruth(tm_.attr("StopUTask")(face_, nb::arg("bCancel_") = bCancel_, nb::arg("bCleanupDriver_") = bCleanupDriver_));
    });
}

bool _AppTaskConn::_JoinUTask(nb::handle timeout_) {
    if (_isInvalid() || isUtDisconnected())
        return false;
    if (!CtlAdmitted(CtlOp::eJoin))
        return false;
    // The label is built only for a refusal's report, as the admission's is.
    const auto label = [this] { return _GetFormattedUTLabel(); };
    if (_PcIsLcMonShutdownEnabled()) {
        logapi::_LogWarning(AtcCtlText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_023, label()));
        return false;
    }
    const nb::handle timeoutCls = _TimeoutClass();
    nb::object timeout = nb::none();
    bool bMade = false;
    if (!timeout_.is_none()) {
        const bool bInt = AtcIsInt(timeout_);
        const bool bFloat = AtcIsFloat(timeout_);
        if (!bInt && !bFloat && !nb::isinstance(timeout_, timeoutCls)) {
            const std::string typeName = _PyStrText(timeout_.type().attr("__name__"));
            logapi::_LogErrorEC(_EFwErrorCode::UE_00015,
                                _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_002), typeName, label()));
            return false;
        }
        if ((bInt || bFloat) && (timeout_ < nb::int_(0))) {
            const std::string value = _PyStrText(timeout_);  // a __str__ that raises raises here
            logapi::_LogErrorEC(_EFwErrorCode::UE_00016,
                                _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_012), value, label()));
            return false;
        }
        if (bInt || bFloat) {
            // A bool counts as its integer: True is 1 ms. A span of 0 means no limit, which
            // the timeout class gives only as its infinite timeout.
            if (timeout_.equal(nb::int_(0)))
                timeout = timeoutCls.attr("CreateInfiniteTimeout")();
            else
                timeout = bInt ? timeoutCls.attr("CreateTimeoutMS")(nb::int_(timeout_)) : timeoutCls.attr("CreateTimeoutSec")(timeout_);
            if (timeout.is_none())
                return false;  // no timeout could be made of the value (not a number, too large): reported there
            bMade = true;
        } else {
            timeout = nb::borrow(timeout_);
        }
    }
    // Only a timeout made here is released: the caller's own stays usable.
    struct Release {
        nb::object& timeout;
        bool bMade;
        ~Release() {
            if (!bMade)
                return;
            try {
                (void)timeout.attr("CleanUp")();
            } catch (const nb::python_error&) {
                // best effort: an unreleased timeout only waits for the collector
            }
        }
    } release{timeout, bMade};
    return CtlRunJudged(_EATaskActID::eJoin, [&](nb::handle tm_, nb::handle face_) {
        if (const auto [mgr, self] = DirectTaskManager("JoinUTask", "_JoinUTask"); mgr) {
            // The task manager's own conversion: no limit for None, else the timeout's span.
            std::optional<_Timeout> span;
            if (!timeout.is_none() && !(span = _PyTakeWaitTimeout(timeout)))
                return false;
            return mgr->_JoinUTask(self, span);
        }
        return _PyTruth(tm_.attr("JoinUTask")(face_, nb::arg("timeout_") = timeout));
    });
}

}  // namespace velmor
