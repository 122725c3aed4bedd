// The module corethreadprf: its bound names and the thread profile _CoreThreadProfile.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_faces_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;
using P = _CoreThreadProfile;

constexpr const char* kName = "_CoreThreadProfile";

constexpr _ModuleImport kBoundNames[] = {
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

template <class F>
_PyAttr Query(const char* name_, F&& f_) {
    return _ProfileQuery<P>(kName, name_, std::forward<F>(f_));
}

std::shared_ptr<P> Carried(h self_) {
    return _CarriedProfile<P>(self_, kName);
}

nb::arg Any(const char* name_) {
    return nb::arg(name_).none();
}

_PyAttrs KeyAttrs() {
    const _CoreThreadProfileKeys& own = P::_ThreadKeys();
    return _ProfileKeyAttrs("_CoreThreadProfile__ATTR_KEY_TASK_ID",
                            {_ProfileKeyAttr("_ATTR_KEY_XTASK_CONN", own.xtaskConn),
                             _ProfileKeyAttr("_ATTR_KEY_THREAD_TARGET", own.threadTarget)});
}

_PyAttrs QueryAttrs() {
    return {Query("isEnclosingPyThread", [](const P& p) { return p.isEnclosingPyThread(); }),
            Query("isEnclosingStartupThread", [](const P& p) { return p.isEnclosingStartupThread(); }),
            Query("isAutoStartEnclHThrdEnabled", [](const P& p) { return p.isAutoStartEnclHThrdEnabled(); }),
            Query("dtaskUID", [](const P& p) { return p.dtaskUID(); }),
            Query("dtaskName", [](const P& p) { return p.dtaskName(); }),
            Query("taskRightsMask", [](const P& p) { return p.taskRightsMask(); }),
            Query("threadTarget", [](const P& p) { return p.threadTarget(); }),
            Query("utConn", [](const P& p) { return p.utConn(); }),
            Query("enclosedPyThread", [](const P& p) { return p.enclosedPyThread(); }),
            Query("args", [](const P& p) { return p.args(); }),
            Query("kwargs", [](const P& p) { return p.kwargs(); }),
            Query("_isDrivingXTaskTaskProfile", [](const P& p) { return p._isDrivingXTaskTaskProfile(); })};
}

_PyAttrs OperationAttrs() {
    const auto none = [](const char* name_) { return Any(name_) = nb::none(); };
    return {{"Freeze", _PyMethod(
                           "Freeze", [](h self, h thrdID, h thrdName) { return Carried(self)->Freeze(thrdID, thrdName); },
                           Any("thrdID_") = 0, none("thrdName_"), _PyLockSelf)},
            {"SetXTaskConn", _PyMethod(
                                 "SetXTaskConn",
                                 [](h self, h conn, h taskName, h trMask) { return Carried(self)->SetXTaskConn(conn, taskName, trMask); },
                                 Any("utaskConn_"), none("taskName_"), none("trMask_"), _PyLockSelf)},
            {"SetThreadTarget", _PyMethod(
                                    "SetThreadTarget",
                                    [](h self, h target, h taskName, h trMask) {
                                        return Carried(self)->SetThreadTarget(target, taskName, trMask);
                                    },
                                    Any("thrdTgtCIF_"), none("taskName_"), none("trMask_"), _PyLockSelf)},
            {"SetEnclosedPyThread", _PyMethod(
                                        "SetEnclosedPyThread",
                                        [](h self, h enclHThrd, h conn, h taskName, h trMask, h bASEnclHThrd) {
                                            return Carried(self)->SetEnclosedPyThread(enclHThrd, conn, taskName, trMask,
                                                                                      bASEnclHThrd);
                                        },
                                        Any("enclHThrd_"), none("utaskConn_"), none("taskName_"), none("trMask_"),
                                        none("bASEnclHThrd_"), _PyLockSelf)},
            {"SetArgs", _PyMethod(
                            "SetArgs", [](h self, h args) { return Carried(self)->SetArgs(args); }, Any("args_"), _PyLockSelf)},
            {"SetKwargs", _PyMethod(
                              "SetKwargs", [](h self, h kwargs) { return Carried(self)->SetKwargs(kwargs); }, Any("kwargs_"),
                              _PyLockSelf)},
            {"_Validate", _PyMethod(
                              "_Validate", [](h self, h dictAttrs) { Carried(self)->_Validate(self, dictAttrs); },
                              Any("dictAttrs_"), _PyLockSelf)},
            _PyStaticAttr("_CoreThreadProfile__ValidateUTaskConn", &P::_ValidateUTaskConn, none("enclHThrd_"),
                          none("utConn_"))};
}

nb::object InitAttr() {
    return _PyMethod(
        "__init__",
        [](h self, h utaskConn, h taskName, h enclHThrd, h bASEnclHThrd, h thrdTgtCIF, h args, h kwargs, h tpAttrs) {
            _InitProfileFace<P>(self, _CoreThreadProfileArgs{.utaskConn = utaskConn,
                                                             .taskName = taskName,
                                                             .enclHThrd = enclHThrd,
                                                             .bASEnclHThrd = bASEnclHThrd,
                                                             .thrdTgtCIF = thrdTgtCIF,
                                                             .args = args,
                                                             .kwargs = kwargs,
                                                             .tpAttrs = tpAttrs});
        },
        Any("utaskConn_") = nb::none(), Any("taskName_") = nb::none(), Any("enclHThrd_") = nb::none(),
        Any("bASEnclHThrd_") = nb::none(), Any("thrdTgtCIF_") = nb::none(), Any("args_") = nb::none(),
        Any("kwargs_") = nb::none(), Any("tpAttrs_") = nb::none(), _PyLockSelf);
}

}  // namespace

VELMOR_MODULE(corethreadprf, m) {
    _BindModuleImports(m, kBoundNames);
    _PyAttrs attrs = KeyAttrs();
    attrs.push_back({"__init__", InitAttr()});
    for (_PyAttrs part : {QueryAttrs(), OperationAttrs()})
        attrs.insert(attrs.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    _SetCoreThreadProfileClass(_MakePyClass(
        m, {.name = kName, .bases = nb::make_tuple(m.attr("_AbsFwProfile")), .attrs = std::move(attrs), .slots = nb::tuple()}));
}
