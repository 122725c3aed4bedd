// The task manager's arguments from the host: profiles, thread-kind requests and app-task
// connections behind the C++ interfaces the manager reads.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cstdint>
#include <mutex>

namespace nb = nanobind;

namespace velmor {
namespace {

// A reference of the host, dropped attached from whichever thread lets go.
class TDirArgsRef {
public:
    explicit TDirArgsRef(nb::handle obj_) : obj_(nb::borrow(obj_)) {}
    ~TDirArgsRef() {
        if (!obj_.is_valid())
            return;
        _AttachScope attached;
        if (!attached.canRun()) {
            (void)obj_.release();  // the interpreter is gone: nothing left to release into
            return;
        }
        obj_.reset();
    }
    TDirArgsRef(const TDirArgsRef&) = delete;
    TDirArgsRef& operator=(const TDirArgsRef&) = delete;
    [[nodiscard]] nb::handle get() const noexcept { return obj_; }

private:
    nb::object obj_;
};

nb::object TDirArgsMember(nb::handle obj_, const char* name_) {
    return nb::getattr(obj_, name_);
}

class TDirArgsProfile final : public _TDirProfile {
public:
    explicit TDirArgsProfile(nb::handle prf_)
        : face_(prf_), task_(_CoreTaskProfileOf(prf_)), thread_(task_ ? nullptr : _CoreThreadProfileOf(prf_)) {}

    bool isTaskProfile() const override { return task_ != nullptr; }
    bool isValid() const override {
        _AttachScope attached;
        return attached.canRun() && (task_ ? task_->isValid() : thread_ && thread_->isValid());
    }
    bool hasRunnable() const override {
        _AttachScope attached;
        return attached.canRun() && task_ && !task_->runnable().is_none();
    }
    bool isEnclosingPyThread() const override {
        _AttachScope attached;
        return attached.canRun() && (task_ ? task_->isEnclosingPyThread() : thread_ && thread_->isEnclosingPyThread());
    }
    std::optional<long long> enclosedThreadUID() const override {
        _AttachScope attached;
        return attached.canRun() ? _TDirThreadUIDOfPy(EnclosedThread()) : std::nullopt;
    }
    bool isEnclosedThreadAlive() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return false;
        const nb::object thread = EnclosedThread();
        return !thread.is_none() && _PyTruth(thread.attr("is_alive")());
    }
    bool isDrivingXTaskTaskProfile() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return false;
        return task_ ? _PyTruth(task_->_isDrivingXTaskTaskProfile()) : thread_ && thread_->_isDrivingXTaskTaskProfile();
    }
    std::shared_ptr<_AbsFwProfile> _fwProfile() const override {
        if (task_)
            return task_;
        return thread_;
    }
    void CleanUp() override {
        _AttachScope attached;
        if (const std::shared_ptr<_AbsFwProfile> prf = _fwProfile(); prf && attached.canRun())
            prf->CleanUp();
    }

private:
    nb::object EnclosedThread() const {
        if (task_)
            return task_->enclosedPyThread();
        return thread_ ? thread_->enclosedPyThread() : nb::none();
    }

    TDirArgsRef face_;  // keeps the carried profile's instance alive
    std::shared_ptr<_CoreTaskProfile> task_;
    std::shared_ptr<_CoreThreadProfile> thread_;
};

// A task configuration of the host that carries none of ours, read through its
// public properties.
class TDirArgsTaskConfig final : public _ITaskConfig {
public:
    explicit TDirArgsTaskConfig(nb::handle cfg_) : cfg_(cfg_) {}
    bool isSyncTask() const override { return Flag("isSyncTask"); }
    bool isTeardownPhaseEnabled() const override { return Flag("isTeardownPhaseEnabled"); }
    bool isInternalQueueEnabled() const override { return Flag("isInternalQueueEnabled"); }
    bool isExternalQueueEnabled() const override { return Flag("isExternalQueueEnabled"); }

private:
    bool Flag(const char* name_) const {
        _AttachScope attached;
        return attached.canRun() && _PyTruth(TDirArgsMember(cfg_.get(), name_));
    }
    TDirArgsRef cfg_;
};

class TDirArgsAgent final : public _IUTAgent {
public:
    explicit TDirArgsAgent(nb::handle agent_) : agent_(agent_) {}
    nb::object _xtInst() const override { return TDirArgsMember(agent_.get(), "_xtInst"); }

private:
    TDirArgsRef agent_;
};

// An app-task connection of the host. Its members are asked at each read, attached: a
// connection changes (its driver's UID appears on the first start).
class TDirArgsUTaskConn final : public _IUTaskConn {
public:
    explicit TDirArgsUTaskConn(nb::handle conn_) : conn_(conn_) {}
    bool _isUTConnected() const override {
        _AttachScope attached;
        return attached.canRun() && _PyTruth(Member("_isUTConnected"));
    }
    std::optional<long long> _taskUID() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return std::nullopt;
        const nb::object uid = Member("_taskUID");
        long long v = 0;
        if (uid.is_none() || !PyLong_Check(uid.ptr()) || !nb::try_cast(uid, v, false))
            return std::nullopt;
        return v;
    }
    std::shared_ptr<_ITaskConfig> _taskConfig() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return nullptr;
        const nb::object cfg = Member("_taskConfig");
        if (cfg.is_none())
            return nullptr;
        if (std::shared_ptr<_ITaskConfig> ours = _XTaskSetupImplOf(cfg))
            return ours;
        return std::make_shared<TDirArgsTaskConfig>(cfg);
    }
    std::shared_ptr<_IUTAgent> _utAgent() const override {
        _AttachScope attached;
        if (!attached.canRun())
            return nullptr;
        const nb::object agent = Member("_utAgent");
        return agent.is_none() ? nullptr : std::make_shared<TDirArgsAgent>(agent);
    }

