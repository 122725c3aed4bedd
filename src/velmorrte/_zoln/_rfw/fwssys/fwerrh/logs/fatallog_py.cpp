// The Python class _FatalLog over the C++ entry, and the host operations it needs.
#include <nanobind/nanobind.h>

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef fatalClass;

// For the methods below that need a fatal entry behind self_. Code that takes arbitrary objects
// uses _FwObjectOf instead and tests for null.
std::shared_ptr<_FatalLog> FatalOf(h self_) {
    return _FwObjectOrRaise<_FatalLog>(self_, "_FatalLog");
}

// Runs op_ attached; an error of the host is reported as unraisable and gives fallback_:
// these operations run inside clean-ups and clones that must not fail half-way.
template <class R, class Op>
R Attached(R fallback_, Op&& op_) {
    // The scope opens before the try block and outlives it, so the host error is reported and
    // dropped while still attached. The callers build fallback_ before this point, so it must be a
    // value that needs no interpreter: an empty vector, an empty value or a null pointer.
    _AttachScope attached;
    if (!attached.canRun())
        return fallback_;
    try {
        return op_();
    } catch (nb::python_error& e) {
        // Only errors of Python are caught here; another C++ exception thrown by op_ passes
        // through to the caller.
        e.discard_as_unraisable("a fatal entry's host operation");
        return fallback_;
    }
}

std::vector<std::string> StackBlocks() {
    return Attached(std::vector<std::string>(), [] {
        const nb::module_ tb = nb::module_::import_("traceback");
        std::vector<std::string> blocks;
        // extract_stack lists the oldest frame first, which gives the outermost-first order the
        // entry expects. If a step raises, the blocks gathered so far are dropped and the result
        // is empty, not a partial stack.
        for (h block : tb.attr("format_list")(tb.attr("extract_stack")()))
            blocks.push_back(_PyStrText(block));
        return blocks;
    });
}

_LogValue CloneXcp(const _LogValue& xcp_) {
    return Attached(_LogValue(), [&] { return _LogValueOf(_PyObjectOf(xcp_).attr("Clone")()); });
}

void CleanUpXcp(const _LogValue& xcp_) {
    (void)Attached(0, [&] {
        (void)_PyObjectOf(xcp_).attr("CleanUp")();
        // The value means nothing: Attached takes its fallback as an argument, so its result type
        // cannot be void.
        return 0;
    });
}

// A weak reference where the object takes one, so the entry never keeps its carrier alive.
_LogValue RefOf(const _LogValue& logXcp_) {
    return Attached(_LogValue(), [&] {
        const nb::object obj = _PyObjectOf(logXcp_);
        PyObject* ref = PyWeakref_NewRef(obj.ptr(), nullptr);
        if (ref == nullptr) {
            // A type without weak reference support leaves a TypeError pending, which has to be
            // cleared before the next Python call. The strong value returned instead is recognised
            // by Deref.
            PyErr_Clear();
            return logXcp_;
        }
        // PyWeakref_NewRef returns a new reference, so it is stolen; borrowing it would leak one
        // weak reference per call.
        return _LogValueOf(nb::steal(ref));
    });
}

_LogValue Deref(const _LogValue& ref_) {
    return Attached(_LogValue(), [&] {
        const nb::object ref = _PyObjectOf(ref_);
        // A value that is no weak reference is the exception itself, either from the fallback in
        // RefOf or kept by _HoldLogAnomaly.
        if (!PyWeakref_Check(ref.ptr()))
            return ref_;
        // Calling a weak reference gives its object, or None once that object is gone.
        return _LogValueOf(ref());
    });
}

std::shared_ptr<_FatalLog> EntryOf(h logXcp_) {
    // Reads the Python property, so for a log exception an entry that has become invalid is
    // forgotten on the way and comes back as null. An object without the attribute gives null too.
    const nb::object entry = nb::getattr(logXcp_, "_enclosedFatalEntry", nb::none());
    return _FwObjectOf<_FatalLog>(entry);
}

std::shared_ptr<_FatalLog> EnclosedEntry(const _LogValue& logXcp_) {
    return Attached(std::shared_ptr<_FatalLog>(), [&] { return EntryOf(_PyObjectOf(logXcp_)); });
}

// The clone's entry holds the new log exception: nothing else does, and the entry is
// to answer it as the exception that carries it.
std::shared_ptr<_FatalLog> CloneLogXcpEntry(const _LogValue& logXcp_) {
    return Attached(std::shared_ptr<_FatalLog>(), [&] {
        const nb::object clone = _PyObjectOf(logXcp_).attr("Clone")();
        std::shared_ptr<_FatalLog> entry = clone.is_none() ? nullptr : EntryOf(clone);
        // Building the clone left its entry with only a weak reference where the class allows one.
        // The strong hold must be taken before the local clone goes out of scope, or the new
        // exception would die here. It makes a cycle of entry and exception, which lasts until the
        // entry lets go.
        if (entry)
            entry->_HoldLogAnomaly(_LogValueOf(clone));
        return entry;
    });
}

