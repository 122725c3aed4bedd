// The task manager's side that talks to the interpreter: the calling host thread, the
// bag of threads being enclosed, the _CoreThread factory, the sorting and wrapping of an
// escaped exception, the fatal entries handed to the lifecycle, and _GetXTasks's answer.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <chrono>
#include <cstdint>
#include <thread>

namespace nb = nanobind;

namespace velmor {
namespace {

std::optional<long long> TDirHostUIDOf(nb::handle hthrd_) {
    if (!hthrd_.is_valid() || hthrd_.is_none())
        return std::nullopt;
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(hthrd_.ptr()));
}

// The traceback text of err_, read as the exception being handled.
std::string TDirTracebackOf(const nb::python_error& err_) {
    PyObject* before = PyErr_GetHandledException();
    PyErr_SetHandledException(err_.value().ptr());
    std::string text = logapi::_GetFormattedTraceback();
    PyErr_SetHandledException(before);
    Py_XDECREF(before);
    return text;
}

// The calling thread's host-thread UID, asked once per thread state: a thread object
// stays the same (and alive, in the host's table of threads) for its thread's life.
std::optional<long long> TDirCachedThreadUID() {
    struct Cache {
        std::uint64_t tstateID = 0;
        std::optional<long long> uid;
    };
    thread_local Cache cache;
    const std::uint64_t tstateID = PyThreadState_GetID(PyThreadState_Get());
    if (cache.tstateID != tstateID || !cache.uid)
        cache = {tstateID, TDirHostUIDOf(_PyCurThread())};
    return cache.uid;
}

class TDirPyHost final : public _TDirHost {
public:
    std::optional<long long> CurThreadUID() override {
        _AttachScope attached;
        return attached.canRun() ? TDirCachedThreadUID() : std::nullopt;
    }
    std::optional<long long> StartupThreadUID() override {
        _AttachScope attached;
        if (!attached.canRun())
            return std::nullopt;
        const std::shared_ptr<_StartupThread> startup = _StartupThread::_GetInstance();
        return startup ? TDirHostUIDOf(startup->hostThread()) : std::nullopt;
    }
    std::string CurThreadName() override {
        _AttachScope attached;
        if (!attached.canRun())
            return {};
        return _PyText(_PyCurThread().attr("name"));
    }
    bool IsEnclosingCurThread() override {
        _AttachScope attached;
        return attached.canRun() && _AutoEnclosedThreadsBag::_IsProcessingCurPyThread();
    }
    void EnterEnclosing() override {
        _AttachScope attached;
        if (attached.canRun())
            _AutoEnclosedThreadsBag::_AddPyThread(_PyCurThread());
    }
    void LeaveEnclosing() override {
        _AttachScope attached;
        if (attached.canRun())
            _AutoEnclosedThreadsBag::_RemovePyThread(_PyCurThread());
    }
    std::shared_ptr<_AbsCoreTask> CreateEnclosingTask(bool bAEnclosed_) override {
        _AttachScope attached;
        if (!attached.canRun())
            return nullptr;
        return _CoreThread::_CreateThread(_PyCurThread(), bAEnclosed_, false);
    }
    std::optional<_TDirForeignXcp> WrapCurrentXcp() override {
        _AttachScope attached;
        if (!attached.canRun())
            return _TDirForeignXcp{};
        nb::object foreign;
        std::string tb;
        try {
            throw;
        } catch (const nb::python_error& err_) {
            if (_IsVmoXcpRoot(err_.value()) || _IsApiTaskException(err_.value()))
                return std::nullopt;
            foreign = nb::borrow(err_.value());
            tb = TDirTracebackOf(err_);
        } catch (const std::exception& err_) {
            foreign = nb::handle(PyExc_RuntimeError)(_PyStr(err_.what()));
        } catch (...) {
            foreign = nb::handle(PyExc_RuntimeError)(nb::str("unknown C++ exception"));
        }
        _TDirForeignXcp xcp;
        try {
            const nb::object wrapper = _NewVmoBaseException(foreign, nb::str(tb.c_str()));
            xcp.isVmoBaseXcp = _PyTruth(wrapper.attr("isVmoBaseXcp"));
            xcp.wrapper = _LogValueOf(wrapper);
            xcp.enclosedXcp = _LogValueOf(foreign);
            xcp.traceback = _LogValue(tb);
            xcp.text = _PyText(nb::str(wrapper));
        } catch (const nb::python_error&) {
            xcp.isVmoBaseXcp = false;  // the handler reports a wrapper it cannot read
        }
        return xcp;
    }
    bool IsOrdinaryXcp() override {
        try {
            throw;
        } catch (const nb::python_error& err_) {
            _AttachScope attached;
            return attached.canRun() && err_.matches(PyExc_Exception);
        } catch (const std::exception&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    bool IsKeyboardInterruptXcp() override {
        try {
            throw;
        } catch (const nb::python_error& err_) {
            _AttachScope attached;
            return attached.canRun() && err_.matches(PyExc_KeyboardInterrupt);
        } catch (...) {
            return false;
        }
    }
    bool SleepCheckInterrupt(int ms_) override {
        {
            _DetachScope detached;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
        }
        _AttachScope attached;
        if (!attached.canRun() || !_PyOnMainThread() || PyErr_CheckSignals() == 0)
            return false;
        if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt))
            throw nb::python_error();
        PyErr_Clear();
        return true;
    }
    // The sleep ends at the end of a task once bOver_ holds: what the caller looks for
    // next is there already. The signal check follows either way.
    bool SleepCheckInterruptUnless(int ms_, const std::function<bool()>& bOver_) override {
        (void)_TaskEndNotices::WaitUntil(bOver_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms_));
        return SleepCheckInterrupt(0);
    }
};

// The API task object of a task that drives an application task: its connection's
// agent's; None where the chain breaks.
nb::object TDirHostXTaskOf(_AbsCoreTask& task_) {
    const std::shared_ptr<_IUTaskConn> conn = task_._utConn();
    const std::shared_ptr<_IUTAgent> agent = conn ? conn->_utAgent() : nullptr;
    return agent ? agent->_xtInst() : nb::none();
}

}  // namespace

std::shared_ptr<_TDirHost> _TDirPyHost() {
    static const auto host = std::make_shared<TDirPyHost>();
    return host;
}

nb::object _TaskDirectorImpl::_GetXTasks(bool bRunningOnly_, bool bJoinableOnly_, bool bUID_,
                                         std::optional<std::vector<long long>> lstUIDs_) {
    const _XTaskSelection selection = _SelectXTasks(bRunningOnly_, bJoinableOnly_, lstUIDs_);
    _AttachScope attached;
    if (!attached.canRun())
        return nb::none();
    nb::list picked;
    if (bUID_)
        for (const long long uid : selection.uids)
            picked.append(nb::int_(uid));
    else
        for (const std::shared_ptr<_AbsCoreTask>& task : selection.tasks)
            if (nb::object xt = TDirHostXTaskOf(*task); !xt.is_none())
                picked.append(xt);
    nb::object nonJoinable = nb::none();
    if (selection.nonJoinable) {
        nb::list uids;
        for (const long long uid : *selection.nonJoinable)
            uids.append(nb::int_(uid));
        nonJoinable = uids;
    }
    return nb::make_tuple(picked, nonJoinable);
}

}  // namespace velmor
