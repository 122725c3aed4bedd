// The module xtaskfaultimpl: the task-error value object. Immutable, so its queries
// need no critical section.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/xtaskfaultimpl.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;

constexpr _ModuleImport kXtaskfaultimplModuleBoundNames[] = {
    {"_LogConfig", modpath::logconsts, "_LogConfig"},
    {"_LogErrorCode", modpath::logconsts, "_LogErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

std::shared_ptr<_XTaskErrorImpl> XteOf(h self_) {
    std::shared_ptr<_XTaskErrorImpl> err = _CppOf<_XTaskErrorImpl>(self_);
    if (!err)
        throw nb::type_error("_XTaskErrorImpl: the object was never initialised");
    return err;
}

nb::object XteField(nb::object (_XTaskErrorImpl::*get_)() const) {
    return _PyProperty([get_](h self) { return (XteOf(self).get()->*get_)(); });
}

void BindXTaskErrorImpl(nb::module_& m_) {
    using E = _XTaskErrorImpl;
    _PyAttrs attrs = {
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h uid_, h bFatal_, h errMsg_, h errCode_) {
                             _AttachCpp(self, std::make_shared<E>(uid_, bFatal_, errMsg_, errCode_));
                         },
                         _PyAnyArg("uid_"), _PyAnyArg("bFatal_"), _PyAnyArg("errMsg_"), nb::arg("errCode_").none() = nb::none())},
        {"_isFatalError", XteField(&E::_isFatalError)},
        {"_isDieError", XteField(&E::_isDieError)},
        {"_uniqueID", XteField(&E::_uniqueID)},
        {"_message", XteField(&E::_message)},
        {"_errorCode", XteField(&E::_errorCode)},
        {"__str__", _PyMethod("__str__", [](h self) { return XteOf(self)->ToText(); })},
    };
    (void)_MakePyClass(m_, {.name = "_XTaskErrorImpl", .bases = nb::tuple(), .attrs = std::move(attrs)});
}

}  // namespace

VELMOR_MODULE(xtaskfaultimpl, m) {
    _BindModuleImports(m, kXtaskfaultimplModuleBoundNames);
    BindXTaskErrorImpl(m);
}
