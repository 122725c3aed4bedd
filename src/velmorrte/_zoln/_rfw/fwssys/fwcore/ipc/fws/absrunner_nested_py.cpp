// The execution plan, the executor table and the hook executor of a runnable. The plan
// and the table keep the map handed to them (not a copy): their clean-up empties it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Makes the Python classes for a runnable's plan and executor table and answers the lookups in
// them. Each class keeps one map in a single slot: the constructor stores it, the queries read it
// through planSteps or tableExecutors, and the clean-up clears it and sets the field to None. From
// then on the plan's lookups answer False and the table's answer None. _BindRunnableNested has to
// run before _RunnableNested can hand out the classes, and _RunnableExecutorOf is a C++ route into
// the table's map that does without the Python method.
_PyProcessRef planClassRef;
_PyProcessRef tableClassRef;
_PyProcessRef executorClassRef;

// Python mangles a private name such as __ds with the name of its class, while C++ has to spell
// the result out. The two texts here must match the .name and .slots given to _MakePyClass below:
// renaming a class or its slot without changing them breaks each read and write of the field.
constexpr const char* kPlanSteps = "_RunnableExecutionPlan__ds";
constexpr const char* kTableExecutors = "_RunnableExecutorTable__dx";

// The value of the key that is key_ itself in dict_, or an invalid object. In a critical
// section on the dict: its entries are walked.
nb::object ExecutorByIdentity(h dict_, h key_) {
    // PyDict_Next hands out borrowed references and needs the dict unchanged during the walk. On a
    // free-threaded interpreter the guard locks the dict for that; with a global lock it costs
    // nothing.
    nb::ft_object_guard guard(dict_);
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // Keys are compared by address, which runs no Python code, so the walk itself cannot change
    // the dict. The value found gets its own reference before the guard is released.
    while (PyDict_Next(dict_.ptr(), &pos, &key, &value))
        if (key == key_.ptr())
            return nb::borrow(value);
    // An invalid object, not None, marks a missing key, so that a stored None could still be told
    // apart. The caller tests is_valid().
    return {};
}

// Read at their place while the classes keep them: the table's is read for each batch.
constinit const _PySlotName planSteps(kPlanSteps);
constinit const _PySlotName tableExecutors(kTableExecutors);

// The result owns a reference: a caller goes on with the same map even if DropMap sets the field
// to None meanwhile, though it may then find that map emptied.
nb::object NestedField(h self_, const _PySlotName& field_) { return field_.GetOrNone(self_); }

bool IsMemberOf(h obj_, PyObject* enumClass_) {
    const int is = PyObject_IsInstance(obj_.ptr(), enumClass_);
    // A negative answer means that the check itself raised, and the Python exception is pending.
    // It is thrown on as a C++ exception instead of being taken for "not a member".
    if (is < 0)
        throw nb::python_error();
    return is == 1;
}

// A Python class with its own __init__ does not run that of its base by itself, so both
// constructors call this, after they have stored their map.
void InitSlotsBase(h self_) {
    (void)_AbsSlotsObjectClass().attr("__init__")(self_);
}

// ---- The plan.

// Each query of the plan and the step it answers for, in the order of the class.
struct PlanQueryOfRunnable {
    const char* name;
    _ERblExecStepID step;
};
// MakePlanClass turns each row into one read-only property. A step without a row can still be
// asked for through the private __IsIncludingExecStep, which shares PlanLookUp with the
// properties.
constexpr PlanQueryOfRunnable kPlanQueries[] = {
    {"_isIncludingSetUpExecutable", _ERblExecStepID::eSetUpExecutable},
    {"_isIncludingTeardownExecutable", _ERblExecStepID::eTeardownExecutable},
    {"_isIncludingRunExecutable", _ERblExecStepID::eRunExecutable},
    {"_isIncludingCustomManagedExternalQueue", _ERblExecStepID::eCustomManagedExternalQueue},
    {"_isIncludingAutoManagedExternalQueue", _ERblExecStepID::eAutoManagedExternalQueue},
    {"_isIncludingAutoManagedExternalQueue_By_RunExecutable", _ERblExecStepID::eAutoManagedExternalQueue_By_RunExecutable},
    {"_isIncludingCustomManagedInternalQueue_By_RunExecutable", _ERblExecStepID::eCustomManagedInternalQueue_By_RunExecutable},
    {"_isIncludingCustomManagedInternalQueue_By_AutoManagedExternalQueue",
     _ERblExecStepID::eCustomManagedInternalQueue_By_AutoManagedExternalQueue},
    {"_isIncludingAutoManagedInternalQueue_By_RunExecutable", _ERblExecStepID::eAutoManagedInternalQueue_By_RunExecutable},
    {"_isIncludingAutoManagedInternalQueue_By_AutoManagedExternalQueue",
     _ERblExecStepID::eAutoManagedInternalQueue_By_AutoManagedExternalQueue},
};