_LogValue NestedLogXcp(const _LogValue& logXcp_) {
    return Attached(_LogValue(), [&] { return _LogValueOf(nb::getattr(_PyObjectOf(logXcp_), "_nestedLogXcp", nb::none())); });
}

// _InstallHost stores just the address, so this table needs static storage and must outlive every
// entry.
constexpr _FatalLogHost kHost{.stackBlocks = &StackBlocks,
                              .cloneXcp = &CloneXcp,
                              .cleanUpXcp = &CleanUpXcp,
                              .refOf = &RefOf,
                              .deref = &Deref,
                              .enclosedEntry = &EnclosedEntry,
                              .cloneLogXcpEntry = &CloneLogXcpEntry,
                              .nestedLogXcp = &NestedLogXcp};

nb::object FatallogMakeFace(const std::shared_ptr<_IRDLogRP>& provider_) {
    // A provider of another type gives an empty object, which differs from None.
    std::shared_ptr<_FatalLog> entry = std::dynamic_pointer_cast<_FatalLog>(provider_);
    if (!entry)
        return {};
    return _FaceOf(entry, fatalClass.Get());
}

nb::object FaceOf(const std::shared_ptr<_FatalLog>& entry_) {
    return entry_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(entry_)) : nb::none();
}

void FatallogInit(h self_, h logType_, h errCode_, h taskName_, h taskID_, h shortMsg_, h longMsg_, h vmoBaseXcp_, h cloneby_,
          h xrn_) {
    // The arguments are converted before the entry exists, so an error in a conversion leaves
    // self_ with no entry attached.
    const _FatalLogArgs args{.ej = _ErrorJournalArgsOf(logType_, errCode_, taskName_, taskID_, shortMsg_, longMsg_,
                                                       cloneby_, nb::bool_(false), xrn_),
                             .vmoBaseXcp = _LogValueOf(vmoBaseXcp_)};
    auto entry = std::make_shared<_FatalLog>();
    _AttachFwObject(self_, entry);  // first: a refused set-up cleans up through the face's own hooks
    entry->_SetUpFL(args);
}

bool IsEqual(h self_, h rhs_) {
    // Looked up as a general log item: an rhs_ that is none becomes a null pointer, and the
    // entry's own comparison decides about both that and a non-fatal item.
    const std::shared_ptr<_LogItem> rhs = _FwObjectOf<_LogItem>(rhs_);
    return FatalOf(self_)->_IsEqual(rhs.get());
}

_PyAttrs FatalAttrs() {
    const auto none = nb::none();
    return {
        {"__init__", _PyMethod("__init__", &FatallogInit, _PyAnyArg("logType_"), _PyAnyArg("errCode_") = none, _PyAnyArg("taskName_") = none,
                               _PyAnyArg("taskID_") = none, _PyAnyArg("shortMsg_") = none, _PyAnyArg("longMsg_") = none,
                               _PyAnyArg("vmoBaseXcp_") = none, _PyAnyArg("cloneby_") = none, _PyAnyArg("xrn_") = none)},
        // Only a genuine Boolean changes the permission.
        _PyHookAttr(
            "_SetCleanUpPermission",
            [](h self, h b) {
                // Anything else is ignored without an error: passing 1 leaves the permission as it
                // was. True and False are single objects, so comparing the pointer is enough.
                if (PyBool_Check(b.ptr()))
                    FatalOf(self)->_SetCleanUpPermission(b.ptr() == Py_True);
            },
            _PyAnyArg("bCleanupPermitted_")),
        _PyHookAttr(
            "_Clone", [](h self, h b) { return FaceOf(FatalOf(self)->_CloneFL(_PyTruth(b))); },
            _PyAnyArg("bCalledByLogXcp_") = false),
        {"_IsEqual", _PyMethod("_IsEqual", &IsEqual, _PyAnyArg("rhs_"))},
        {"_SetLogAnomaly", _PyMethod(
                               "_SetLogAnomaly",
                               [](h self, h logXcp) { FatalOf(self)->_SetLogAnomaly(_LogValueOf(logXcp)); },
                               _PyAnyArg("logXcp_"))},
    };
}

}  // namespace

std::shared_ptr<_FatalLog> _FatalLogMadeBy(const _LogValue& made_) {
    // Tested before attaching, so a call that made no entry costs no attach.
    if (made_.isNone())
        return nullptr;
    _AttachScope attached;
    if (!attached.canRun())
        return nullptr;
    // The returned shared pointer keeps the entry alive after the scope has detached.
    return _FwObjectOf<_FatalLog>(_PyObjectOf(made_));
}

void _BindFatalLog(nb::module_& m_) {
    // The host operations come first, so that no entry created through the class finds them
    // absent. The face maker is registered last because it reads fatalClass.
    _FatalLog::_InstallHost(&kHost);
    (void)fatalClass.BindOnce(
        _MakePyClass(m_, {.name = "_FatalLog", .bases = nb::make_tuple(_ErrorJournalClass()), .attrs = FatalAttrs()}));
    _RegisterRDLogRPFace(&FatallogMakeFace);
}

}  // namespace velmor
