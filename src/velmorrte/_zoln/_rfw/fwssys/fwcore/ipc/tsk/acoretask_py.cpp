// The task seam over a task object of the host. Every member is read by its name on the
// object, as the framework task declares it (a property, or an operation where the task
// has one); a member the object lacks, or answers None for, answers neutrally.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_class_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/cross_cast.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// Holds a reference of the host and drops it attached, from whichever thread lets go.
class PyTaskSeamRef {
public:
    explicit PyTaskSeamRef(nb::handle obj_) : obj_(nb::borrow(obj_)) {}
    ~PyTaskSeamRef() {
        if (!obj_.is_valid())
            return;
        if (!Py_IsInitialized()) {
            (void)obj_.release();  // the interpreter is gone: nothing left to release into
            return;
        }
        nb::gil_scoped_acquire attached;
        obj_.reset();
    }
    PyTaskSeamRef(const PyTaskSeamRef&) = delete;
    PyTaskSeamRef& operator=(const PyTaskSeamRef&) = delete;
    [[nodiscard]] nb::handle get() const noexcept { return obj_; }

private:
    nb::object obj_;
};

// The object's member name_, None when it lacks one.
nb::object TaskMemberOf(nb::handle obj_, const char* name_) {
    return nb::getattr(obj_, name_, nb::none());
}

template <class T>
std::optional<T> TaskValueOr(nb::handle value_) {
    T v{};
    if (value_.is_none() || !nb::try_cast(value_, v, false))
        return std::nullopt;
    return v;
}

// A host thread object; asked attached, from whichever thread asks. Without an
// interpreter it answers as a thread that is gone.
class PyHostThreadRef final : public _IHostThread {
public:
    explicit PyHostThreadRef(nb::handle thrd_) : thrd_(thrd_) {}
    [[nodiscard]] nb::handle _py() const noexcept { return thrd_.get(); }
    bool isAlive() const override {
        _AttachScope attached;
        return attached.canRun() && _PyTruth(thrd_.get().attr("is_alive")());
    }
    bool isCurrent() const override {
        _AttachScope attached;
        return attached.canRun() && _PyIsCurThread(thrd_.get());
    }
    std::optional<long long> uid() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return std::nullopt;
        return TaskValueOr<long long>(_PyThreadUID(thrd_.get()));
    }
    std::optional<std::string> name() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return std::nullopt;
        return _PyStrText(nb::getattr(thrd_.get(), "name", nb::str("")));
    }

private:
    PyTaskSeamRef thrd_;
};

// The connection of an application task as the task-side reactions use it.
class PyAppTaskConnSeam final : public _IUTaskConn {
public:
    explicit PyAppTaskConnSeam(nb::handle conn_) : conn_(conn_) {}
    [[nodiscard]] nb::handle _py() const noexcept { return conn_.get(); }
    bool _UpdateUTD(const std::shared_ptr<_AbsCoreTask>& atask_) override {
        nb::gil_scoped_acquire attached;
        return _PyTruth(conn_.get().attr("_UpdateUTD")(_PyOfCoreTask(atask_)));
    }
    _LogValue _currentError() override {
        nb::gil_scoped_acquire attached;
        return _LogValueOf(TaskMemberOf(conn_.get(), "_currentError"));
    }
    bool _ClearCurrentError() override {
        nb::gil_scoped_acquire attached;
        return _PyTruth(conn_.get().attr("_ClearCurrentError")());
    }

private:
    PyTaskSeamRef conn_;
};

class PyCoreTaskSeam final : public _AbsCoreTask {
public:
    PyCoreTaskSeam(nb::handle task_, nb::handle escapedXcp_)
        : task_(task_), xcp_(escapedXcp_.is_valid() ? escapedXcp_ : nb::none()),
          client_(_FwObjectOf<_LcDelegateClient>(task_)) {}

    [[nodiscard]] nb::handle _py() const noexcept { return task_.get(); }