// Serves the properties and the private method alike. With a map of {eRunExecutable: True},
// _isIncludingRunExecutable gives True, and _isIncludingSetUpExecutable gives False because the
// step has no entry.
nb::object PlanLookUp(h self_, h step_) {
    const nb::object steps = NestedField(self_, planSteps);
    // The class check also keeps odd arguments away from the map: None answers False here, and an
    // unhashable value such as a list would otherwise raise in get().
    if (steps.is_none() || !IsMemberOf(step_, _PyEnumClass<_ERblExecStepID>::Get()))
        return nb::bool_(false);
    // The stored value is returned as it is, without a conversion to bool.
    return steps.attr("get")(step_, false);
}

// Three outcomes: None once the plan is cleaned up, an empty text in release mode, else one
// formatted piece for each included step.
nb::object PlanText(h self_) {
    const nb::object steps = NestedField(self_, planSteps);
    if (steps.is_none())
        return nb::none();
    // Decided before the format text is fetched, so release mode does no formatting work at all.
    if (logapi::_IsReleaseModeEnabled())
        return nb::str("");
    const std::string fmt = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_032);
    const nb::str format(fmt.data(), fmt.size());
    nb::list parts;
    // The cast demands a real dict. Steps come in the order in which they were put into the map,
    // and those with a false value are left out.
    for (auto [step, included] : nb::cast<nb::dict>(steps))
        if (_PyTruth(included))
            parts.append(format.attr("format")(step.attr("compactName")));
    // The pieces are joined with nothing between them, so a separator has to be part of the format
    // text. A plan that includes no step gives an empty text.
    return nb::str("").attr("join")(parts);
}

// Empties the map handed in and drops it: the plan's and the table's clean-up.
void DropMap(h self_, const _PySlotName& field_) {
    // This reference keeps the map alive between clearing it and dropping the field. A second
    // clean-up finds None and returns at once.
    const nb::object map = NestedField(self_, field_);
    if (map.is_none())
        return;
    (void)_PyCallNamed(map, "clear");
    field_.Set(self_, nb::none());
}

nb::object MakePlanClass(nb::module_& m_) {
    // The map is stored without a check or a copy. None is accepted too and gives an object that
    // behaves like one already cleaned up.
    _PyAttrs attrs = {{"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h steps) {
                                           nb::setattr(self, kPlanSteps, steps);
                                           InitSlotsBase(self);
                                       },
                                       nb::arg("dictSteps_").none())}};
    // The step is captured by value, since q ends with the loop while the property lives as long
    // as the class. It is cast to its Python member at each query.
    for (const PlanQueryOfRunnable& q : kPlanQueries)
        attrs.push_back({q.name, _PyProperty([step = q.step](h self) { return PlanLookUp(self, nb::cast(step)); })});
    // The attribute key is the mangled name and the method's own name the plain one, as Python
    // itself does it for a private method.
    attrs.push_back({"_RunnableExecutionPlan__IsIncludingExecStep",
                     _PyMethod("__IsIncludingExecStep", &PlanLookUp, nb::arg("eExecStepID_").none())});
    attrs.push_back(_PyHookAttr("_ToString", &PlanText));
    attrs.push_back(_PyHookAttr("_CleanUp", [](h self) { DropMap(self, planSteps); }));
    return _MakePyClass(m_, {.name = "_RunnableExecutionPlan",
                             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                             .attrs = std::move(attrs),
                             .qualname = "_AbsRunnable._RunnableExecutionPlan",
                             .slots = nb::make_tuple("__ds")});
}

