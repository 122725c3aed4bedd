#pragma once
// _XTaskSetupExt: the runtime's own copy of an application task's configuration, with
// what only the runtime knows of the task: the booked task id and index, the
// callback-task mark and instance, and the link to the task's mirror record. Built,
// booked and linked on the thread that creates the task, frozen before the task runs,
// read afterwards. No lock; needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/traversed.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

#define VELMOR_TASK_PRF_EXT_FLAGS(X) \
    X(bfNone, 0)                     \
    X(bfRcTask, 1)                   \
    X(bfUnitTest, 2)
VELMOR_ENUM_CLASS(_ETaskPrfExtFlag, unsigned, VELMOR_TASK_PRF_EXT_FLAGS)
#undef VELMOR_TASK_PRF_EXT_FLAGS

// The callback instance and the mirror record lead back to the configuration's own
// face, so the face's carrier shows them to the collector.
class _XTaskSetupExt final : public _XTaskSetupImpl, public _PyTraversed {
public:
    using _ETaskPrfExtFlag = velmor::_ETaskPrfExtFlag;

    // Fills a new extension: a copy of xtCfg_ (None: the default profile), marked as the
    // main task's exactly when bMainXT_, and a callback task's when it holds an instance
    // (rctInst_, which wins over the one a copied extension holds). A refused xtCfg_ is
    // logged and leaves the extension invalid. A foreign configuration's raising
    // property propagates as nanobind::python_error.
    void _Construct(nanobind::handle xtCfg_, bool bMainXT_, nanobind::handle rctInst_);
    // The Python construction (__init__) of the instance self_: a new extension built by
    // _Construct, in a critical section on self_ (and on xtCfg_ too when it is one of ours).
    static void _InitPy(nanobind::handle self_, nanobind::handle xtCfg_, bool bMainXT_, nanobind::handle rctInst_);
    // cls_(xtCfg_=xtCfg_): its instance initialised here in C++ while cls_ keeps this
    // __init__, through the class call otherwise.
    [[nodiscard]] static nanobind::object _NewPy(nanobind::handle cls_, nanobind::handle xtCfg_);

    [[nodiscard]] bool isRcTask() const noexcept;
    [[nodiscard]] nanobind::object _rcTaskInst() const { return i_; }
    [[nodiscard]] nanobind::object _utaskMirror() const { return utm_; }
    void _SetUTaskMirror(nanobind::handle utm_) { this->utm_ = nanobind::borrow(utm_); }
    [[nodiscard]] std::optional<long long> _bookedTaskID() const noexcept { return tid_; }
    [[nodiscard]] std::optional<long long> _bookedTaskIndex() const noexcept { return idx_; }
    // Books the next application task id and index, once.
    void _BookTaskID();

    // The profile's text form and one row for the callback-task mark.
    [[nodiscard]] std::string ToString() override;
    // A copy of this extension (booking, callback instance and mark, main-task mark;
    // no mirror link); null when refused, as for an invalid extension.
    [[nodiscard]] std::shared_ptr<_XTaskSetupExt> _CloneExt() const;
    [[nodiscard]] std::shared_ptr<_ITaskConfig> CloneProfile() const override { return _CloneExt(); }
    // Takes over another extension; false when refused: this one frozen (logged) or
    // invalid, rhs_ null or invalid. A frozen rhs_ freezes this one after every mark.
    [[nodiscard]] bool _AssignProfile(const _XTaskSetupExt* rhs_);
    using _XTaskSetupImpl::_AssignProfile;
    void _AssignProfile(const _ITaskConfig& rhs_) override;
    // Lets the callback instance and the mirror record go, then empties the profile.
    void _CleanUp() override;

    [[nodiscard]] int _PyTraverse(visitproc visit_, void* arg_) const override;
    // Lets the callback instance and the mirror record go; the rest of the profile stays.
    void _PyClear() noexcept override;

private:
    // The profile's settings, the booking, the callback instance and the main-task
    // mark of rhs_; false when the profile copy is refused.
    [[nodiscard]] bool TakeOver(const _XTaskSetupExt& rhs_);
    void MarkRcTask();

    std::optional<unsigned> xbm_{0u};  // the _ETaskPrfExtFlag mask; none once cleaned up
    nanobind::object utm_ = nanobind::none();  // the task's mirror record
    nanobind::object i_ = nanobind::none();    // the callback task's API instance
    std::optional<long long> tid_;
    std::optional<long long> idx_;
};

// The runtime's own class of the extension; imports xtasksetupext first when needed.
[[nodiscard]] nanobind::handle _XTaskSetupExtClass();
// Binds the class that the module xtasksetupext created.
void _SetXTaskSetupExtClass(nanobind::handle cls_);

}  // namespace velmor