    std::optional<long long> dtaskUID() const override { return Read<long long>("dtaskUID"); }
    std::optional<std::string> dtaskName() const override { return TextOf("dtaskName"); }
    bool isValid() const override { return ReadFlag("isValid", true); }
    bool isCoreTask() const override {
        nb::gil_scoped_acquire attached;
        const nb::object emblem = TaskMemberOf(task_.get(), "taskEmblem");
        return !emblem.is_none() && _PyTruth(TaskMemberOf(emblem, "isCoreTask"));
    }
    std::optional<long long> dHThrdUID() const override {
        nb::gil_scoped_acquire attached;
        const nb::object thread = TaskMemberOf(task_.get(), "dHThrd");
        return thread.is_none() ? std::nullopt : TaskValueOr<long long>(_PyThreadUID(thread));
    }
    std::optional<std::string> dHThrdName() const override {
        nb::gil_scoped_acquire attached;
        const nb::object thread = TaskMemberOf(task_.get(), "dHThrd");
        if (thread.is_none())
            return std::nullopt;
        return _PyStrText(nb::getattr(thread, "name", nb::str("")));
    }
    std::optional<_ETaskState> dtaskPhaseID() override { return Read<_ETaskState>("dtaskPhaseID"); }
    std::shared_ptr<_Mutex> _tstMtx() override { return Carried<_Mutex>("_tstMtx"); }
    std::optional<_ETaskState> _SetGetTaskPhase(_ETaskState newSt_) override {
        nb::gil_scoped_acquire attached;
        return TaskValueOr<_ETaskState>(task_.get().attr("_SetGetTaskPhase")(newSt_));
    }
    std::shared_ptr<_IUTaskConn> _utConn() override {
        nb::gil_scoped_acquire attached;
        nb::object conn = TaskMemberOf(task_.get(), "_utConn");
        return _AppTaskConnOfPy(conn);
    }
    _ELcCompID _GetLcCompID() override { return Call<_ELcCompID>("_GetLcCompID").value_or(_ELcCompID::eMiscComp); }
    std::optional<_ELcCompID> GetLcCompID() override {
        return HasMember("GetLcCompID") ? Call<_ELcCompID>("GetLcCompID") : std::optional(_GetLcCompID());
    }
    bool _isCoreThread() override { return ReadFlag("_isCoreThread", false); }
    bool _isInvalid() override { return ReadFlag("_isInvalid", false); }
    std::shared_ptr<_CoreTaskError> taskError() override { return Carried<_CoreTaskError>("taskError"); }
    std::shared_ptr<_TaskEmblem> taskEmblem() override { return Carried<_TaskEmblem>("taskEmblem"); }
    bool _hpKA() override { return ReadFlag("_hpKA", false); }
    _ETaskApiContextID _GetTaskApiContext() override {
        return Call<_ETaskApiContextID>("_GetTaskApiContext").value_or(_ETaskApiContextID::eDontCare);
    }
    std::string _logPrefixCtr() override { return TextOf("_logPrefixCtr").value_or(std::string()); }
    void _SetTaskXPhase(_ETaskXPhaseID xphaseID_) override {
        nb::gil_scoped_acquire attached;
        if (HasMemberAttached("_SetTaskXPhase"))
            (void)task_.get().attr("_SetTaskXPhase")(xphaseID_);
    }
    std::optional<_ETaskXPhaseID> taskXPhase() override { return Read<_ETaskXPhaseID>("taskXPhase"); }
    _LogValue xrNumber() override {
        nb::gil_scoped_acquire attached;
        return _LogValueOf(TaskMemberOf(task_.get(), "xrNumber"));
    }
    bool isInLcCeaseMode() override { return ReadFlag("isInLcCeaseMode", false); }
    // The host's handler sees the exception it was given, not the wrapper made of it.
    bool _ProcUnhandledXcp(const std::shared_ptr<_VmoBaseException>&) override {
        nb::gil_scoped_acquire attached;
        return HasMemberAttached("_ProcUnhandledXcp") && _PyTruth(task_.get().attr("_ProcUnhandledXcp")(xcp_.get()));
    }
    _EExecutionCmdID _ProcErrors() override {
        return Call<_EExecutionCmdID>("_ProcErrors").value_or(_EExecutionCmdID::eContinueOrOK);
    }
    _LcDelegateClient* _lcClient() noexcept override { return client_.get(); }

private:
    [[nodiscard]] bool HasMemberAttached(const char* name_) const { return nb::hasattr(task_.get(), name_); }
    [[nodiscard]] bool HasMember(const char* name_) const {
        nb::gil_scoped_acquire attached;
        return HasMemberAttached(name_);
    }
    // The member's text form; none when it is missing or None.
    [[nodiscard]] std::optional<std::string> TextOf(const char* name_) const {
        nb::gil_scoped_acquire attached;
        const nb::object v = TaskMemberOf(task_.get(), name_);
        return v.is_none() ? std::nullopt : std::optional(_PyStrText(v));
    }
    template <class T>
    [[nodiscard]] std::optional<T> Read(const char* name_) const {
        nb::gil_scoped_acquire attached;
        return TaskValueOr<T>(TaskMemberOf(task_.get(), name_));
    }
    [[nodiscard]] bool ReadFlag(const char* name_, bool missing_) const {
        nb::gil_scoped_acquire attached;
        nb::object v = TaskMemberOf(task_.get(), name_);
        return v.is_none() ? missing_ : _PyTruth(v);
    }
    template <class T>
    [[nodiscard]] std::optional<T> Call(const char* name_) const {
        nb::gil_scoped_acquire attached;
        if (!HasMemberAttached(name_))
            return std::nullopt;
        return TaskValueOr<T>(task_.get().attr(name_)());
    }
    template <class T>
    [[nodiscard]] std::shared_ptr<T> Carried(const char* name_) const {
        nb::gil_scoped_acquire attached;
        return _FwObjectOf<T>(TaskMemberOf(task_.get(), name_));
    }

