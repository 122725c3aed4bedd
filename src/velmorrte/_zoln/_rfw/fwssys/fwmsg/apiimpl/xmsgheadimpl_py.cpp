// The Python class _XMsgHeaderImpl over the C++ header.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using XH = _XMsgHeaderImpl;

// Each row gives the name bound in this module, the module it comes from and its attribute there.
// _BindXMsgHeadImpl hands the table over before it makes the class.
constexpr _ModuleImport kXmsgheadimplBoundNames[] = {
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_IFwEnvelopeHeader", modpath::iffwenvelope, "_IFwEnvelopeHeader"},
    {"_FwEnvelopeHeader", modpath::fwenvelopehdr, "_FwEnvelopeHeader"},
    {"_SubsysMsgUtil", modpath::msgconsts, "_SubsysMsgUtil"},
    {"_EMessageType", modpath::msgconsts, "_EMessageType"},
    {"_EMessageChannel", modpath::msgconsts, "_EMessageChannel"},
    {"_EMessageCluster", modpath::msgconsts, "_EMessageCluster"},
    {"_EMessageLabel", modpath::msgconsts, "_EMessageLabel"},
    {"_EMessagePeer", modpath::msgconsts, "_EMessagePeer"},
    {"EXmsgPredefinedID", "velmorrte.api", "EXmsgPredefinedID"},
};

// Filled by _BindXMsgHeadImpl and read through _XMsgHeaderImplClass, so code needing the class
// goes through that accessor and does not depend on load order.
_PyProcessRef xheadClass;

// Look-up for self: the callers dereference the result without a null test, so an object carrying
// no header has to end in the raise. Arguments that may be of another kind go through
// _XMsgHeaderImplOf instead, which answers null.
std::shared_ptr<XH> XheadOf(h self_) {
    return _FwObjectOrRaise<XH>(self_, "_XMsgHeaderImpl");
}

void XheadInit(h self_, h clusterID_, h labelID_, h receiverID_, h senderID_, h bInternal_, h cloneBy_) {
    auto hdr = std::make_shared<XH>();
    // Attached while still empty; both branches below then fill this same object through hdr.
    _AttachFwObject(self_, hdr);
    // cloneBy_ takes precedence: when it is given, the four ids and bInternal_ are not looked at.
    // For an object of another kind source is null, and _ConstructCopy receives that null.
    if (!cloneBy_.is_none()) {
        const std::shared_ptr<XH> source = _XMsgHeaderImplOf(cloneBy_);
        hdr->_ConstructCopy(source.get());
        return;
    }
    hdr->_Construct(_MsgIDOf(clusterID_), _MsgIDOf(labelID_), _MsgIDOf(receiverID_), _MsgIDOf(senderID_), _PyTruth(bInternal_));
}

template <class Read>
_PyAttr XheadQuery(const char* name_, Read read_) {
    // The header is looked up anew at each read. The temporary shared_ptr lives until read_ has
    // returned, and the lambda returns by value, so no result refers into a header that may be
    // gone.
    return _PyHookProperty(name_, [read_](h self) { return read_(*XheadOf(self)); });
}

template <class Read>
_PyAttr XheadIDQuery(const char* name_, Read read_) {
    // As XheadQuery, but the _MsgID read is turned into its Python object, since the class hands
    // ids out in that form.
    return _PyHookProperty(name_, [read_](h self) -> nb::object { return _PyObjectOfMsgID(read_(*XheadOf(self))); });
}

bool XheadEquals(h self_, h other_) {
    const std::shared_ptr<XH> o = _XMsgHeaderImplOf(other_);
    // The null test comes first, so comparing with None or a foreign object gives false without
    // looking at self_. __ne__ negates this answer and is then True; neither operator returns
    // NotImplemented.
    return o != nullptr && XheadOf(self_)->Equals(*o);
}

}  // namespace

nb::handle _XMsgHeaderImplClass() {
    return xheadClass.GetOrImport(modpath::xmsgheadimpl);
}

std::shared_ptr<_XMsgHeaderImpl> _XMsgHeaderImplOf(nb::handle obj_) {
    // A null handle and None are answered here, so _FwObjectOf is asked about real objects only.
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_XMsgHeaderImpl>(obj_);
}

nb::object _PyXMsgHeaderImplOf(const std::shared_ptr<_XMsgHeaderImpl>& hdr_) {
    // Clone returns through here, so a cloned C++ header reaches Python as an instance of the same
    // class.
    return _FaceOf(hdr_, _XMsgHeaderImplClass());
}

nb::object _XMsgHeaderRecord(const _XMsgHeaderImpl& hdr_) {
    const std::shared_ptr<_FwEnvelopeHeader> fw = hdr_.fwHeader();
    // Two things can be absent, the framework header and its fields, and both give None. The
    // shared_ptr f keeps the fields alive while they are written out below.
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = fw ? fw->Fields() : nullptr;
    if (!f)
        return nb::none();
    std::string bytes;
    _FormExtras extras;
    // One pass fills both parts: the byte string and the extras that go beside it.
    // _ReadHeaderRecord takes the two back together, so a change to one side needs the same change
    // on the other.
    _AppendHeaderRecord(bytes, extras, *f);
    // The length is passed explicitly, so zero bytes inside the record survive. With no extras the
    // second item is None and not an empty tuple, giving (bytes, None).
    return nb::make_tuple(nb::bytes(bytes.data(), bytes.size()), extras.empty() ? nb::none() : nb::object(nb::tuple(extras.list())));
}

