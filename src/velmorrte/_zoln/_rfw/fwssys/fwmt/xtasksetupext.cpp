/*
 * Builds, copies, books and releases the extension of a task configuration. Construction and
 * assignment meet in TakeOver, which copies the settings through the profile's setters, then the
 * booking, the callback instance and the main-task mark. The profile is frozen only once its own
 * marks stand, and the callback mark follows. Nothing here takes a lock except _InitPy, which
 * constructs under the instance locks and then attaches the finished extension to its Python
 * instance.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

_PyProcessRef xtseClass;

void XtseRefuse(_EFwErrorCode errCode_, _EFwPhraseID text_, nb::handle cfg_) {
    logapi::_XLogErrorEC(errCode_,
                         _FormatText(_FwTDbCore::GetText(text_), _XTaskCfgTypeName(cfg_)));
}

}  // namespace

bool _XTaskSetupExt::isRcTask() const noexcept {
    // A refused setting can turn the profile invalid while xbm_ still holds its bit, so both are
    // tested.
    return isValid() && xbm_ && (*xbm_ & static_cast<unsigned>(_ETaskPrfExtFlag::bfRcTask)) != 0;
}

// The mask lies outside the profile, so the mark can still be set after a freeze.
void _XTaskSetupExt::MarkRcTask() {
    if (xbm_ && !i_.is_none())
        *xbm_ |= static_cast<unsigned>(_ETaskPrfExtFlag::bfRcTask);
}

void _XTaskSetupExt::_Construct(nb::handle xtCfg_, bool bMainXT_, nb::handle rctInst_) {
    i_ = nb::borrow(rctInst_);
    std::unique_ptr<_TaskCfgSource> source;
    if (!xtCfg_.is_none()) {
        source = _TaskCfgSourceOf(xtCfg_);
        if (!source || !_PyTruth(source->Read(_ETaskCfgQuery::eIsValid))) {
            _CleanUp();
            XtseRefuse(_EFwErrorCode::UE_00186, _EFwPhraseID::eLogMsg_XTaskSetupExt_TID_001, xtCfg_);
            return;
        }
        // An extension also hands over its booking and instance; any other configuration gives
        // null here and passes on its settings only.
        const auto ext = std::dynamic_pointer_cast<_XTaskSetupExt>(_XTaskSetupImplOf(xtCfg_));
        if (ext && !TakeOver(*ext)) {
            _CleanUp();
            XtseRefuse(_EFwErrorCode::UE_00235, _EFwPhraseID::eLogMsg_XTaskSetupExt_TID_002, xtCfg_);
            return;
        }
        if (!ext && !_profile()->_AssignSettings(source.get())) {
            _CleanUp();
            XtseRefuse(_EFwErrorCode::UE_00187, _EFwPhraseID::eLogMsg_XTaskSetupExt_TID_002, xtCfg_);
            return;
        }
        // TakeOver has replaced i_ by the copied extension's instance, so an explicit one is put
        // back.
        if (!rctInst_.is_none())
            i_ = nb::borrow(rctInst_);
    }
    // A setter that refuses a copied value leaves the profile invalid although the assignment
    // answered true.
    if (!isValid())
        return;
    // Clears as well as sets: copying a main task's extension with bMainXT_ false removes the mark
    // TakeOver brought along.
    if (bMainXT_ != isMainTask())
        _SetMainXTask(bMainXT_);
    // Frozen last: a frozen copy would refuse the marks above.
    if (source)
        _profile()->_FreezeLike(*source);
    MarkRcTask();
}

bool _XTaskSetupExt::TakeOver(const _XTaskSetupExt& rhs_) {
    const _ProfileCfgSource source(*rhs_._profile());
    // Settings go first, so a refusal leaves booking and instance untouched. _AssignSettings does
    // not freeze, which lets the main-task mark below still be set.
    if (!_profile()->_AssignSettings(&source))
        return false;
    i_ = rhs_.i_;
    idx_ = rhs_.idx_;
    tid_ = rhs_.tid_;
    if (rhs_.isMainTask())
        _SetMainXTask(true);
    return true;
}

bool _XTaskSetupExt::_AssignProfile(const _XTaskSetupExt* rhs_) {
    if (!_CheckFreezeState() || rhs_ == nullptr || !TakeOver(*rhs_))
        return false;
    _profile()->_FreezeLike(_ProfileCfgSource(*rhs_->_profile()));
    MarkRcTask();
    return true;
}

void _XTaskSetupExt::_AssignProfile(const _ITaskConfig& rhs_) {
    (void)_AssignProfile(dynamic_cast<const _XTaskSetupExt*>(&rhs_));  // the caller reads isValid
}

std::shared_ptr<_XTaskSetupExt> _XTaskSetupExt::_CloneExt() const {
    auto copy = std::make_shared<_XTaskSetupExt>();
    return copy->_AssignProfile(this) ? copy : nullptr;
}

void _XTaskSetupExt::_BookTaskID() {
    // A copy of a booked extension already holds the id, so booking it again keeps that id and
    // takes no new one.
    if (tid_)
        return;
    const _CompoundTUID tuid = _TaskKit::GetNextTaskID(true);
    tid_ = tuid.id;
    idx_ = tuid.index;
}

std::string _XTaskSetupExt::ToString() {
    return _XTaskSetupImpl::ToString() + _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eXTaskCfgBase_ToString_15),
                                                     _FwTDbCore::GetText(_EFwPhraseID::eXTaskSetupExt_ToString_02),
                                                     std::string(isRcTask() ? "True" : "False"));
}

void _XTaskSetupExt::_InitPy(nb::handle self_, nb::handle xtCfg_, bool bMainXT_, nb::handle rctInst_) {
    auto ext = std::make_shared<_XTaskSetupExt>();
    // An exception from a foreign property leaves before the attach, so self_ does not receive a
    // half-built extension.
    _TaskCfgLockedWith(self_, xtCfg_, [&] { ext->_Construct(xtCfg_, bMainXT_, rctInst_); });
    _AttachCpp<_XTaskSetupImpl>(self_, std::move(ext));
}

nb::object _XTaskSetupExt::_NewPy(nb::handle cls_, nb::handle xtCfg_) {
    nb::object ext = _PyNewForHookInit(cls_);
    if (!ext.is_valid())
        return cls_(nb::arg("xtCfg_") = xtCfg_);
    _InitPy(ext, xtCfg_, false, nb::none());
    return ext;
}

nb::handle _XTaskSetupExtClass() { return xtseClass.GetOrImport(modpath::xtasksetupext); }

void _SetXTaskSetupExtClass(nb::handle cls_) { (void)xtseClass.BindOnce(cls_); }

void _XTaskSetupExt::_CleanUp() {
    i_ = nb::none();
    idx_.reset();
    tid_.reset();
    xbm_.reset();
    utm_ = nb::none();
    _XTaskSetupImpl::_CleanUp();
}

// A further member that owns a Python object belongs in this list and in _PyClear.
int _XTaskSetupExt::_PyTraverse(visitproc visit_, void* arg_) const { return _PyVisitAll(visit_, arg_, {i_, utm_}); }

void _XTaskSetupExt::_PyClear() noexcept {
    // Both members hold None before either reference goes, since a finalizer run by the
    // drop may read this configuration.
    nb::object inst = std::exchange(i_, nb::none());
    nb::object mirror = std::exchange(utm_, nb::none());
}

}  // namespace velmor
