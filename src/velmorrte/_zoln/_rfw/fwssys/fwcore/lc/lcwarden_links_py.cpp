// The host's lifecycle manager, set-up runner, semaphore, thread and stop coordinator as
// the guard's C++ parties.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef lcwardenLinksManagerClass;
_PyProcessRef lcwardenLinksSemaphoreClass;
_PyProcessRef lcwardenLinksThreadClass;

// A host object kept by C++: dropped attached, or leaked once the host is gone.
class LcwardenHeld {
public:
    explicit LcwardenHeld(nb::handle obj_) : obj_(nb::borrow(obj_)) {}
    LcwardenHeld(const LcwardenHeld&) = delete;
    LcwardenHeld& operator=(const LcwardenHeld&) = delete;
    ~LcwardenHeld() {
        if (!Py_IsInitialized()) {
            (void)obj_.release();  // the interpreter is gone: nothing left to release into
            return;
        }
        nb::gil_scoped_acquire attached;
        obj_.reset();
    }
    [[nodiscard]] nb::handle get() const noexcept { return obj_; }

private:
    nb::object obj_;
};

class LcwardenPyRunner final : public _ILcWardenRunner {
public:
    explicit LcwardenPyRunner(nb::handle obj_) : py_(obj_) {}
    [[nodiscard]] nb::handle py() const noexcept { return py_.get(); }
    bool isLcDirectorSetupRunnerSucceeded() override {
        nb::gil_scoped_acquire attached;
        return _PyTruth(py_.get().attr("isLcDirectorSetupRunnerSucceeded"));
    }
    void CleanUp() override {
        nb::gil_scoped_acquire attached;
        try {
            (void)py_.get().attr("CleanUp")();
        } catch (nb::python_error& e) {
            e.discard_as_unraisable("_LcWarden: the set-up runner's CleanUp");  // a release must not fail
        }
    }

private:
    LcwardenHeld py_;
};

class LcwardenPyMgr final : public _ILcWardenMgr {
public:
    explicit LcwardenPyMgr(nb::handle obj_) : py_(obj_) {}
    void _HMBS(_ILcWardenRunner& runner_) override {
        nb::gil_scoped_acquire attached;
        const auto* runner = dynamic_cast<LcwardenPyRunner*>(&runner_);
        if (runner == nullptr)
            return;
        const nb::handle r = runner->py();
        const nb::object result = py_.get().attr("_HMBS")(r.attr("_p"), r.attr("_a"), r.attr("_m"));
        nb::setattr(r, "_bS", result);
    }
    void _TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<_FatalLog>& frcError_,
                         const _LcWardenReportTask& atask_, bool bPrvRequestReply_) override {
        nb::gil_scoped_acquire attached;
        const nb::object entry = frcError_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(frcError_)) : nb::none();
        const nb::object task = atask_.task ? _PyOfCoreTask(atask_.task) : _PyObjectOf(atask_.bound);
        (void)py_.get().attr("_TIFOnLcFailure")(failedCompID_, entry, nb::arg("atask_") = task,
                                                nb::arg("bPrvRequestReply_") = bPrvRequestReply_);
    }
    void _TIFOnLcShutdownRequest(_ELcSDRequest sdRequest_) override {
        nb::gil_scoped_acquire attached;
        (void)py_.get().attr("_TIFOnLcShutdownRequest")(sdRequest_);
    }
    void _TIFFinalizeStopFW(bool bCleanUpLcDirector_) override {
        nb::gil_scoped_acquire attached;
        (void)py_.get().attr("_TIFFinalizeStopFW")(bCleanUpLcDirector_);
    }

private:
    LcwardenHeld py_;
};

class LcwardenPySem final : public _ILcWardenSem {
public:
    explicit LcwardenPySem(nb::handle obj_) : py_(obj_) {}
    void release() override {
        nb::gil_scoped_acquire attached;
        (void)py_.get().attr("release")();
    }

private:
    LcwardenHeld py_;
};

