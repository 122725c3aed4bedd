// The Python classes _CoreTaskError and _TaskErrorExtended over the C++ holders.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using C = _CoreTaskError;

_PyProcessRef holderClass;
_PyProcessRef mutexClass;

std::shared_ptr<C> HolderOf(h self_) {
    return _FwObjectOrRaise<C>(self_, "_CoreTaskError");
}

h MutexClass() {
    return mutexClass.GetOrBind([] { return nb::module_::import_(modpath::lockres).attr("_Mutex"); });
}

// The C++ entry of an _ErrorJournal instance; null for anything else.
std::shared_ptr<_ErrorJournal> EntryOf(h errLog_) {
    if (_PyCheckedStatus(PyObject_IsInstance(errLog_.ptr(), _ErrorJournalClass().ptr())) != 1)
        return nullptr;
    return _FwObjectOf<_ErrorJournal>(errLog_);
}

nb::object EntryFace(const std::shared_ptr<_ErrorJournal>& entry_) {
    if (!entry_)
        return nb::none();
    return _PyItemOf(_LogPacket::_Item{std::shared_ptr<_IRDLogRP>(entry_)});
}

template <class T>
void InitHolder(h self_, h ma_, h taskEmblem_, h teCBIF_) {
    auto holder = std::make_shared<T>();
    _AttachFwObject(self_, holder);
    if (!_BaseKit::_IsInstance(ma_, MutexClass(), true) ||
        !_BaseKit::_IsInstance(taskEmblem_, _TaskEmblemClass(), true)) {
        holder->CleanUp();
        return;
    }
    std::optional<std::shared_ptr<_FwInvocable>> callback;
    if (!teCBIF_.is_none())
        callback = _FwInvocableOf(teCBIF_);
    holder->_Construct(std::dynamic_pointer_cast<_Mutex>(_LockResOf(ma_)), _TaskEmblemOf(taskEmblem_),
                       std::move(callback));
}

template <class Read>
_PyAttr Query(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) { return read_(*HolderOf(self)); })};
}

_PyAttr InitAttr(void (*init_)(h, h, h, h)) {
    return {"__init__", _PyMethod("__init__", init_, nb::arg("ma_").none(), nb::arg("taskEmblem_").none(),
                                  nb::arg("teCBIF_").none() = nb::none())};
}

}  // namespace

nb::handle _CoreTaskErrorClass() {
    return holderClass.GetOrImport(kCoreTaskErrorModule);
}

std::shared_ptr<_CoreTaskError> _CoreTaskErrorOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_CoreTaskError>(obj_);
}

void _BindCoreTaskError(nb::module_& m_) {
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        InitAttr(&InitHolder<C>),
        Query("isErrorFree", [](C& c) { return c.isErrorFree(); }),
        Query("isUserError", [](C& c) { return c.isUserError(); }),
        Query("isFatalError", [](C& c) { return c.isFatalError(); }),
        Query("isNoImpactFatalErrorByFrcLinkage", [](C& c) { return c.isNoImpactFatalErrorByFrcLinkage(); }),
        Query("taskEmblem", [](C& c) { return _PyTaskEmblemOf(c.taskEmblem()); }),
        Query("dtaskUID", [](C& c) { return _PyObjectOf(c.dtaskUID()); }),
        Query("dtaskName", [](C& c) { return c.dtaskName(); }),
        Query("currentErrorUniqueID", [](C& c) { return _PyObjectOf(c.currentErrorUniqueID()); }),
        Query("currentErrorShortMessage", [](C& c) { return _PyObjectOf(c.currentErrorShortMessage()); }),
        Query("currentErrorCode", [](C& c) { return _PyObjectOf(c.currentErrorCode()); }),
        Query("_currentErrorEntry", [](C& c) { return EntryFace(c._currentErrorEntry()); }),
        Query("_apiMutex", [](C& c) { return _PyLockResFace(c._apiMutex()); }),
        {"ClearError", _PyMethod("ClearError", [](h self) { return HolderOf(self)->ClearError(); })},
        {"_OnErrorNotification", _PyMethod(
                                     "_OnErrorNotification",
                                     [](h self, h errLog) { return HolderOf(self)->_OnErrorNotification(EntryOf(errLog)); },
                                     nb::arg("errLog_").none())},
        {"_PreCheckNotification", _PyMethod(
                                      "_PreCheckNotification",
                                      [](h self, h errLog, h bOwnError) {
                                          return HolderOf(self)->_PreCheckNotification(EntryOf(errLog), _PyTruth(bOwnError));
                                      },
                                      nb::arg("errLog_").none(), nb::arg("bOwnError_").none() = true)},
        {"_CallOnTaskErrorIF", _PyMethod(
                                   "_CallOnTaskErrorIF",
                                   [](h self, h errLog, h bForeignError) {
                                       return HolderOf(self)->_CallOnTaskErrorIF(EntryOf(errLog), _PyTruth(bForeignError));
                                   },
                                   nb::arg("errLog_").none(), nb::arg("bForeignError_").none() = false)},
        _PyHookAttr("_ToString", [](h self) { return HolderOf(self)->_ToText(); }),
        _PyHookAttr("_CleanUp", [](h self) { HolderOf(self)->_CleanUp(); })};
    nb::object base = _MakePyClass(
        m_, {.name = "_CoreTaskError", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)});
    (void)holderClass.BindOnce(base);
    (void)_MakePyClass(m_, {.name = "_TaskErrorExtended",
                            .bases = nb::make_tuple(base),
                            .attrs = {InitAttr(&InitHolder<_TaskErrorExtended>)},
                            .slots = nb::tuple()});
}

}  // namespace velmor