private:
    nb::object Member(const char* name_) const { return TDirArgsMember(conn_.get(), name_); }
    TDirArgsRef conn_;
};

std::shared_ptr<_AbsCoreTask> TDirArgsThreadOfProfile(nb::handle prf_) {
    const std::shared_ptr<_CoreThreadProfile> prf = _CoreThreadProfileOf(prf_);
    if (!prf || !prf->isValid())
        return nullptr;
    if (const nb::object thread = prf->enclosedPyThread(); !thread.is_none())
        return _CoreThread::_CreateThread(thread, false, false);
    if (const nb::object target = prf->threadTarget(); !target.is_none())
        return _CoreThread::_CreateTargetThread(target, prf->dtaskName(), prf->args(), prf->kwargs());
    return nullptr;  // a connection's driver: the app-task driver kit builds those
}

_PyProcessRef tdirArgsManagerClass;

// The face of the published manager, kept while it is published.
std::mutex tdirArgsFaceMtx;
nb::object* tdirArgsFace = nullptr;  // guarded by tdirArgsFaceMtx; dropped with the lock given back

void TDirArgsKeepFace(nb::object face_) {
    nb::object* previous = nullptr;
    {
        std::lock_guard lock(tdirArgsFaceMtx);
        previous = tdirArgsFace;
        tdirArgsFace = face_.is_valid() ? new nb::object(std::move(face_)) : nullptr;
    }
    delete previous;
}

nb::object TDirArgsFaceOf(const std::shared_ptr<_TaskDirectorImpl>& mgr_) {
    if (!mgr_)
        return nb::object();
    const std::shared_ptr<_ITTMgr> ttMgr = mgr_;
    if (PyObject* face = ttMgr->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const nb::handle cls = tdirArgsManagerClass.GetOrImport(modpath::taskdirectorimpl);
    nb::object inst = cls.attr("__new__")(cls);
    _AttachCpp<_ITTMgr>(inst, ttMgr);
    return inst;
}

}  // namespace

void _SetTDirPyManagerClass(nb::handle cls_) {
    (void)tdirArgsManagerClass.BindOnce(cls_);
}

bool _TDirPyClsDepInjection(_EDepInjCmd dinjCmd_) {
    const bool done = _TaskDirectorImpl::_ClsDepInjection(dinjCmd_);
    TDirArgsKeepFace(dinjCmd_ == _EDepInjCmd::eDeInject ? nb::object() : TDirArgsFaceOf(_TaskDirectorImpl::_theTMgrImpl()));
    return done;
}

bool _TDirPyInitFace(nb::handle self_) {
    if (!_TaskDirectorImpl::_ClsDepInjection(_EDepInjCmd::eInject))
        return false;
    const std::shared_ptr<_ITTMgr> mgr = _TaskDirectorImpl::_theTMgrImpl();
    if (!mgr)
        return false;  // cleaned up by another thread meanwhile
    _AttachCpp<_ITTMgr>(self_, mgr);
    TDirArgsKeepFace(nb::borrow(self_));
    return true;
}

void _TDirPyForgetFaceOnceGone() {
    if (!_TaskDirectorImpl::_theTMgrImpl())
        TDirArgsKeepFace(nb::object());
}

std::optional<long long> _TDirThreadUIDOfPy(nb::handle hthrd_) {
    if (!hthrd_.is_valid() || hthrd_.is_none())
        return std::nullopt;
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(hthrd_.ptr()));
}

nb::object _TDirRequestThreadOfPy(nb::handle enclHThrd_, nb::handle tpAttrs_) {
    if (enclHThrd_.is_valid() && !enclHThrd_.is_none())
        return nb::borrow(enclHThrd_);
    if (!tpAttrs_.is_valid() || tpAttrs_.is_none() || !PyMapping_Check(tpAttrs_.ptr()))
        return nb::none();
    const nb::str key = _ProfileKey(_AbsFwProfile::_AttrKeys().enclosedPyThread);
    PyObject* value = nullptr;
    if (_PyCheckedStatus(PyMapping_GetOptionalItem(tpAttrs_.ptr(), key.ptr(), &value)) == 0)
        return nb::none();
    return nb::steal(value);
}

std::unique_ptr<_TDirProfile> _TDirProfileOfPy(nb::handle prf_) {
    if (!prf_.is_valid() || prf_.is_none())
        return nullptr;
    return std::make_unique<TDirArgsProfile>(prf_);
}

_TDirThreadFactory _TDirThreadFactoryOfPy(const _TDirPyThreadRequest& request_) {
    return [request_]() -> std::shared_ptr<_AbsCoreTask> {
        if (!request_.fwthrdPrf.is_none())
            return TDirArgsThreadOfProfile(request_.fwthrdPrf);
        if (!request_.enclHThrd.is_none())
            return _CoreThread::_CreateThread(request_.enclHThrd, false, false);
        return _CoreThread::_CreateTargetThread(request_.thrdTgtCIF, request_.taskName, request_.args, request_.kwargs);
    };
}

std::shared_ptr<_IUTaskConn> _TDirUTaskConnOfPy(nb::handle conn_) {
    static _PyProcessRef connClass;
    const nb::handle cls =
        connClass.GetOrBind([]() -> nb::object { return nb::module_::import_(kIfXTasksModule).attr("_IUTaskConn"); });
    if (!conn_.is_valid() || !_PyIsInstance(conn_, cls))
        return nullptr;
    if (std::shared_ptr<_IUTaskConn> carried = _FwObjectOf<_IUTaskConn>(conn_))
        return carried;  // a connection of ours: reached directly
    return std::make_shared<TDirArgsUTaskConn>(conn_);
}

}  // namespace velmor