class LcwardenPyThread final : public _ILcWardenThread {
public:
    explicit LcwardenPyThread(nb::handle obj_) : py_(obj_) {}
    bool Start() override {
        nb::gil_scoped_acquire attached;
        try {
            (void)py_.get().attr("start")();
            return true;
        } catch (nb::python_error&) {
            _ReportLcWardenEscape(std::current_exception());
            return false;
        }
    }
    void Join() override {
        nb::gil_scoped_acquire attached;
        (void)py_.get().attr("join")();  // the host's join waits detached
    }

private:
    LcwardenHeld py_;
};

class LcwardenPyGates final : public _ILcWardenGates {
public:
    explicit LcwardenPyGates(nb::handle obj_) : py_(obj_) {}
    void _ExecuteCoordinatedCeasingGate() override { Run("_ExecuteCoordinatedCeasingGate"); }
    void _ExecuteCoordinatedPreShutdownGate() override { Run("_ExecuteCoordinatedPreShutdownGate"); }
    void _ExecuteCoordinatedShutdownGate() override { Run("_ExecuteCoordinatedShutdownGate"); }

private:
    void Run(const char* name_) {
        nb::gil_scoped_acquire attached;
        (void)py_.get().attr(name_)();
    }
    LcwardenHeld py_;
};

nb::handle LcwardenThreading(_PyProcessRef& ref_, const char* name_) {
    return ref_.GetOrBind([name_] { return nb::module_::import_("threading").attr(name_); });
}

}  // namespace

std::shared_ptr<_ILcWardenMgr> _LcWardenMgrOfPy(nb::handle lcDirectorTIF_) {
    const nb::handle cls = lcwardenLinksManagerClass.GetOrBind(
        [] { return nb::module_::import_(modpath::tiflcdirector).attr("_TILcManager"); });
    if (lcDirectorTIF_.is_none() || _PyCheckedStatus(PyObject_IsInstance(lcDirectorTIF_.ptr(), cls.ptr())) != 1)
        return nullptr;
    return std::make_shared<LcwardenPyMgr>(lcDirectorTIF_);
}

std::shared_ptr<_ILcWardenRunner> _LcWardenRunnerOfPy(nb::handle runner_) {
    return runner_.is_none() ? nullptr : std::make_shared<LcwardenPyRunner>(runner_);
}

std::shared_ptr<_ILcWardenSem> _LcWardenSemOfPy(nb::handle sem_, bool bHostSemaphoreOnly_) {
    if (sem_.is_none())
        return nullptr;
    const nb::handle cls = LcwardenThreading(lcwardenLinksSemaphoreClass, "Semaphore");
    if (bHostSemaphoreOnly_ && _PyCheckedStatus(PyObject_IsInstance(sem_.ptr(), cls.ptr())) != 1)
        return nullptr;
    return std::make_shared<LcwardenPySem>(sem_);
}

_LcWardenThreadMaker _LcWardenPyThreadMaker() {
    return [](const std::string& name_, std::function<void()> body_) -> std::shared_ptr<_ILcWardenThread> {
        nb::gil_scoped_acquire attached;
        const nb::object target = nb::cpp_function([body = std::move(body_)] { body(); });
        const nb::object thread = _PyMarkFwHostThread(LcwardenThreading(lcwardenLinksThreadClass, "Thread")(
            nb::arg("group") = nb::none(), nb::arg("target") = target, nb::arg("name") = nb::str(name_.c_str()),
            nb::arg("args") = nb::tuple(), nb::arg("kwargs") = nb::dict(), nb::arg("daemon") = nb::none()));
        return std::make_shared<LcwardenPyThread>(thread);
    };
}

_LcWardenGatesMaker _LcWardenPyGatesMaker() {
    return [](const std::shared_ptr<_LcMonitorImpl>& mon_) -> std::unique_ptr<_ILcWardenGates> {
        nb::gil_scoped_acquire attached;
        const nb::object cls = nb::getattr(nb::module_::import_(modpath::lcstopc), "_LcStopCoordinator", nb::none());
        if (cls.is_none())
            return nullptr;  // no stop coordinator in this build: the gates are not run
        const nb::object monCls = nb::module_::import_(modpath::lcwatchimpl).attr("_LcMonitorImpl");
        return std::make_unique<LcwardenPyGates>(cls(_FaceOf(mon_, monCls)));
    };
}

}  // namespace velmor
