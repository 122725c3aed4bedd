// Stand-in for the outside module fwsscommon: the registry of the published run state
// and the subsystem switches.
// Python code stores and fetches the object it published; C++ callers see its C++ run
// state through _FwSSCommon.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <mutex>
#include <utility>

namespace nb = nanobind;

namespace {

std::mutex faceMtx;
nb::object* face = nullptr;  // the Python object last stored; kept for the process

// A switch's setter for tests and the runtime policy: takes any object's truth.
velmor::_PyAttr Setter(const char* name_, void (*set_)(bool) noexcept) {
    return velmor::_PyStaticAttr(name_, [set_](nb::handle vv_) { set_(velmor::_PyTruth(vv_)); }, nb::arg("vv_").none());
}

// Never raises: a text whose conversion fails is booked empty, the interrupt still counts.
void SSCommonBookKBI(nb::handle text_) {
    std::string text;
    try {
        text = velmor::_PyStrText(text_);
    } catch (const nb::python_error&) {
    }
    velmor::_FwSSCommon::_BookKBI(std::move(text));
}

// The runtime configuration's face, from its own module (loaded on first ask: this
// registry loads before it).
nb::object SSCommonRteConfig() {
    return nb::module_::import_(velmor::modpath::fwrtesetup).attr("_FwRteSetup").attr("_GetInstance")();
}

// The face of the run state stored last: the Python object stored, unless C++ stored
// another run state since (the lifecycle manager publishes its own), whose face it is then.
nb::object SSCommonRunStateFace() {
    nb::object stored;
    {
        std::lock_guard lock(faceMtx);
        if (face != nullptr && face->is_valid())
            stored = *face;
    }
    const std::shared_ptr<velmor::_HCSLZ> cpp = velmor::_FwSSCommon::_HMDivCF();
    const auto rs = std::dynamic_pointer_cast<velmor::_HCLZ>(cpp);
    if (!rs || (stored.is_valid() && velmor::_RunStateOf(stored) == rs))
        return stored.is_valid() ? stored : nb::none();
    return velmor::_RunStateFace(rs);
}

}  // namespace

VELMOR_MODULE(fwsscommon, m) {
    using namespace velmor;
    (void)_MakePyClass(
        m, {.name = "_FwSSCommon",
            .bases = nb::tuple(),
            .attrs = {_PyStaticAttr(
                          "_HMDivCG",
                          [](nb::handle rs_) {
                              _FwSSCommon::_HMDivCG(_RunStateOf(rs_));
                              nb::object next = nb::borrow(rs_);
                              {
                                  std::lock_guard lock(faceMtx);
                                  if (face == nullptr)
                                      face = new nb::object();  // never freed: one interpreter per process
                                  std::swap(*face, next);
                              }  // the replaced reference drops here, outside the lock
                          },
                          nb::arg("rs").none()),
                      _PyStaticAttr("_IsSubsysTmrDisabled", &_FwSSCommon::_IsSubsysTmrDisabled),
                      _PyStaticAttr("_IsSubsysMsgDisabled", &_FwSSCommon::_IsSubsysMsgDisabled),
                      _PyStaticAttr("_IsSubsysMPDisabled", &_FwSSCommon::_IsSubsysMPDisabled),
                      _PyStaticAttr("_WarnOnDisabledSubsysMsg", &_FwSSCommon::_WarnOnDisabledSubsysMsg,
                                    nb::arg("annexID_").none() = nb::none()),
                      _PyStaticAttr("_IsNegativeDispatchFiltersEnabled", &_FwSSCommon::_IsNegativeDispatchFiltersEnabled),
                      _PyStaticAttr("_IsAutoCreateClusterEnabled", &_FwSSCommon::_IsAutoCreateClusterEnabled),
                      _PyStaticAttr("_IsAnonymousAddressingEnabled", &_FwSSCommon::_IsAnonymousAddressingEnabled),
                      _PyStaticAttr("_IsSelfExternalMessagingEnabled", &_FwSSCommon::_IsSelfExternalMessagingEnabled),
                      _PyStaticAttr("_IsSenderExternalQueueSupportMandatory",
                                    &_FwSSCommon::_IsSenderExternalQueueSupportMandatory),
                      _PyStaticAttr("_IsCustomPayloadSerDesEnabled", &_FwSSCommon::_IsCustomPayloadSerDesEnabled),
                      _PyStaticAttr("_IsInternalQueueSupportEnabled", &_FwSSCommon::_IsInternalQueueSupportEnabled),
                      Setter("_SetSubsysTmrDisabled", &_FwSSCommon::_SetSubsysTmrDisabled),
                      Setter("_SetSubsysMsgDisabled", &_FwSSCommon::_SetSubsysMsgDisabled),
                      Setter("_SetSubsysMPDisabled", &_FwSSCommon::_SetSubsysMPDisabled),
                      Setter("_SetNegativeDispatchFiltersEnabled", &_FwSSCommon::_SetNegativeDispatchFiltersEnabled),
                      Setter("_SetAutoCreateClusterEnabled", &_FwSSCommon::_SetAutoCreateClusterEnabled),
                      Setter("_SetAnonymousAddressingEnabled", &_FwSSCommon::_SetAnonymousAddressingEnabled),
                      Setter("_SetSelfExternalMessagingEnabled", &_FwSSCommon::_SetSelfExternalMessagingEnabled),
                      Setter("_SetSenderExternalQueueSupportMandatory", &_FwSSCommon::_SetSenderExternalQueueSupportMandatory),
                      Setter("_SetCustomPayloadSerDesEnabled", &_FwSSCommon::_SetCustomPayloadSerDesEnabled),
                      Setter("_SetInternalQueueSupportEnabled", &_FwSSCommon::_SetInternalQueueSupportEnabled),
                      _PyStaticAttr("_HMDivCF", &SSCommonRunStateFace),
                      _PyStaticAttr("_BookKBI", &SSCommonBookKBI, nb::arg("text").none()),
                      _PyStaticAttr("_LastBookedKBI", &_FwSSCommon::_LastBookedKBI),
                      _PyStaticAttr("_WarnOnDisabledSubsysMP", &_FwSSCommon::_WarnOnDisabledSubsysMP,
                                    nb::arg("annexID_").none() = nb::none()),
                      _PyStaticAttr("_GetRteConfig", &SSCommonRteConfig),
                      _PyStaticAttr("_IsRteCfgFrozen", &_FwSSCommon::_IsRteCfgFrozen),
                      _PyStaticAttr("_IsLogRDActiveServiceRequired", &_FwSSCommon::_IsLogRDActiveServiceRequired),
                      _PyStaticAttr("_IsLogRDConsoleSinkEnabled", &_FwSSCommon::_IsLogRDConsoleSinkEnabled),
                      _PyStaticAttr("_GetMainXTask", [] { return nb::steal(_FwSSCommon::_GetMainXTask()); }),
                      _PyStaticAttr("_SetMainXTask", [](nb::handle xtask_) { _FwSSCommon::_SetMainXTask(xtask_.ptr()); },
                                    nb::arg("xtask_").none())},
            .slots = nb::tuple()});
    m.def("_WarnOnDisabledSubsysMP", &_FwSSCommon::_WarnOnDisabledSubsysMP, nb::arg("annexID_").none() = nb::none());
    m.def("_WarnOnDisabledSubsysMsg", &_FwSSCommon::_WarnOnDisabledSubsysMsg, nb::arg("annexID_").none() = nb::none());
    m.def("_IsSenderExternalQueueSupportMandatory", &_FwSSCommon::_IsSenderExternalQueueSupportMandatory);
}
