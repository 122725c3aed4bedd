// The framework main as the lifecycle delegate drives it: each call attaches, hands its
// C++ arguments over as their Python faces and calls the operation on the instance.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/fwhub.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {

namespace {

// Holds the instance until it is dropped; the task part is kept apart so that the
// delegate's queries need no interpreter.
class FwhubLink final : public _FwHubLink {
public:
    explicit FwhubLink(nb::object hub_) : hub_(std::move(hub_)), task_(_CoreTaskOf(this->hub_)) {}
    ~FwhubLink() override { _PyDropAttached(std::move(hub_)); }
    FwhubLink(const FwhubLink&) = delete;
    FwhubLink& operator=(const FwhubLink&) = delete;

    std::shared_ptr<_AbsCoreTask> _coreTask() override { return task_.load(); }

    bool _StartFwHub(std::shared_ptr<_BinarySemaphore> semStart_) override {
        return Call([&] { return velmor::_StartFwHub(hub_, semStart_ != nullptr, std::move(semStart_)); });
    }
    bool _StopFwHub(std::shared_ptr<_BinarySemaphore> semStop_) override {
        return Call([&] { return velmor::_StopFwHub(hub_, std::move(semStop_)); });
    }
    bool _FinalizeCustomSetup() override {
        return Call([&] { return velmor::_FinalizeCustomSetup(hub_); });
    }
    // The runnable's errors reach the delegate, which gives its holds back on the way.
    bool _ProcShutdownAction(_ELcSDRequest sdAction_, std::optional<_ELcCompID> failedCompID_,
                             std::shared_ptr<_FatalLog> frcError_, std::shared_ptr<_AbsCoreTask> atask_) override {
        _AttachScope attached;
        if (!attached.canRun())
            return false;
        const nb::object entry = frcError_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(frcError_)) : nb::none();
        return velmor::_ProcShutdownAction(hub_, nb::cast(sdAction_), failedCompID_ ? nb::cast(*failedCompID_) : nb::none(),
                                           entry, atask_ ? _PyOfCoreTask(atask_) : nb::none());
    }
    void CleanUp() override {
        task_.store(nullptr);
        (void)Call([&] {
            (void)hub_.attr("CleanUp")();
            return true;
        });
    }

private:
    // The delegate runs on the guard thread: a Python error ends here, unraisable, as false.
    template <class F>
    bool Call(F&& f_) {
        _AttachScope attached;
        if (!attached.canRun())
            return false;
        try {
            return f_();
        } catch (nb::python_error& e) {
            e.discard_as_unraisable("the framework main");
            return false;
        }
    }

    nb::object hub_;  // set at construction, dropped at destruction: no lock
    std::atomic<std::shared_ptr<_AbsCoreTask>> task_;
};

}  // namespace

std::shared_ptr<_FwHubLink> _MakeFwHubLink(const std::shared_ptr<_LcMonitorImpl>& lcMon_) {
    _AttachScope attached;
    const nb::handle cls = _FwHubClass();
    if (!attached.canRun() || !cls.is_valid())
        return nullptr;
    try {
        const nb::object mon =
            _FaceOf(lcMon_, nb::module_::import_(modpath::lcwatchimpl).attr("_LcMonitorImpl"));
        return std::make_shared<FwhubLink>(cls(mon));
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the framework main's construction");
        return nullptr;
    }
}

}  // namespace velmor