// ---- The executor table.

nb::object TableLookUp(h self_, h fid_) {
    // None stands for a table that is cleaned up, an argument that is no tag member and a tag
    // without an executor; a caller cannot tell them apart. This Python-facing lookup hashes the
    // tag, which _RunnableExecutorOf tries to avoid.
    const nb::object executors = NestedField(self_, tableExecutors);
    if (executors.is_none() || !IsMemberOf(fid_, _PyEnumClass<_ERblApiFuncTag>::Get()))
        return nb::none();
    return executors.attr("get")(fid_);
}

// The executors are cleaned up first and the map is emptied afterwards, because once it is cleared
// there is no way left to reach them from here.
void TableCleanUp(h self_) {
    const nb::object executors = NestedField(self_, tableExecutors);
    if (executors.is_none())
        return;
    // values() is a live view, and a CleanUp can run Python code that changes the map, which would
    // break a walk over the view. The list is a snapshot and holds a reference to each executor
    // until the loop is over.
    const nb::object held = _PyChecked(PySequence_List(executors.attr("values")().ptr()));
    for (h executor : held)
        (void)_PyCallNamed(executor, "CleanUp");
    // DropMap reads the field again, so a CleanUp above that already emptied the table does no
    // harm.
    DropMap(self_, tableExecutors);
}

nb::object MakeTableClass(nb::module_& m_) {
    return _MakePyClass(m_, {.name = "_RunnableExecutorTable",
                             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                             .attrs = {{"__init__", _PyMethod(
                                                        "__init__",
                                                        [](h self, h executors) {
                                                            nb::setattr(self, kTableExecutors, executors);
                                                            InitSlotsBase(self);
                                                        },
                                                        nb::arg("dictExecutors_").none())},
                                       {"_GetApiExecutor", _PyMethod("_GetApiExecutor", &TableLookUp, nb::arg("fid_").none())},
                                       _PyHookAttr("_CleanUp", &TableCleanUp)},
                             .qualname = "_AbsRunnable._RunnableExecutorTable",
                             .slots = nb::make_tuple("__dx")});
}

}  // namespace

nb::object _RunnableExecutorOf(nb::handle table_, nb::handle fid_) {
    if (table_.is_none())
        return nb::none();
    const nb::object executors = NestedField(table_, tableExecutors);
    // The field is None after the clean-up. A subclass of dict is turned away as well, since the
    // direct dict calls below would pass by its own lookup methods.
    if (!PyDict_CheckExact(executors.ptr()))
        return nb::none();  // the table is cleaned up
    // The tag members are the keys: found by identity first, since hashing a member runs
    // the host's enumeration code. The identical key is the one key equal to it.
    if (nb::object same = ExecutorByIdentity(executors, fid_); same.is_valid())
        return same;
    // The fallback finds a key that is equal to the tag but not the same object, by hash and
    // comparison. A tag without an executor also comes this far, after the walk has passed each
    // entry.
    PyObject* found = nullptr;
    // The call gives -1 with an exception set, 0 with found left null, or 1 with a new reference
    // in found. steal() takes over that reference; borrowing it instead would leak it.
    if (PyDict_GetItemRef(executors.ptr(), fid_.ptr(), &found) < 0)
        throw nb::python_error();
    return found != nullptr ? nb::steal(found) : nb::none();
}

_RunnableNestedClasses _BindRunnableNested(nb::module_& m_) {
    return {.plan = planClassRef.BindOnce(MakePlanClass(m_)),
            .table = tableClassRef.BindOnce(MakeTableClass(m_)),
            .item = _MakeBackLogItemClass(m_),
            .executor = executorClassRef.BindOnce(_MakeRunnableApiExecutorClass(m_))};
}

_RunnableNestedClasses _RunnableNested() {
    (void)_AbsRunnableClass();
    // The references are read after the call above, which imports the module when the runnable
    // class is not there yet. Without it, a first use from C++ could find them still unbound.
    return {.plan = planClassRef.Get(), .table = tableClassRef.Get(), .item = _BackLogItemClass(), .executor = executorClassRef.Get()};
}

}  // namespace velmor
