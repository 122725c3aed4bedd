#pragma once
// The registry's slots as data: the stage, the module and the member each one holds.
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <span>

namespace velmor {

struct _GImpSlot {
    const char* slot;        // null: imported for its load only, kept nowhere
    _EGImpStage stage;
    const char* module;
    const char* member;      // null: the module itself
};

// In the order the stages import them; each stage's guard is the slot named below.
inline constexpr _GImpSlot kGImpSlots[] = {
    {"_Mlogapi", _EGImpStage::eFirst, modpath::logapi, nullptr},
    {"_CXTaskXcpImpl", _EGImpStage::eFirst, modpath::vmoexception, "_XTaskXcpImpl"},
    {"_IIFwEnvelope", _EGImpStage::eFirst, modpath::iffwenvelope, "_IFwEnvelope"},
    {"_CXMsgDirectorImpl", _EGImpStage::eFirst, modpath::xmsgdirectorimpl, "_XMsgDirectorImpl"},
    {"_CXMessage", _EGImpStage::eFirst, modpath::gbindad, "_XMessage"},
    {"_CXPayload", _EGImpStage::eFirst, modpath::gbindad, "_XPayload"},
    {"_CXTaskConfig", _EGImpStage::eFirst, modpath::gbindae, "_XTaskConfig"},
    {"_CXTaskError", _EGImpStage::eFirst, modpath::gbindac, "_XTaskError"},
    {"_CXTskXcp", _EGImpStage::eFirst, modpath::gbindac, "_XTskXcp"},
    {"_CPTException", _EGImpStage::eFirst, modpath::gbindac, "_PTException"},
    {"_CPTWrappedException", _EGImpStage::eFirst, modpath::gbindac, "_PTWrappedException"},
    {nullptr, _EGImpStage::eSecond, modpath::vlogapi, nullptr},
    {"_CTaskManager", _EGImpStage::eSecond, modpath::taskdirector, "_TaskManager"},
    {"_CFwApiDirectorAP", _EGImpStage::eSecond, modpath::fwapidirap, "_FwApiDirectorAP"},
    {"_CFwApiCore", _EGImpStage::eSecond, modpath::fwapicore, "_FwApiCore"},
    {"_Mxlogapibase", _EGImpStage::eSecond, modpath::xlogapibase, nullptr},
    {"_CRCTAgent", _EGImpStage::eSecond, modpath::rctaskbroker, "_RCTAgent"},
    {"_CRCMTAgent", _EGImpStage::eSecond, modpath::rctaskbroker, "_RCMTAgent"},
    {"_CXMPKitImpl", _EGImpStage::eSecond, modpath::xmpkitimpl, "_XMPKitImpl"},
    {"_CXProcessAgent", _EGImpStage::eSecond, modpath::xprocbroker, "_XProcessAgent"},
    {"_CFwRteSetup", _EGImpStage::eSecond, modpath::fwrtesetup, "_FwRteSetup"},
    {"_CRteConfig", _EGImpStage::eSecond, modpath::gbindab, "_RteConfig"},
};

// Written last when a stage is filled: a reader that finds it set finds every slot set.
[[nodiscard]] constexpr const char* _GImpGuardOf(_EGImpStage stage_) {
    return stage_ == _EGImpStage::eFirst ? "_Mlogapi" : "_CFwApiCore";
}

}  // namespace velmor
