// The interface classes as Python classes: stubs answer None, the concrete tests read
// the implementing class through its Python attributes, so they serve Python
// implementers and C++ ones alike.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kIffwenvelopeBoundNames[] = {
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"EXmsgPredefinedID", modpath::msgconsts, "EXmsgPredefinedID"},
    {"_EMessageType", modpath::msgconsts, "_EMessageType"},
    {"_EMessageChannel", modpath::msgconsts, "_EMessageChannel"},
    {"_EMessageCluster", modpath::msgconsts, "_EMessageCluster"},
    {"_EMessageLabel", modpath::msgconsts, "_EMessageLabel"},
    {"_EMessagePeer", modpath::msgconsts, "_EMessagePeer"},
};

_PyProcessRef iffwenvelopeHeaderClass;
_PyProcessRef iffwenvelopeEnvelopeClass;

_PyAttr StubProperty(const char* name_) {
    return {name_, _PyProperty([](h) { return nb::none(); })};
}

_PyAttr StubMethod(const char* name_) {
    return {name_, _PyMethod(name_, [](h) { return nb::none(); })};
}

_PyAttr StubTextHook() {
    return {"_ToString", _PyMethod("_ToString", [](h, nb::args, nb::kwargs) { return nb::none(); })};
}

template <class E>
_PyAttr DontCareTest(const char* name_, const char* attr_, E dontCare_) {
    return {name_, _PyProperty([attr_, dontCare_](h self) {
                if (!_PyTruth(self.attr("isValid")))
                    return false;
                return _IsDontCareID(std::optional<_MsgID>(_MsgIDOf(self.attr(attr_))), dontCare_);
            })};
}

_PyAttr KindTest(const char* name_, const char* headerQuery_) {
    return {name_, _PyProperty([headerQuery_](h self) -> nb::object {
                nb::object valid = self.attr("isValid");
                if (!_PyTruth(valid))
                    return valid;
                return self.attr("header").attr(headerQuery_);
            })};
}

}  // namespace

nb::handle _IFwEnvelopeHeaderClass() {
    return iffwenvelopeHeaderClass.GetOrImport(kIfFwEnvelopeModule);
}

nb::handle _IFwEnvelopeClass() {
    return iffwenvelopeEnvelopeClass.GetOrImport(kIfFwEnvelopeModule);
}

void _BindIfFwEnvelopeNames(nb::module_& m_) {
    _BindModuleImports(m_, kIffwenvelopeBoundNames);
}

void _BindIfFwEnvelope(nb::module_& m_) {
    _PyAttrs hdr;
    for (const char* name : {"isValid", "isVmoMsgHeader", "isFwMsgHeader", "isInternalMsg", "isBroadcastMsg",
                             "isGlobalBroadcastMsg", "isFwBroadcastMsg", "isXTaskBroadcastMsg"})
        hdr.push_back(StubProperty(name));
    hdr.push_back(DontCareTest("isDontCareCluster", "clusterID", _EMessageCluster::eCDontCare));
    hdr.push_back(DontCareTest("isDontCareLabel", "labelID", _EMessageLabel::eLDontCare));
    hdr.push_back(DontCareTest("isDontCareReceiver", "receiverID", _EMessagePeer::ePDontCare));
    for (const char* name : {"typeID", "channelID", "clusterID", "labelID", "senderID", "receiverID"})
        hdr.push_back(StubProperty(name));
    hdr.push_back(StubMethod("Clone"));
    hdr.push_back(StubTextHook());
    hdr.push_back(StubMethod("_CleanUp"));
    (void)iffwenvelopeHeaderClass.BindOnce(_MakePyClass(
        m_, {.name = "_IFwEnvelopeHeader", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(hdr),
             .slots = nb::tuple()}));

    _PyAttrs msg = {StubProperty("isValid"),
                    KindTest("isVmoMsg", "isVmoMsgHeader"),
                    KindTest("isFwMsg", "isFwMsgHeader"),
                    KindTest("isInternalMsg", "isInternalMsg"),
                    KindTest("isBroadcastMsg", "isBroadcastMsg"),
                    StubProperty("uniqueID"),
                    StubProperty("header"),
                    StubProperty("payload"),
                    {"AttachPayload", _PyMethod("AttachPayload", [](h, h) { return nb::none(); }, nb::arg("payld_").none())},
                    StubMethod("Clone"),
                    StubTextHook(),
                    StubMethod("_CleanUp")};
    (void)iffwenvelopeEnvelopeClass.BindOnce(_MakePyClass(
        m_, {.name = "_IFwEnvelope", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(msg),
             .slots = nb::tuple()}));
}

}  // namespace velmor
