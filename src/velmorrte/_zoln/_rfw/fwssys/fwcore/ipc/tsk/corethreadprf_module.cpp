// The module corethreadprf: its bound names and the thread profile _CoreThreadProfile.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_faces_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;
using ThreadPrf = _CoreThreadProfile;

// Serves both as the Python class's name and as the class name handed to every look-up of a
// carried profile. The mangled attribute names further down spell it out again, so a rename has to
// change them too.
constexpr const char* kThreadPrfName = "_CoreThreadProfile";

// Bound into the module before its class is made. The entry _AbsFwProfile is needed at load, since
// the class takes its base from the module's attribute of that name.
constexpr _ModuleImport kThreadPrfImports[] = {
    {"rlogapi", modpath::rlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"_ETaskRightFlag", modpath::taskkit, "_ETaskRightFlag"},
    {"_PyThread", modpath::taskkit, "_PyThread"},
    {"_AbsFwProfile", modpath::basekinds2, "_AbsFwProfile"},
    {"_FwInvocable", modpath::fwinvocable, "_FwInvocable"},
    {"_IUTaskConn", modpath::ifxtasks, "_IUTaskConn"},
    {"_IUTAgent", modpath::ifxtasks, "_IUTAgent"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Makes a read-only property: Python reads it without parentheses, and each read looks up the
// carried profile and passes it to f_ with the instance locked. The callable is kept inside the
// property, so a temporary lambda is fine here.
template <class F>
_PyAttr ThreadPrfQuery(const char* name_, F&& f_) {
    return _ProfileQuery<ThreadPrf>(kThreadPrfName, name_, std::forward<F>(f_));
}

// The returned shared_ptr lives to the end of the calling expression, so the profile outlasts the
// operation started on it. Callers dereference it without a null test and rely on the look-up
// raising when there is no profile.
std::shared_ptr<ThreadPrf> ThreadPrfCarried(h self_) {
    return _CarriedProfile<ThreadPrf>(self_, kThreadPrfName);
}

_PyAttrs ThreadPrfKeyAttrs() {
    const _CoreThreadProfileKeys& own = ThreadPrf::_ThreadKeys();
    // The task-id key is a private name, given as Python mangles it: __ATTR_KEY_TASK_ID inside the
    // class _CoreThreadProfile becomes this string. The two keys of the thread profile follow the
    // shared ones.
    return _ProfileKeyAttrs("_CoreThreadProfile__ATTR_KEY_TASK_ID",
                            {_ProfileKeyAttr("_ATTR_KEY_XTASK_CONN", own.xtaskConn),
                             _ProfileKeyAttr("_ATTR_KEY_THREAD_TARGET", own.threadTarget)});
}

// A hook body: a connection binding its driver reads the answer in C++ while the class keeps it.
_PyAttr DrivingQuery() {
    _PyAttr attr = ThreadPrfQuery("_isDrivingXTaskTaskProfile", [](const ThreadPrf& p) { return p._isDrivingXTaskTaskProfile(); });
    // The registered object must be the one that ends up in the class, hence the local variable: a
    // second call of ThreadPrfQuery would make another property.
    _RegisterPyHookBody(attr.value);
    return attr;
}

_PyAttrs ThreadPrfQueryAttrs() {
    return {ThreadPrfQuery("isEnclosingPyThread", [](const ThreadPrf& p) { return p.isEnclosingPyThread(); }),
            ThreadPrfQuery("isEnclosingStartupThread", [](const ThreadPrf& p) { return p.isEnclosingStartupThread(); }),
            ThreadPrfQuery("isAutoStartEnclHThrdEnabled", [](const ThreadPrf& p) { return p.isAutoStartEnclHThrdEnabled(); }),
            ThreadPrfQuery("dtaskUID", [](const ThreadPrf& p) { return p.dtaskUID(); }),
            ThreadPrfQuery("dtaskName", [](const ThreadPrf& p) { return p.dtaskName(); }),
            ThreadPrfQuery("taskRightsMask", [](const ThreadPrf& p) { return p.taskRightsMask(); }),
            ThreadPrfQuery("threadTarget", [](const ThreadPrf& p) { return p.threadTarget(); }),
            ThreadPrfQuery("utConn", [](const ThreadPrf& p) { return p.utConn(); }),
            ThreadPrfQuery("enclosedPyThread", [](const ThreadPrf& p) { return p.enclosedPyThread(); }),
            ThreadPrfQuery("args", [](const ThreadPrf& p) { return p.args(); }),
            ThreadPrfQuery("kwargs", [](const ThreadPrf& p) { return p.kwargs(); }),
            DrivingQuery()};
}

_PyAttrs ThreadPrfOperationAttrs() {
    // An argument that may be left out and then arrives as None, which is how the operations see a
    // value that was not given.
    const auto none = [](const char* name_) { return _PyAnyArg(name_) = nb::none(); };
    // The id defaults to 0 but the name to None, so Freeze() from Python arrives as Freeze(0,
    // None). The list's last entry, _ValidateUTaskConn, is static: it gets no instance and takes
    // no instance lock.
    return {{"Freeze", _PyMethod(
                           "Freeze", [](h self, h thrdID, h thrdName) { return ThreadPrfCarried(self)->Freeze(thrdID, thrdName); },
                           _PyAnyArg("thrdID_") = 0, none("thrdName_"), _PyLockSelf)},
            {"SetXTaskConn", _PyMethod(
                                 "SetXTaskConn",
                                 [](h self, h conn, h taskName, h trMask) { return ThreadPrfCarried(self)->SetXTaskConn(conn, taskName, trMask); },
                                 _PyAnyArg("utaskConn_"), none("taskName_"), none("trMask_"), _PyLockSelf)},
            {"SetThreadTarget", _PyMethod(
                                    "SetThreadTarget",
                                    [](h self, h target, h taskName, h trMask) {
                                        return ThreadPrfCarried(self)->SetThreadTarget(target, taskName, trMask);
                                    },
                                    _PyAnyArg("thrdTgtCIF_"), none("taskName_"), none("trMask_"), _PyLockSelf)},
            {"SetEnclosedPyThread", _PyMethod(
                                        "SetEnclosedPyThread",
                                        [](h self, h enclHThrd, h conn, h taskName, h trMask, h bASEnclHThrd) {
                                            // The auto-start flag comes last here, but directly
                                            // after the thread in __init__. A positional call
                                            // written for one does not fit the other.
                                            return ThreadPrfCarried(self)->SetEnclosedPyThread(enclHThrd, conn, taskName, trMask,
                                                                                      bASEnclHThrd);
                                        },
                                        _PyAnyArg("enclHThrd_"), none("utaskConn_"), none("taskName_"), none("trMask_"),
                                        none("bASEnclHThrd_"), _PyLockSelf)},
            {"SetArgs", _PyMethod(
                            "SetArgs", [](h self, h args) { return ThreadPrfCarried(self)->SetArgs(args); }, _PyAnyArg("args_"), _PyLockSelf)},
            {"SetKwargs", _PyMethod(
                              "SetKwargs", [](h self, h kwargs) { return ThreadPrfCarried(self)->SetKwargs(kwargs); }, _PyAnyArg("kwargs_"),
                              _PyLockSelf)},
            {"_Validate", _PyMethod(
                              "_Validate", [](h self, h dictAttrs) { ThreadPrfCarried(self)->_Validate(self, dictAttrs); },
                              _PyAnyArg("dictAttrs_"), _PyLockSelf)},
            _PyStaticAttr("_CoreThreadProfile__ValidateUTaskConn", &ThreadPrf::_ValidateUTaskConn, none("enclHThrd_"),
                          none("utConn_"))};
}

// The lambda's parameters and the argument names below are matched by position alone. All eight
// are handles, so swapping two of them in one list would still compile and silently exchange their
// values.
nb::object ThreadPrfInitAttr() {
    return _PyMethod(
        "__init__",
        [](h self, h utaskConn, h taskName, h enclHThrd, h bASEnclHThrd, h thrdTgtCIF, h args, h kwargs, h tpAttrs) {
            // Designated initializers must keep the order in which the struct declares its fields.
            // The handles own no reference and are good only for the duration of this call.
            _InitProfileFace<ThreadPrf>(self, _CoreThreadProfileArgs{.utaskConn = utaskConn,
                                                             .taskName = taskName,
                                                             .enclHThrd = enclHThrd,
                                                             .bASEnclHThrd = bASEnclHThrd,
                                                             .thrdTgtCIF = thrdTgtCIF,
                                                             .args = args,
                                                             .kwargs = kwargs,
                                                             .tpAttrs = tpAttrs});
        },
        _PyAnyArg("utaskConn_") = nb::none(), _PyAnyArg("taskName_") = nb::none(), _PyAnyArg("enclHThrd_") = nb::none(),
        _PyAnyArg("bASEnclHThrd_") = nb::none(), _PyAnyArg("thrdTgtCIF_") = nb::none(), _PyAnyArg("args_") = nb::none(),
        _PyAnyArg("kwargs_") = nb::none(), _PyAnyArg("tpAttrs_") = nb::none(), _PyLockSelf);
}

}  // namespace

VELMOR_MODULE(corethreadprf, m) {
    // Has to come first, because the class creation below reads _AbsFwProfile from the module.
    _BindModuleImports(m, kThreadPrfImports);
    _PyAttrs attrs = ThreadPrfKeyAttrs();
    // Added by hand because ThreadPrfInitAttr returns the bare method without a name, unlike the
    // two lists merged next.
    attrs.push_back({"__init__", ThreadPrfInitAttr()});
    // The loop variable is a copy on purpose: elements of an initializer list are const, so moving
    // attributes out of them directly would copy instead.
    for (_PyAttrs part : {ThreadPrfQueryAttrs(), ThreadPrfOperationAttrs()})
        attrs.insert(attrs.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    // Runs last, once attrs is complete, as the table is moved into the new class. The setter then
    // makes the class known to the C++ side. The empty slots tuple means this class adds no
    // instance dictionary of its own.
    _SetCoreThreadProfileClass(_MakePyClass(
        m, {.name = kThreadPrfName, .bases = nb::make_tuple(m.attr("_AbsFwProfile")), .attrs = std::move(attrs), .slots = nb::tuple()}));
}
