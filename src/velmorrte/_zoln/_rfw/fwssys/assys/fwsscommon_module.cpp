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
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <mutex>

namespace nb = nanobind;

namespace {

std::mutex faceMtx;
nb::object* face = nullptr;  // the Python object last stored; kept for the process

// A switch's setter for tests and the runtime policy: takes any object's truth.
velmor::_PyAttr Setter(const char* name_, void (*set_)(bool) noexcept) {
    return velmor::_PyStaticAttr(name_, [set_](nb::handle vv_) { set_(velmor::_PyTruth(vv_)); }, nb::arg("vv_").none());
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
                      Setter("_SetSubsysMsgDisabled", &_FwSSCommon::_SetSubsysMsgDisabled),
                      Setter("_SetSubsysMPDisabled", &_FwSSCommon::_SetSubsysMPDisabled),
                      Setter("_SetNegativeDispatchFiltersEnabled", &_FwSSCommon::_SetNegativeDispatchFiltersEnabled),
                      Setter("_SetAutoCreateClusterEnabled", &_FwSSCommon::_SetAutoCreateClusterEnabled),
                      Setter("_SetAnonymousAddressingEnabled", &_FwSSCommon::_SetAnonymousAddressingEnabled),
                      Setter("_SetSelfExternalMessagingEnabled", &_FwSSCommon::_SetSelfExternalMessagingEnabled),
                      Setter("_SetSenderExternalQueueSupportMandatory", &_FwSSCommon::_SetSenderExternalQueueSupportMandatory),
                      Setter("_SetCustomPayloadSerDesEnabled", &_FwSSCommon::_SetCustomPayloadSerDesEnabled),
                      Setter("_SetInternalQueueSupportEnabled", &_FwSSCommon::_SetInternalQueueSupportEnabled),
                      _PyStaticAttr("_HMDivCF",
                                    [] {
                                        std::lock_guard lock(faceMtx);
                                        return face != nullptr && face->is_valid() ? nb::object(*face) : nb::none();
                                    }),
                      _PyStaticAttr("_BookKBI", [](nb::handle text_) { _FwSSCommon::_BookKBI(nb::cast<std::string>(nb::str(text_))); },
                                    nb::arg("text").none())},
            .slots = nb::tuple()});
}
