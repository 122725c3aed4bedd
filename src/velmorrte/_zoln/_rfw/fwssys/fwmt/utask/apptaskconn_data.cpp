#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_data.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef utcdThreadClass;

bool UtcdIsHostThread(nb::handle obj_) {
    return _PyIsInstance(obj_, utcdThreadClass.GetOrBind([] { return nb::module_::import_("threading").attr("Thread"); }));
}

// The profile's own answer, so that a profile class's replaced property counts: read in
// C++ off a thread profile whose class keeps both layers of the runtime's property.
bool UtcdDrivesXTask(nb::handle prf_, const _AbsFwProfile& carried_) {
    static constinit const _PyHookName driving("isDrivingXTaskTaskProfile");
    static constinit const _PyHookName threadDriving("_isDrivingXTaskTaskProfile");
    const auto* thread = dynamic_cast<const _CoreThreadProfile*>(&carried_);
    if (thread != nullptr && driving.TakesBody(prf_) && threadDriving.TakesBody(prf_)) {
        const nb::ft_object_guard guard(prf_);  // as the property reads it
        return thread->_isDrivingXTaskTaskProfile();
    }
    return _PyTruth(nb::getattr(prf_, driving.text(), nb::none()));
}

}  // namespace

_EUTaskXState _UTaskXStateOf(std::optional<_ETaskState> st_) noexcept {
    if (!st_)
        return _EUTaskXState::eUTInitialized;
    const int v = static_cast<int>(*st_);
    if (v > static_cast<int>(_ETaskState::eProcessingStopped))
        return _EUTaskXState::eUTAborting;
    if (v > static_cast<int>(_ETaskState::eFailed)) {
        const bool canceling =
            v > static_cast<int>(_ETaskState::ePendingStopRequest) && v < static_cast<int>(_ETaskState::eProcessingStopped);
        return canceling ? _EUTaskXState::eUTCanceling : _EUTaskXState::eUTStopping;
    }
    return static_cast<_EUTaskXState>(v);  // the first six carry the same numbers
}

_UTConnData::~_UTConnData() { DropPyRefs(); }

void _UTConnData::DropPyRefs() noexcept {
    _PyDropAttached(std::move(tp_));
    _PyDropAttached(std::move(sndOp_));
    _PyDropAttached(std::move(dht_));
}

std::array<nb::object, 3> _UTConnData::TakeDriverRefs() noexcept {
    sndSender_.reset();
    return {std::move(tp_), std::move(sndOp_), std::move(dht_)};
}

_UTConnVerdict _UTConnData::_SetData(nb::handle tskBadge_, nb::handle fwtPrf_, nb::handle dhThrd_, nb::handle sndOperator_) {
    const std::shared_ptr<_TaskEmblem> emblem = _TaskEmblemOf(tskBadge_);
    return Bind(emblem.get(), fwtPrf_, dhThrd_, sndOperator_, [tskBadge_] {
        const nb::object uid = tskBadge_.attr("dtaskUID");
        const nb::object name = tskBadge_.attr("dtaskName");
        long long uidValue = 0;
        if (!nb::try_cast(uid, uidValue, false))
            return Ids{};
        const bool bXTask = _PyTruth(tskBadge_.attr("isXTaskTask"));
        return Ids{.uid = uidValue,
                   .name = name.is_none() ? std::nullopt : std::optional(_PyStrText(name)),
                   .bXTask = bXTask};
    });
}

_UTConnVerdict _UTConnData::_SetData(const std::shared_ptr<_TaskEmblem>& emblem_, nb::handle fwtPrf_, nb::handle dhThrd_,
                                     nb::handle sndOperator_) {
    return Bind(emblem_.get(), fwtPrf_, dhThrd_, sndOperator_, [&emblem_] {
        const _LogValue uid = emblem_->dtaskUID();
        std::optional<long long> uidValue;
        if (const long long* plain = uid.integer())
            uidValue = *plain;
        else if (long long value = 0; nb::try_cast(_PyObjectOf(uid), value, false))
            uidValue = value;  // an integer of the host, as its face gives it
        return Ids{.uid = uidValue, .name = emblem_->dtaskName(), .bXTask = emblem_->IsOfType(&IsXTaskTask)};
    });
}

_UTConnVerdict _UTConnData::Bind(const _TaskEmblem* emblem_, nb::handle fwtPrf_, nb::handle dhThrd_, nb::handle sndOperator_,
                                 const std::function<Ids()>& ids_) {
    if (released_)
        return {};
    if (tid_)
        return {.report = _EFwErrorCode::VFE_00947};
    if (emblem_ == nullptr || !emblem_->isValid())
        return {.report = _EFwErrorCode::VFE_00007};
    if (!UtcdIsHostThread(dhThrd_))
        return {.report = _EFwErrorCode::VFE_00008};
    const std::shared_ptr<_AbsFwProfile> prf = _FwObjectOf<_AbsFwProfile>(fwtPrf_);
    if (!prf || !prf->isValid() || !prf->isFrozen())
        return {.report = _EFwErrorCode::VFE_00009};
    if (!UtcdDrivesXTask(fwtPrf_, *prf))
        return {.report = _EFwErrorCode::VFE_00010};
    if (!sndOperator_.is_valid() || sndOperator_.is_none())
        return {.report = _EFwErrorCode::VFE_00946};
    Ids ids = ids_();
    if (!ids.uid)
        return {.report = _EFwErrorCode::VFE_00007};
    bM_ = ids.bXTask;
    tn_ = std::move(ids.name);
    tp_ = nb::borrow(fwtPrf_);
    dht_ = nb::borrow(dhThrd_);
    sndOp_ = nb::borrow(sndOperator_);
    if (const std::shared_ptr<_CoreThread> thread = _CppOf<_CoreThread>(sndOperator_))
        sndSender_ = thread;
    else
        sndSender_ = _AbsRunnableOf(sndOperator_);
    tid_ = ids.uid;  // last: the record counts as bound from here on
    return {.bOK = true};
}

_UTConnVerdict _UTConnData::_UpdateXState(std::shared_ptr<_TaskPhase> tskState_) {
    if (released_)
        return {};
    if (!tid_)
        return {.report = _EFwErrorCode::VFE_00012};
    if (!tskState_)
        return {.report = _EFwErrorCode::VFE_00013};
    st_ = std::move(tskState_);
    xst_ = _UTaskXStateOf(st_->_GetStateID());
    return {.bOK = true};
}

void _UTConnData::CleanUp() {
    if (std::exchange(released_, true))
        return;
    if (tp_.is_valid() && !tp_.is_none()) {
        try {
            (void)tp_.attr("CleanUp")();
        } catch (nb::python_error& e) {
            e.discard_as_unraisable("_AppTaskConn: releasing the driver's profile");
        }
    }
    bM_ = false;
    st_.reset();
    tn_.reset();
    tid_.reset();
    xst_.reset();
    sndSender_.reset();
    DropPyRefs();
}

}  // namespace velmor
