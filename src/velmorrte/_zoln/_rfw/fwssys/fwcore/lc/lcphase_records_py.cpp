// The Python classes of the failure records: _FrcRecord over the failure view's class,
// and the list _FrcRecMgr.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_records.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// The Python class _FrcRecord, set by _BindFrcRecords and read whenever a record is handed to
// Python, so binding has to come first.
_PyProcessRef frcRecordClass;

// A task argument: None, a framework task, or something else, which matches nothing.
struct FrcTaskArg {
    // Owns a share of the task, so the raw pointer passed on stays valid for the length of the
    // call.
    std::shared_ptr<_AbsCoreTask> task;
    bool bForeign = false;  // neither None nor a framework task
};

// _LcPhaseTaskOf gives null both for None and for a wrong type. bForeign keeps the two apart: None
// means the calling thread, a wrong type means no match.
FrcTaskArg FrcTaskArgOf(h atask_) {
    FrcTaskArg arg{_LcPhaseTaskOf(atask_)};
    arg.bForeign = !atask_.is_none() && !arg.task;
    return arg;
}

// The cast also gives null for a panel that is not a _FrcRecord, so that case ends in the same
// type error.
std::shared_ptr<_FrcRecord> FrcRecordOf(h self_) {
    std::shared_ptr<_FrcRecord> rec = std::dynamic_pointer_cast<_FrcRecord>(_LcFrcPanelOf(self_));
    if (!rec)
        throw nb::type_error("_FrcRecord: the object was never initialised");
    return rec;
}

nb::object FrcRecordObject(const std::shared_ptr<_FrcRecord>& rec_) {
    return _PyLcFrcPanelOf(rec_, frcRecordClass.Get());
}

// Returns a shared pointer, which keeps the list alive during the call even if the Python object
// goes away meanwhile.
std::shared_ptr<_FrcRecMgr> FrcManagerOf(h self_) {
    std::shared_ptr<_FrcRecMgr> mgr = _CppOf<_FrcRecMgr>(self_);
    if (!mgr)
        throw nb::type_error("_FrcRecMgr: the object was never initialised");
    return mgr;
}

// Only a missing text becomes None; an empty one stays an empty str. The explicit length keeps any
// embedded null characters.
nb::object FrcTextObject(const std::optional<std::string>& text_) {
    return text_ ? nb::object(nb::str(text_->data(), text_->size())) : nb::none();
}

// The component is strict, the task is not: an atask_ of a wrong type is taken as None, and the
// record then describes the calling thread.
void InitFrcRecord(h self_, h cid_, h ferr_, h atask_) {
    const std::optional<_ELcCompID> cid = _MemberOf<_ELcCompID>(cid_);
    if (!cid)
        throw nb::type_error("_FrcRecord: cid_ must be an _ELcCompID member");
    const std::shared_ptr<_AbsCoreTask> task = _LcPhaseTaskOf(atask_);
    _AttachLcFrcPanel(self_, std::make_shared<_FrcRecord>(*cid, _FwObjectOf<_LogItem>(ferr_), task.get()));
}

// Arguments that cannot match give False before self_ is looked at, so the error for an
// uninitialised object comes only with usable arguments.
bool FrcIsMatching(h self_, h cid_, h atask_) {
    const std::optional<_ELcCompID> cid = _MemberOf<_ELcCompID>(cid_);
    const FrcTaskArg arg = FrcTaskArgOf(atask_);
    if (!cid || arg.bForeign)
        return false;
    return FrcRecordOf(self_)->_IsMatching(*cid, arg.task.get());
}

