// The module apptaskrbl: the app-task runnable. Its fields are written only by its
// construction and clean-up, and its hooks run on the task's host thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskrbl.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;
using T = _ERblApiFuncTag;

constexpr _ModuleImport kApptaskrblModuleBoundNames[] = {
    {"_IUTaskConn", modpath::ifxtasks, "_IUTaskConn"},
    {"_IUTAgent", modpath::ifxtasks, "_IUTAgent"},
    {"_ITaskConfig", modpath::ifxtasks, "_ITaskConfig"},
    {"vlogapi", modpath::vlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_AbsRunnable", modpath::absrunner, "_AbsRunnable"},
    {"_ERblApiFuncTag", modpath::taskkit, "_ERblApiFuncTag"},
    {"_ERblType", modpath::taskkit, "_ERblType"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
};

// A hook without arguments: the phase of its tag.
_PyAttr AtrmPhaseHook(const char* name_, T tag_) {
    return {name_, _PyMethod(name_, [tag_](h self) { return _AppTaskRblExecute(self, tag_); })};
}

// A message hook: the phase of its tag with the message and its callback. The executor
// runs the body itself, with what it found of the runnable, while the runnable's hook is
// this very method.
template <T Tag>
_PyAttr AtrmMessageHook(const char* name_) {
    constexpr _RblMessageHookBody body = &_AppTaskRblMessageHook<Tag>;
    nb::object fn = _PyMethod(
        name_, [](h self, h msg_, h callback_) { return _AppTaskRblExecute(self, Tag, msg_, callback_); }, nb::arg("msg_").none(),
        nb::arg("callback_").none() = nb::none());
    _RblRegisterMessageHookBody(fn, body);
    return {name_, std::move(fn)};
}

void BindAppTaskRbl(nb::module_& m_) {
    nb::list slots;
    for (const char* field : kAppTaskRblFields)
        slots.append(nb::str(field));
    _PyAttrs attrs = {
        {"_AppTaskRbl__mcamn", nb::none()},
        {"__init__", _PyMethod("__init__", [](h self, h utConn_) { _AppTaskRblInit(self, utConn_); }, nb::arg("utConn_").none())},
        _PyStaticAttr("_GetMCApiMNL", [] { return _AppTaskRblMCApiMNL(); }),
        // A plain method, not a C++ hook body: the base's clean-up reaches it by name.
        {"_CleanUp", _PyMethod("_CleanUp", [](h self) { _AppTaskRblCleanUp(self); })},
        AtrmPhaseHook("_RunExecutable", T::eRFTRunExecutable),
        AtrmPhaseHook("_SetUpExecutable", T::eRFTSetUpExecutable),
        AtrmPhaseHook("_TearDownExecutable", T::eRFTTearDownExecutable),
        AtrmMessageHook<T::eRFTProcessInternalMsg>("_ProcessInternalMsg"),
        AtrmMessageHook<T::eRFTProcessExternalMsg>("_ProcessExternalMsg"),
        {"_AppTaskRbl__ExecuteApiFunc",
         _PyMethod(
             "_AppTaskRbl__ExecuteApiFunc",
             [](h self, h apiFID_, h msg_, h callback_) {
                 T tag{};
                 if (!nb::try_cast(apiFID_, tag, false))
                     throw nb::type_error("apiFID_: a member of _ERblApiFuncTag is required");
                 return _AppTaskRblExecute(self, tag, msg_, callback_);
             },
             nb::arg("apiFID_").none(), nb::arg("msg_").none() = nb::none(), nb::arg("callback_").none() = nb::none())},
    };
    const nb::object cls =
        _MakePyClass(m_, {.name = "_AppTaskRbl", .bases = nb::make_tuple(_AbsRunnableClass()), .attrs = std::move(attrs),
                          .slots = std::move(slots)});
    _SetAppTaskRblClass(cls);
}

}  // namespace

VELMOR_MODULE(apptaskrbl, m) {
    _BindModuleImports(m, kApptaskrblModuleBoundNames);
    BindAppTaskRbl(m);
}
