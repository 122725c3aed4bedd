#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

#include <atomic>

namespace nb = nanobind;

namespace velmor {

namespace {
constexpr int kAtaDefaultSleepMS = 20;
constexpr double kAtaMSPerSecond = 1000.0;

_PyProcessRef ataDirectorModule;
_PyProcessRef ataDontCare;

#ifndef Py_GIL_DISABLED
// The director's class as the module's dictionary held it when a send last read it there,
// borrowed; null: read the dictionary. The watcher forgets it before any change of that
// dictionary takes effect, and a send takes its reference with no Python code between the
// read and the reference, so with the interpreter lock ordering both against every change
// the class read here is still the dictionary's. A build without that lock reads the
// dictionary at every send.
std::atomic<PyObject*> ataDirectorSeen{nullptr};
std::atomic<bool> ataDirectorWatched{false};

int AtaDirectorDictChanged(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept {
    ataDirectorSeen.store(nullptr, std::memory_order_release);
    return 0;
}

// Watches the module's dictionary once; unwatched (no watcher free), every send reads it.
void AtaWatchDirectorDict(nb::handle module_) {
    static const int watcher = [] {
        const int id = PyDict_AddWatcher(&AtaDirectorDictChanged);
        if (id < 0)
            PyErr_Clear();
        return id;
    }();
    if (watcher < 0 || !PyModule_CheckExact(module_.ptr()))
        return;
    if (PyDict_Watch(watcher, PyModule_GetDict(module_.ptr())) < 0) {
        PyErr_Clear();
        return;
    }
    ataDirectorWatched.store(true, std::memory_order_release);
}
#endif
}  // namespace

nb::object _AppTaskAgentMsgDirector() {
    // The class the module's dictionary holds now: a replaced class is taken at once.
    const nb::handle module = ataDirectorModule.GetOrBind([] {
        nb::object m = nb::module_::import_(modpath::xmsgdirectorimpl);
#ifndef Py_GIL_DISABLED
        AtaWatchDirectorDict(m);
#endif
        return m;
    });
#ifndef Py_GIL_DISABLED
    if (PyObject* const seen = ataDirectorSeen.load(std::memory_order_acquire))
        return nb::borrow(seen);
#endif
    nb::object director = _PyModuleAttr(module, _PyName("_XMsgDirectorImpl"));
    if (!director.is_valid())
        return module.attr("_XMsgDirectorImpl");  // raises as the look-up does
#ifndef Py_GIL_DISABLED
    // Kept only as the dictionary's own entry: a module's __getattr__ may answer anew each time.
    if (ataDirectorWatched.load(std::memory_order_acquire)) {
        PyObject* const entry = PyDict_GetItemWithError(PyModule_GetDict(module.ptr()), _PyName("_XMsgDirectorImpl").ptr());
        if (entry == director.ptr())
            ataDirectorSeen.store(director.ptr(), std::memory_order_release);
        else if (entry == nullptr)
            PyErr_Clear();
    }
#endif
    return director;
}

nb::handle _AppTaskAgentDontCare() {
    return ataDontCare.GetOrBind([] { return nb::module_::import_("velmorrte.api.cdefs").attr("EXmsgPredefinedID").attr("DontCare"); });
}

namespace {
constinit const _PySlotName ataFieldSlots[] = {_PySlotName(kAppTaskAgentFields[0]), _PySlotName(kAppTaskAgentFields[1])};

// Whether _AppTaskAgentUT answers None, told without a count taken.
bool AtaHoldsNoUT(nb::handle self_) {
    try {
        return ataFieldSlots[0].HoldsNone(self_);
    } catch (const nb::python_error&) {
        return true;  // unreadable counts as unset, as _AtSlot reads it
    }
}
}  // namespace

nb::object _AppTaskAgentSendMessage(nb::handle self_, nb::handle rx_, nb::handle lbl_, nb::handle clr_, nb::handle payload_) {
    if (AtaHoldsNoUT(self_))
        return nb::int_(0);
    static constinit const _PyHookName sendXMsg("_SendXMsg");
    const nb::object director = _AppTaskAgentMsgDirector();
    if (sendXMsg.ClassTakesBody(director))
        return _XMsgDirectorImpl::_SendXMsgAnswer(rx_, lbl_, clr_, payload_);
    return director.attr("_SendXMsg")(rx_, nb::arg("lblID_") = lbl_, nb::arg("clrID_") = clr_, nb::arg("payload_") = payload_);
}

void _AppTaskAgentInit(nb::handle self_, nb::handle xti_, nb::handle xtCfg_) {
    ataFieldSlots[0].Set(self_, nb::none());
    ataFieldSlots[1].Set(self_, xti_);
    // The runtime's own app-task class: its attachment query is the C++ one.
    const nb::object ut = _AtClass(_EAtClass::eAppTask)(self_, xtCfg_);
    if (!_AppTaskIsConnected(ut)) {
        ataFieldSlots[1].Set(self_, nb::none());
        return;
    }
    ataFieldSlots[0].Set(self_, ut);
}

nb::object _AppTaskAgentUT(nb::handle self_) { return _AtSlot(self_, ataFieldSlots[0]); }

namespace {
// The object a weak reference still reaches, or None: the agent's task has ended.
[[gnu::noinline]] nb::object AtaHeldWeakly(nb::handle ref_) {
    PyObject* held = nullptr;
    if (PyWeakref_GetRef(ref_.ptr(), &held) < 0)
        PyErr_Clear();  // refused only for what is no weak reference
    return held ? nb::steal(held) : nb::none();
}
}  // namespace

nb::object _AppTaskAgentXtInst(nb::handle self_) {
    nb::object xti = _AtSlot(self_, ataFieldSlots[1]);
    if (PyWeakref_CheckRefExact(xti.ptr())) [[unlikely]]  // every send asks, mostly of running tasks
        xti = AtaHeldWeakly(xti);
    return xti;
}

void _AppTaskAgentLetGoOfXtInst(nb::handle self_) {
    const nb::object xti = _AtSlot(self_, ataFieldSlots[1]);
    if (xti.is_none() || PyWeakref_CheckRefExact(xti.ptr()))
        return;
    PyObject* const ref = PyWeakref_NewRef(xti.ptr(), nullptr);
    if (ref == nullptr) {
        PyErr_Clear();  // no weak reference to be had: the object stays held
        return;
    }
    const nb::object weak = nb::steal(ref);
    try {
        // The app task's own field, where it holds the same object (it is never read back).
        const nb::object ut = _AppTaskAgentUT(self_);
        if (!ut.is_none() && kAppTaskFieldSlots[1].Holds(ut, xti))
            kAppTaskFieldSlots[1].Set(ut, weak);
        ataFieldSlots[1].Set(self_, weak);
    } catch (const nb::python_error&) {
        // A field that cannot be written keeps its strong reference: the collector's case.
    }
}

nb::object _AppTaskAgentSelfCheckSleep(nb::handle self_, nb::handle sleepTime_) {
    if (_AppTaskAgentUT(self_).is_none())
        return nb::bool_(false);
    nb::object value = sleepTime_.is_none() ? nb::int_(kAtaDefaultSleepMS) : nb::borrow(sleepTime_);
    if (PyFloat_Check(value.ptr()))
        value = nb::int_(value * nb::float_(kAtaMSPerSecond));  // truncates; inf and nan raise, as the host does
    long long ms = 0;
    if (!PyLong_Check(value.ptr()) || !(value > nb::int_(0)) || !nb::try_cast(nb::int_(value), ms, false)) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00257, _AtFormat(_EFwPhraseID::eLogMsg_AppTaskAgent_TID_001, value.type().attr("__name__")));
        return nb::bool_(false);
    }
    const nb::object first = self_.attr("SelfCheck")();
    if (!_PyTruth(first))
        return first;
    _TaskKit::SleepMS(ms);
    return self_.attr("SelfCheck")();
}

}  // namespace velmor