// The attribute table of _FrcRecord. It holds just what the record adds or replaces; the rest
// comes from the panel class it derives from.
_PyAttrs FrcRecordAttrs() {
    return {
        {"__init__", _PyMethod("__init__", &InitFrcRecord, _PyAnyArg("cid_"), _PyAnyArg("ferr_"),
                               _PyAnyArg("atask_") = nb::none())},
        // None for an invalid record, as its key is; hash() refuses such a record.
        {"__hash__", _PyMethod("__hash__", [](h self) { return FrcRecordOf(self)->Hash(); })},
        {"_IsMatching", _PyMethod("_IsMatching", &FrcIsMatching, _PyAnyArg("cid_"), _PyAnyArg("atask_") = nb::none())},
        {"_CloneFrcView",
         _PyMethod("_CloneFrcView", [](h self) { return _PyLcFrcPanelOf(FrcRecordOf(self)->_CloneFrcView()); })},
    };
}

// A component that is neither None nor an _ELcCompID member names no record; None is
// the misuse the list reports.
nb::object FindFrcRecordOf(h self_, h cid_, h atask_) {
    // _MemberOf gives no value for None as well as for a wrong type, so the test below asks cid_
    // itself. None goes on to FindFrcRecord, whereas a value such as 5 returns None quietly.
    const std::optional<_ELcCompID> cid = _MemberOf<_ELcCompID>(cid_);
    const FrcTaskArg arg = FrcTaskArgOf(atask_);
    if ((!cid && !cid_.is_none()) || arg.bForeign)
        return nb::none();
    return FrcRecordObject(FrcManagerOf(self_)->FindFrcRecord(cid, arg.task.get()));
}

// Anything but an _ELcCompID member is refused like a missing component.
bool AddFrcRecordTo(h self_, h cid_, h ferr_, h atask_) {
    // A wrong-typed task arrives as null here. An entry bound to a task is then refused with
    // VFE_00409, and an unbound one is recorded for the calling thread.
    const std::shared_ptr<_AbsCoreTask> task = _LcPhaseTaskOf(atask_);
    return FrcManagerOf(self_)->AddFrcRecord(_MemberOf<_ELcCompID>(cid_), _FwObjectOf<_LogItem>(ferr_), task.get());
}

// The attribute table of _FrcRecMgr. Its methods go through FrcManagerOf, so calling one before
// __init__ has run raises a type error.
_PyAttrs FrcManagerAttrs() {
    return {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, std::make_shared<_FrcRecMgr>()); })},
        // The text form is a string even without records, where ToString() gives None.
        {"__str__", _PyMethod("__str__", [](h self) { return FrcManagerOf(self)->ToString().value_or(std::string()); })},
        {"size", _PyProperty([](h self) { return FrcManagerOf(self)->size(); })},
        {"firstFrcRecord", _PyProperty([](h self) { return FrcRecordObject(FrcManagerOf(self)->firstFrcRecord()); })},
        {"FindFrcRecord",
         _PyMethod("FindFrcRecord", &FindFrcRecordOf, _PyAnyArg("cid_"), _PyAnyArg("atask_") = nb::none())},
        {"AddFrcRecord", _PyMethod("AddFrcRecord", &AddFrcRecordTo, _PyAnyArg("cid_"), _PyAnyArg("ferr_"),
                                   _PyAnyArg("atask_") = nb::none())},
        {"ToString", _PyMethod("ToString", [](h self) { return FrcTextObject(FrcManagerOf(self)->ToString()); })},
        {"CleanUp", _PyMethod("CleanUp", [](h self) { FrcManagerOf(self)->CleanUp(); })},
    };
}

}  // namespace

// The panel class must be available before this runs, since it is the base of _FrcRecord. The
// empty slots tuple means _FrcRecord adds no instance dictionary of its own.
void _BindFrcRecords(nb::module_& m_) {
    (void)frcRecordClass.BindOnce(_MakePyClass(
        m_, {.name = "_FrcRecord", .bases = nb::make_tuple(_LcFrcPanelClass()), .attrs = FrcRecordAttrs(),
             .slots = nb::tuple()}));
    (void)_MakePyClass(m_, {.name = "_FrcRecMgr", .bases = nb::tuple(), .attrs = FrcManagerAttrs()});
}

}  // namespace velmor
