// The Python class _XMsgDirectorImpl: the two static operations over the C++ director.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kXmsgdirectorimplBoundNames[] = {
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_IXTask", modpath::ifxtasks, "_IXTask"},
    {"_MsgClusterMap", modpath::routeregistry, "_MsgClusterMap"},
    {"_XMsgCoreImpl", modpath::xmsgcoreimpl, "_XMsgCoreImpl"},
    {"_XMsgHeaderImpl", modpath::xmsgheadimpl, "_XMsgHeaderImpl"},
    {"EXmsgPredefinedID", "velmorrte.api", "EXmsgPredefinedID"},
    {"IPayload", "velmorrte.api", "IPayload"},
    {"IXPayload", "velmorrte.api", "IXPayload"},
    {"IRCTask", "velmorrte.api", "IRCTask"},
};

}  // namespace

void _BindXMsgDirectorImpl(nb::module_& m_) {
    _BindModuleImports(m_, kXmsgdirectorimplBoundNames);
    // Taken once, now: the defaults stay those of the load.
    const nb::object dontCare = m_.attr("EXmsgPredefinedID").attr("DontCare");
    const auto optional = [](const char* name_, nb::handle default_) { return nb::arg(name_).none() = nb::borrow(default_); };
    // The send is a hook body: a sender may call it in C++ while the class keeps it.
    _PyAttr send = _PyStaticAttr(
        "_SendXMsg", [](h rcv, h lbl, h clr, h payload) { return _XMsgDirectorImpl::_SendXMsgAnswer(rcv, lbl, clr, payload); },
        nb::arg("rcvID_").none(), optional("lblID_", dontCare), optional("clrID_", dontCare), optional("payload_", nb::none()));
    _RegisterPyHookBody(send.value);
    (void)_MakePyClass(
        m_, {.name = "_XMsgDirectorImpl",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", [](h) {})},
                       std::move(send),
                       _PyStaticAttr(
                           "_BroadcastXMsg",
                           [](h lbl, h clr, h payload) { return _XMsgDirectorImpl::_BroadcastXMsg(lbl, clr, payload); },
                           nb::arg("lblID_").none(), optional("clrID_", dontCare), optional("payload_", nb::none()))},
             .slots = nb::tuple()});
}

}  // namespace velmor