    PyTaskSeamRef task_;
    PyTaskSeamRef xcp_;
    const std::shared_ptr<_LcDelegateClient> client_;  // the task's own client, when it is one
};

}  // namespace

std::shared_ptr<_AbsCoreTask> _CoreTaskOfPy(nb::handle task_, nb::handle escapedXcp_) {
    if (!task_.is_valid() || task_.is_none())
        return nullptr;
    // A task of the framework's own class is its C++ task; the seam alone knows an
    // escaped exception of the host, which that task's error handler is to see.
    if (!escapedXcp_.is_valid())
        if (std::shared_ptr<_AbsCoreTask> own = _AbsCoreTaskPartOf(task_))
            return own;
    return std::make_shared<PyCoreTaskSeam>(task_, escapedXcp_);
}

std::shared_ptr<_IHostThread> _HostThreadOfPy(nb::handle thrd_) {
    if (!thrd_.is_valid() || thrd_.is_none())
        return nullptr;
    return std::make_shared<PyHostThreadRef>(thrd_);
}

nb::object _PyOfHostThread(const std::shared_ptr<_IHostThread>& thrd_) {
    const auto* py = dynamic_cast<const PyHostThreadRef*>(thrd_.get());
    return py != nullptr ? nb::borrow(py->_py()) : nb::none();
}

std::shared_ptr<_IUTaskConn> _AppTaskConnOfPy(nb::handle conn_) {
    if (!conn_.is_valid() || conn_.is_none())
        return nullptr;
    if (std::shared_ptr<_IUTaskConn> carried = _FwObjectOf<_IUTaskConn>(conn_))
        return carried;  // a connection of ours: reached directly
    return std::make_shared<PyAppTaskConnSeam>(conn_);
}

nb::object _PyOfAppTaskConn(const std::shared_ptr<_IUTaskConn>& conn_) {
    if (const auto* py = _CrossCast<const PyAppTaskConnSeam>(conn_.get()))
        return nb::borrow(py->_py());
    if (auto* faced = _CrossCast<_PyFaced>(conn_.get())) {
        if (PyObject* face = faced->_PyFaceLink().AcquireRef())
            return nb::steal(face);
    }
    return nb::none();
}

nb::object _PyOfCoreTask(const std::shared_ptr<_AbsCoreTask>& task_) {
    const auto* py = dynamic_cast<const PyCoreTaskSeam*>(task_.get());
    return py != nullptr ? nb::borrow(py->_py()) : _PyOfAbsCoreTaskPart(task_);
}

}  // namespace velmor
