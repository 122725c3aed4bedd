// The Python class _TaskXSheet over the C++ card.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using TaskxsheetT = _TaskXSheet;

// Filled once by _BindTaskXSheet; _TaskXSheetClass reads it, and the type check in InitCard and
// the faces made for clones depend on it.
_PyProcessRef cardClass;

// The shared pointer keeps the card alive for the length of the call that asked for it, even if
// the Python object lets go of it meanwhile.
std::shared_ptr<TaskxsheetT> CardOf(h self_) {
    return _FwObjectOrRaise<TaskxsheetT>(self_, "_TaskXSheet");
}

// Makes an argument optional and lets an explicit None through, so a call that omits it and one
// that passes None look the same to InitCard.
nb::arg_v TaskxsheetAny(const char* name_) {
    return nb::arg(name_).none() = nb::none();
}

void InitCard(h self_, h uniqueName_, h runPhaseFreqMS_, h runPhaseMPTMS_, h cceaseFreqMS_, h bStrictTiming_,
              h bFRPermission_, h bLcMonitor_, h xtPrfExt_, h cloneBy_) {
    auto card = std::make_shared<TaskxsheetT>();
    // Attached before anything can be refused or raise: the Python object then carries a card in
    // any case, and after a failed construction isValid can still be read and answers False.
    _AttachFwObject(self_, card);
    // Each borrow takes a reference of its own, so the arguments stay alive while the construction
    // runs Python code. The monitor mark is the exception: it is reduced to its truth here, so any
    // Python value will do.
    _TaskXSheetArgs args{.uniqueName = nb::borrow(uniqueName_),
                         .runPhaseFreqMS = nb::borrow(runPhaseFreqMS_),
                         .runPhaseMPTMS = nb::borrow(runPhaseMPTMS_),
                         .cceaseFreqMS = nb::borrow(cceaseFreqMS_),
                         .bStrictTiming = nb::borrow(bStrictTiming_),
                         .bFRPermission = nb::borrow(bFRPermission_),
                         .bLcMonitor = _PyTruth(bLcMonitor_),
                         .xtPrfExt = nb::borrow(xtPrfExt_)};
    // None means that no copy is wanted, so args.cloneBy stays empty and the card is built from
    // the other arguments.
    if (cloneBy_.is_none()) {
        card->_Construct(args);
        return;
    }
    // An object of another class is handed on as a null card, not as an absent one; the
    // distinction makes _Construct report VFE_00187 instead of passing over the argument.
    if (_PyCheckedStatus(PyObject_IsInstance(cloneBy_.ptr(), _TaskXSheetClass().ptr())) != 1) {
        args.cloneBy = nullptr;
        card->_Construct(args);
        return;
    }
    // A card that never ran __init__ counts as an invalid one.
    std::shared_ptr<TaskxsheetT> source = _FwObjectOf<TaskxsheetT>(cloneBy_);
    if (!source)
        source = std::make_shared<TaskxsheetT>();
    // The source has no lock of its own, and _CheckForReCalculation may write to its fields. On a
    // free-threaded interpreter the guard locks the Python object for the whole copy; elsewhere it
    // does nothing.
    nb::ft_object_guard guard(cloneBy_);  // its pending check may settle it
    // A raw pointer without ownership: source has to outlive the _Construct call, which it does as
    // a local of this function.
    args.cloneBy = source.get();
    card->_Construct(args);
}

template <class Read>
_PyAttr CardProperty(const char* name_, Read read_) {
    // The card is only held until read_ returns, so read_ must answer a value and not a reference
    // into the card. The lambdas below do so, as their deduced return type drops the reference,
    // and uniqueName is copied. An empty optional reaches Python as None.
    return {name_, _PyProperty([read_](h self) { return read_(*CardOf(self)); }, _PyLockSelf)};
}

template <class Read, class Write>
_PyAttr CardSetting(const char* name_, Read read_, Write write_) {
    // The setters answer nothing, so an assignment that the card ignores, such as a non-Boolean
    // permission or any value on an invalid card, passes without a sign from here.
    return {name_, _PySettableProperty([read_](h self) { return read_(*CardOf(self)); },
                                       [write_](h self, h value) { write_(*CardOf(self), value); }, _PyLockSelf)};
}

}  // namespace

nb::handle _TaskXSheetClass() {
    return cardClass.GetOrImport(kTaskXSheetModule);
}

nb::object _PyTaskXSheetOf(const std::shared_ptr<_TaskXSheet>& card_) {
    return _FaceOf(card_, _TaskXSheetClass());
}