std::shared_ptr<_XMsgHeaderImpl> _XMsgHeaderOfRecord(nb::handle record_) {
    // The tests build on each other: the length is asked only of a tuple, and item 0 is read only
    // once there are two items. The False that __getstate__ gives for an invalid header fails the
    // tuple test and falls through to the last return.
    if (record_.is_valid() && nb::isinstance<nb::tuple>(record_) && nb::len(record_) == 2 &&
        nb::isinstance<nb::bytes>(record_[0])) {
        // raw owns a reference for the whole read, as the string_view below points into its
        // buffer.
        const nb::bytes raw = nb::borrow<nb::bytes>(record_[0]);
        // The two read positions, one into the bytes and one into the extras, both starting at the
        // front.
        std::size_t pos = 0;
        std::size_t extraPos = 0;
        if (std::optional<_FwEnvelopeHeaderFields> f =
                _ReadHeaderRecord(std::string_view(raw.c_str(), raw.size()), pos, record_[1], extraPos))
            return XH::_Restore(_FwEnvelopeHeader::_Restore(std::move(*f)));
    }
    // Reached by a state of the wrong shape and by bytes that _ReadHeaderRecord turns down.
    // Neither case raises here: unpickling yields a header restored from null.
    return XH::_Restore(nullptr);
}

void _BindXMsgHeadImpl(nb::module_& m_) {
    // The neighbours' names are bound first; the class made at the end also needs
    // _IFwEnvelopeHeaderClass() as its base.
    _BindModuleImports(m_, kXmsgheadimplBoundNames);
    // Makes an argument that may be left out or passed as None, both reaching XheadInit as None.
    // bInternal_ is declared apart because its default is False.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &XheadInit, optional("clusterID_"), optional("labelID_"), optional("receiverID_"),
                               optional("senderID_"), nb::arg("bInternal_").none() = false, optional("cloneBy_"))},
        XheadQuery("isValid", [](const XH& x) { return x.isValid(); }),
        XheadQuery("isVmoMsgHeader", [](const XH& x) { return x.isVmoMsgHeader(); }),
        XheadQuery("isFwMsgHeader", [](const XH& x) { return x.isFwMsgHeader(); }),
        XheadQuery("isInternalMsg", [](const XH& x) { return x.isInternalMsg(); }),
        XheadQuery("isBroadcastMsg", [](const XH& x) { return x.isBroadcastMsg(); }),
        XheadQuery("isGlobalBroadcastMsg", [](const XH& x) { return x.isGlobalBroadcastMsg(); }),
        XheadQuery("isFwBroadcastMsg", [](const XH& x) { return x.isFwBroadcastMsg(); }),
        XheadQuery("isXTaskBroadcastMsg", [](const XH& x) { return x.isXTaskBroadcastMsg(); }),
        XheadQuery("isDontCareCluster", [](const XH& x) { return x.isDontCareCluster(); }),
        XheadQuery("isDontCareLabel", [](const XH& x) { return x.isDontCareLabel(); }),
        XheadQuery("isDontCareReceiver", [](const XH& x) { return x.isDontCareReceiver(); }),
        XheadIDQuery("typeID", [](const XH& x) { return x.typeID(); }),
        XheadIDQuery("channelID", [](const XH& x) { return x.channelID(); }),
        XheadIDQuery("clusterID", [](const XH& x) { return x.clusterID(); }),
        XheadIDQuery("labelID", [](const XH& x) { return x.labelID(); }),
        XheadIDQuery("senderID", [](const XH& x) { return x.senderID(); }),
        XheadIDQuery("receiverID", [](const XH& x) { return x.receiverID(); }),
        {"Clone", _PyMethod("Clone", [](h self) { return _PyXMsgHeaderImplOf(XheadOf(self)->Clone()); })},
        {"__eq__", _PyMethod("__eq__", &XheadEquals, nb::arg("other_").none())},
        {"__ne__", _PyMethod("__ne__", [](h self, h other) { return !XheadEquals(self, other); }, nb::arg("other_").none())},
        {"__hash__", _PyMethod("__hash__", [](h self) { return XheadOf(self)->Hash(); })},
        // False, not None, for an invalid header: pickle restores no state of None.
        {"__getstate__", _PyMethod("__getstate__", [](h self) -> nb::object {
                             // The same record that _XMsgHeaderOfRecord reads in __setstate__, so
                             // a pickled copy is rebuilt from the framework fields and __init__ is
                             // not needed for it.
                             const nb::object record = _XMsgHeaderRecord(*XheadOf(self));
                             return record.is_none() ? nb::object(nb::bool_(false)) : record;
                         })},
        {"__setstate__", _PyMethod(
                             "__setstate__", [](h self, h state) { _AttachFwObject(self, _XMsgHeaderOfRecord(state)); },
                             nb::arg("state").none())},
        _PyHookAttr(
            "_ToString", [](h self, h bValuesOnly) { return XheadOf(self)->_ToText(_PyTruth(bValuesOnly)); },
            nb::arg("bValuesOnly_").none() = false),
        _PyHookAttr("_CleanUp", [](h self) { XheadOf(self)->_CleanUp(); })};
    (void)xheadClass.BindOnce(_MakePyClass(
        m_, {.name = "_XMsgHeaderImpl", .bases = nb::make_tuple(_IFwEnvelopeHeaderClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
