// The module xmpkitimpl: the API's start-method queries.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/xmpkitimpl.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace {

// Sets up the Python module xmpkitimpl in two steps: it binds the names in this table into the
// module, then creates the class _XMPKitImpl, whose static attributes forward to the C++ functions
// of the same names. An entry gives the name to bind, the module it comes from and, where a third
// field is present, the attribute to take from that module. The functions in xmpkitimpl.cpp reach
// their helpers through C++ headers and do not look these names up in the module.
constexpr velmor::_ModuleImport kXMPKitBoundNames[] = {
    {"EProcessStartMethodID", "velmorrte.api", "EProcessStartMethodID"},
    {"fwsscommon", velmor::modpath::fwsscommon},
    {"logapi", velmor::modpath::logapi},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_FwApiCore", velmor::modpath::fwapicore, "_FwApiCore"},
    {"_EProcessStartMethodID", velmor::modpath::mplaunchpolicy, "_EProcessStartMethodID"},
    {"_MPLaunchPolicy", velmor::modpath::mplaunchpolicy, "_MPLaunchPolicy"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

// The functions with a parameter take it as a plain handle and judge its type themselves. A wrong
// object therefore gets their own answer, such as False with UE_00118 from
// _MPIsCurrentStartMethod, and None can reach _MPMapStartMethodToID.
VELMOR_MODULE(xmpkitimpl, m) {
    using namespace velmor;
    using X = _XMPKitImpl;
    _BindModuleImports(m, kXMPKitBoundNames);
    (void)_MakePyClass(
        m, {.name = "_XMPKitImpl",
            .bases = nb::tuple(),
            .attrs = {_PyStaticAttr("_MPIsCurrentStartMethod", &X::_MPIsCurrentStartMethod, _PyAnyArg("smID_")),
                      _PyStaticAttr("_MPIsValidStartMethodName", &X::_MPIsValidStartMethodName, _PyAnyArg("smName_")),
                      _PyStaticAttr("_MPGetSystemDefaultStartMethodID", &X::_MPGetSystemDefaultStartMethodID),
                      _PyStaticAttr("_MPGetCurrentStartMethodID", &X::_MPGetCurrentStartMethodID),
                      _PyStaticAttr("_MPGetCurrentStartMethodName", &X::_MPGetCurrentStartMethodName),
                      _PyStaticAttr("_MPMapStartMethodToID", &X::_MPMapStartMethodToID, _PyAnyArg("smName_")),
                      _PyStaticAttr("_MPCurrentStartMethodAsString", &X::_MPCurrentStartMethodAsString),
                      _PyStaticAttr("_MPGetDefinedStartMethdsNameList", &X::_MPGetDefinedStartMethdsNameList)},
            .slots = nb::tuple()});
}