void _BindTaskXSheet(nb::module_& m_) {
    // Entries that reach a card through CardOf carry _PyLockSelf, because the card itself has no
    // lock; a new one needs it too. The static entries do without: they use the atomic run pause
    // or plain arithmetic. Names such as _TaskXSheet__bR are Python's mangled form of private
    // names, so __bR used inside a class body of that name finds them.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitCard, TaskxsheetAny("uniqueName_"), TaskxsheetAny("runPhaseFreqMS_"), TaskxsheetAny("runPhaseMPTMS_"),
                               TaskxsheetAny("cceaseFreqMS_"), TaskxsheetAny("bStrictTiming_"), TaskxsheetAny("bFRPermission_"), TaskxsheetAny("bLcMonitor_"),
                               TaskxsheetAny("xtPrfExt_"), TaskxsheetAny("cloneBy_"), _PyLockSelf)},
        CardProperty("isValid", [](const TaskxsheetT& c) { return c.isValid(); }),
        CardProperty("uniqueName", [](const TaskxsheetT& c) { return c.uniqueName(); }),
        CardSetting("runPhaseFreqMS", [](const TaskxsheetT& c) { return c.runPhaseFreqMS(); },
                    [](TaskxsheetT& c, h v) { c.SetRunPhaseFreqMS(v); }),
        CardSetting("runPhaseMaxProcTimeMS", [](const TaskxsheetT& c) { return c.runPhaseMaxProcTimeMS(); },
                    [](TaskxsheetT& c, h v) { c.SetRunPhaseMaxProcTimeMS(v); }),
        CardSetting("cyclicCeaseTimespanMS", [](const TaskxsheetT& c) { return c.cyclicCeaseTimespanMS(); },
                    [](TaskxsheetT& c, h v) { c.SetCyclicCeaseTimespanMS(v); }),
        CardSetting("isLcFailureReportPermissionEnabled", [](const TaskxsheetT& c) { return c.isLcFailureReportPermissionEnabled(); },
                    [](TaskxsheetT& c, h v) { c.SetLcFailureReportPermission(v); }),
        _PyHookProperty("args", [](h self) { return CardOf(self)->args(); }, _PyLockSelf),
        _PyHookProperty("kwargs", [](h self) { return CardOf(self)->kwargs(); }, _PyLockSelf),
        CardProperty("_revisedPerLcMonCycleTotalProcTimespanMS",
                     [](const TaskxsheetT& c) { return c._revisedPerLcMonCycleTotalProcTimespanMS(); }),
        // The private fields that the revision sets, readable for diagnosis.
        CardProperty("_TaskXSheet__bR", [](const TaskxsheetT& c) { return c._isRevisionPending(); }),
        CardProperty("_TaskXSheet__bS", [](const TaskxsheetT& c) { return c._isStrictTiming(); }),
        CardProperty("_TaskXSheet__rmp", [](const TaskxsheetT& c) { return c._revisedMaxProcTimeMS(); }),
        CardProperty("_TaskXSheet__rmp2", [](const TaskxsheetT& c) { return c._revisedPerLcMonCycleProcTimespanMS(); }),
        {"_SetStartArgs", _PyMethod(
                              "_SetStartArgs", [](h self, nb::args a, nb::kwargs k) { CardOf(self)->_SetStartArgs(a, k); },
                              _PyLockSelf)},
        {"_UpdateUniqueName", _PyMethod(
                                  "_UpdateUniqueName", [](h self, h name) { CardOf(self)->_UpdateUniqueName(name); },
                                  nb::arg("uniqueName_").none(), _PyLockSelf)},
        // bPrint_ is accepted and has no effect.
        {"_Clone", _PyMethod(
                       "_Clone", [](h self, h) { return _PyTaskXSheetOf(CardOf(self)->_Clone()); },
                       nb::arg("bPrint_").none() = false, _PyLockSelf)},
        _PyStaticAttr("_GetLcMonitorCyclicRunPauseTimespanMS", [] { return TaskxsheetT::_GetLcMonitorCyclicRunPauseTimespanMS(); }),
        _PyStaticAttr(
            "_ClsDepInjection", [](_EDepInjCmd dinjCmd, h pause) { return TaskxsheetT::_ClsDepInjection(dinjCmd, pause); },
            nb::arg("dinjCmd_"), TaskxsheetAny("runPauseTimespanMS_")),
        _PyStaticAttr("_TaskXSheet__GetLcMonCyclicRunPauseTimespanMS", [] { return TaskxsheetT::_GetLcMonCyclicRunPauseTimespanMS(); }),
        _PyStaticAttr("_TaskXSheet__GetDeviatedTimespan", [](long long t) { return TaskxsheetT::_GetDeviatedTimespan(t); },
                      nb::arg("timespan_")),
        _PyHookAttr("_ToString", [](h self) { return CardOf(self)->_ToString(); }, _PyLockSelf),
        _PyHookAttr("_CleanUp", [](h self) { CardOf(self)->_CleanUp(); }, _PyLockSelf)};
    (void)cardClass.BindOnce(_MakePyClass(
        m_, {.name = "_TaskXSheet", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
