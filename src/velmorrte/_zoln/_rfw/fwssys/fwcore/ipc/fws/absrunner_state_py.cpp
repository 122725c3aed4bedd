#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;

namespace velmor {

nb::object _RblTask(nb::handle self_) {
    return _GetField(self_, _ERblField::ft);
}

bool _RblTaskIs(nb::handle self_, const char* property_) {
    const nb::object task = _RblTask(self_);
    return !task.is_none() && _PyTruth(task.attr(property_));
}

bool _RblIsInvalid(nb::handle self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return !rbl || rbl->_isInvalid();
}

bool _RblInLcCeaseMode(nb::handle self_) {
    const nb::object task = _RblTask(self_);
    return !task.is_none() && !_PyTruth(task.attr("ceaseTLBState").attr("_isNone"));
}

nb::object _RblTaskID(nb::handle self_) {
    const nb::object task = _RblTask(self_);
    const nb::object emblem = task.is_none() ? nb::none() : task.attr("taskEmblem");
    return emblem.is_none() ? nb::none() : emblem.attr("dtaskUID");
}

_ETaskApiContextID _RblApiContext(nb::handle self_) {
    const nb::object ctx = self_.attr("_GetTaskApiContext")();
    _ETaskApiContextID id = _ETaskApiContextID::eDontCare;
    return nb::try_cast(ctx, id, false) ? id : _ETaskApiContextID::eDontCare;
}

bool _RblTakesMessages(nb::handle self_) {
    if (_RblTaskIs(self_, "isRunning"))
        return true;
    return _RblTaskIs(self_, "isStopping") && IsTeardown(_RblApiContext(self_));
}

nb::object _RblDispatcher() {
    return nb::getattr(_AbsRunnableClass(), "_AbsRunnable__FwDispRbl", nb::none());
}

nb::object _RblPhrase(_EFwPhraseID id_) {
    const std::string text = _FwTDbCore::GetText(id_);
    return nb::str(text.data(), text.size());
}

}  // namespace velmor
