// The Python class _FwEnvelope: creation behind its key, payload attachment with its
// reports, and the message's compact record as its pickled state.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelope_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_serdes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cstring>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using M = _FwEnvelope;

constexpr const char* kApiModule = "velmorrte.api";

constexpr _ModuleImport kBoundNames[] = {
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_SerDes", modpath::basekinds2, "_SerDes"},
    {"_AtomicInteger", modpath::basekinds2, "_AtomicInteger"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_FwEnvelopeHeader", modpath::fwenvelopehdr, "_FwEnvelopeHeader"},
    {"_IFwEnvelope", modpath::iffwenvelope, "_IFwEnvelope"},
    {"_EMessageType", modpath::msgconsts, "_EMessageType"},
    {"_EMessageChannel", modpath::msgconsts, "_EMessageChannel"},
    {"_EMessageCluster", modpath::msgconsts, "_EMessageCluster"},
    {"_EMessageLabel", modpath::msgconsts, "_EMessageLabel"},
    {"_EMessagePeer", modpath::msgconsts, "_EMessagePeer"},
    {"_FwCargo", modpath::fwcargo, "_FwCargo"},
    {"IPayload", kApiModule, "IPayload"},
};

_PyProcessRef envelopeClass;
_PyProcessRef creatorKey;

// Flags of the record's first byte.
constexpr unsigned char kHasHeader = 1;
constexpr unsigned char kHasNumber = 2;
constexpr unsigned char kHasPayload = 4;

std::shared_ptr<M> MessageOf(h self_) {
    return _FwObjectOrRaise<M>(self_, "_FwEnvelope");
}

bool IsIntraOrInterTask(const _FwEnvelope& msg_) {
    const std::optional<_MsgID> ch = msg_.fwHeader() ? msg_.fwHeader()->channelID() : std::nullopt;
    const std::optional<_EMessageChannel> c = ch ? ch->As<_EMessageChannel>() : std::nullopt;
    return c == _EMessageChannel::eChIntraTask || c == _EMessageChannel::eChInterTask;
}

void PutInt(std::string& out_, long long v_) {
    char raw[sizeof v_];
    std::memcpy(raw, &v_, sizeof v_);
    out_.append(raw, sizeof v_);
}

// The message's record: flags, the header's record, the number, the payload's byte form;
// host values the tags cannot describe go to extras_.
std::string RecordOf(const _FwEnvelope& msg_, _FormExtras& extras_) {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = msg_.fwHeader() ? msg_.fwHeader()->Fields() : nullptr;
    const std::optional<long long> uid = msg_.uniqueID();
    const std::shared_ptr<_FwCargo> payload = msg_.payload();
    const nb::object contents = payload ? payload->ContentsToRead() : nb::none();
    std::string bytes(1, static_cast<char>((f ? kHasHeader : 0) | (uid ? kHasNumber : 0) |
                                           (!contents.is_none() ? kHasPayload : 0)));
    if (f)
        _AppendHeaderRecord(bytes, extras_, *f);
    if (uid)
        PutInt(bytes, *uid);
    if (!contents.is_none()) {
        bytes.push_back(payload->isSkippingSerDes() ? 1 : 0);
        _EncodeCargo(bytes, extras_, contents);
    }
    return bytes;
}

nb::object GetState(h self_) {
    _FormExtras extras;
    const std::string bytes = RecordOf(*MessageOf(self_), extras);
    return nb::make_tuple(nb::bytes(bytes.data(), bytes.size()), extras.list());
}

// The dump the host's pickler makes of a message whose record needs no host values,
// written here in the pickle format (protocol 5): the class, a new instance of it
// without the constructor (NEWOBJ), its state (the record, None) set by __setstate__
// (BUILD). The record travels as BINBYTES with a little-endian length, as the format has it.
const std::string& DirectDumpPrefix() {
    static const std::string prefix = [] {
        const auto shortText = [](std::string& out_, std::string_view text_) {
            out_.push_back('\x8c');  // SHORT_BINUNICODE
            out_.push_back(static_cast<char>(text_.size()));
            out_.append(text_);
        };
        std::string text = "\x80\x05";  // PROTO 5
        shortText(text, kFwEnvelopeModule);
        shortText(text, "_FwEnvelope");
        text += "\x93)\x81";  // STACK_GLOBAL, EMPTY_TUPLE, NEWOBJ
        text.push_back('B');   // BINBYTES
        return text;
    }();
    return prefix;
}
constexpr std::string_view kDirectDumpSuffix = "N\x86" "b.";  // NONE, TUPLE2, BUILD, STOP

// None when the record needs host values: then the host's pickler writes the dump.
std::optional<std::string> DirectDumpOf(const _FwEnvelope& msg_) {
    _FormExtras extras;
    const std::string record = RecordOf(msg_, extras);
    if (!extras.empty())
        return std::nullopt;
    std::string dump = DirectDumpPrefix();
    const auto size = static_cast<std::uint32_t>(record.size());
    for (int shift = 0; shift < 32; shift += 8)
        dump.push_back(static_cast<char>((size >> shift) & 0xFF));
    dump += record;
    dump += kDirectDumpSuffix;
    return dump;
}

// The record of a dump written by DirectDumpOf, or none for any other dump.
std::optional<std::string_view> DirectDumpRecord(std::string_view dump_) {
    const std::string& prefix = DirectDumpPrefix();
    const std::size_t fixed = prefix.size() + 4 + kDirectDumpSuffix.size();
    if (dump_.size() < fixed || dump_.compare(0, prefix.size(), prefix) != 0 || !dump_.ends_with(kDirectDumpSuffix))
        return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>(dump_[prefix.size() + static_cast<std::size_t>(i)]);
    if (size != dump_.size() - fixed)
        return std::nullopt;
    return dump_.substr(prefix.size() + 4, size);
}

// The message a record describes; an invalid one for a damaged record.
std::shared_ptr<M> MessageOfRecord(std::string_view in, h extras) {
    if (in.empty())
        return std::make_shared<M>();
    const auto flags = static_cast<unsigned char>(in[0]);
    std::size_t pos = 1;
    std::size_t extraPos = 0;
    std::shared_ptr<_FwEnvelopeHeader> hdr;
    if ((flags & kHasHeader) != 0) {
        std::optional<_FwEnvelopeHeaderFields> f = _ReadHeaderRecord(in, pos, extras, extraPos);
        if (!f)
            return std::make_shared<M>();
        hdr = _FwEnvelopeHeader::_Restore(std::move(*f));
    }
    long long uid = 0;
    if ((flags & kHasNumber) != 0) {
        if (in.size() - pos < sizeof uid)
            return std::make_shared<M>();
        std::memcpy(&uid, in.data() + pos, sizeof uid);
        pos += sizeof uid;
    }
    std::shared_ptr<_FwCargo> payload;
    if ((flags & kHasPayload) != 0) {
        if (pos >= in.size())
            return std::make_shared<M>();
        const bool bSkip = in[pos++] != 0;
        nb::object d = _DecodeCargo(in, pos, extras, extraPos);
        if (!d.is_valid())
            return std::make_shared<M>();
        payload = _FwCargo::_Adopt(nb::borrow<nb::dict>(d), bSkip);
    }
    if (!hdr)
        return std::make_shared<M>();
    return M::_Restore(std::move(hdr), uid, std::move(payload));
}

std::shared_ptr<M> MessageOfState(h state_) {
    if (!nb::isinstance<nb::tuple>(state_) || nb::len(state_) != 2 || !nb::isinstance<nb::bytes>(state_[0]))
        return std::make_shared<M>();
    const nb::bytes raw = nb::borrow<nb::bytes>(state_[0]);
    return MessageOfRecord(std::string_view(raw.c_str(), raw.size()), state_[1]);
}

void FwenvelopeSetState(h self_, h state_) {
    _AttachFwObject(self_, MessageOfState(state_));
}

void InitMessage(h self_, h msgCreator_, h senderID_, h receiverID_, h labelID_, h clusterID_, h channelID_, h typeID_) {
    auto msg = std::make_shared<M>();
    _AttachFwObject(self_, msg);
    msg->_ConstructFromHost(msgCreator_.is(creatorKey.Get()), _MsgIDOf(senderID_), _MsgIDOf(receiverID_), _MsgIDOf(labelID_),
                            _MsgIDOf(clusterID_), _MsgIDOf(channelID_), _MsgIDOf(typeID_));
}

nb::object AttachPayload(h self_, h payld_) {
    const std::shared_ptr<M> msg = MessageOf(self_);
    if (!msg->isValid())
        return nb::none();
    const nb::object held = _PyFwCargoOf(msg->payload());
    if (payld_.is_none())
        return held;
    const std::shared_ptr<_FwCargo> cargo = _FwCargoOf(payld_);
    if (cargo && cargo->isValidPayload()) {
        (void)msg->AttachPayload(cargo);  // the one replaced is held above
        return held;
    }
    const std::string text =
        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwEnvelope_TID_002),
                    nb::cast<std::string>(nb::module_::import_(kApiModule).attr("IPayload").attr("__name__")),
                    nb::cast<std::string>(payld_.type().attr("__name__")));
    if (!cargo)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00462, text);
    else
        logapi::_LogErrorEC(_EFwErrorCode::UE_00134, text);
    return held;
}

template <class Read>
_PyAttr FwenvelopeQuery(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) { return read_(*MessageOf(self)); }, _PyLockSelf)};
}

}  // namespace

nb::handle _FwEnvelopeClass() {
    return envelopeClass.GetOrImport(kFwEnvelopeModule);
}

std::shared_ptr<_FwEnvelope> _FwEnvelopeOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_FwEnvelope>(obj_);
}

std::shared_ptr<_FwEnvelope> _PlainFwMsgOf(nb::handle obj_) {
    std::shared_ptr<M> msg = _FwEnvelopeOf(obj_);  // first: the class is loaded when it answers
    return msg && obj_.type().is(_FwEnvelopeClass()) ? msg : nullptr;
}

nb::object _PyFwEnvelopeOf(const std::shared_ptr<_FwEnvelope>& msg_) {
    return _FaceOf(msg_, _FwEnvelopeClass());
}

nb::object _SerializeFwMsg(nb::handle msgObj_) {
    const std::shared_ptr<M> msg = _FwEnvelopeOf(msgObj_);
    if (!msg || !msg->isValid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00532);
        return nb::none();
    }
    if (!IsIntraOrInterTask(*msg))
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00533);
    // A subclass may carry state of its own: only the host's pickler knows it.
    if (msgObj_.type().is(_FwEnvelopeClass()))
        if (const std::optional<std::string> dump = DirectDumpOf(*msg))
            return nb::bytes(dump->data(), dump->size());
    return _SerDes::SerializeObject(msgObj_);
}

nb::object _SerializeFwMsg(const std::shared_ptr<_FwEnvelope>& msg_) {
    if (msg_ && msg_->isValid() && IsIntraOrInterTask(*msg_))
        if (const std::optional<std::string> dump = DirectDumpOf(*msg_))
            return nb::bytes(dump->data(), dump->size());
    return _SerializeFwMsg(_PyFwEnvelopeOf(msg_));
}

std::shared_ptr<_FwEnvelope> _RestoreFwMsg(nb::handle bytes_) {
    if (PyBytes_Check(bytes_.ptr())) {
        const std::string_view dump(PyBytes_AS_STRING(bytes_.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes_.ptr())));
        if (const std::optional<std::string_view> record = DirectDumpRecord(dump)) {
            std::shared_ptr<M> msg = MessageOfRecord(*record, nb::none());
            if (!msg->isValid()) {
                vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00535);
                return nullptr;
            }
            if (!IsIntraOrInterTask(*msg))
                vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00536);
            return msg;
        }
    }
    return _FwEnvelopeOf(_DeserializeFwMsg(bytes_));
}

nb::object _DeserializeFwMsg(nb::handle bytes_) {
    if (!PyBytes_Check(bytes_.ptr())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00534);
        return nb::none();
    }
    nb::object restored = _SerDes::DeserializeData(bytes_);
    const std::shared_ptr<M> msg = _FwEnvelopeOf(restored);
    if (!msg || !msg->isValid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00535);
        return nb::none();
    }
    if (!IsIntraOrInterTask(*msg))
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00536);
    return restored;
}

void _BindFwEnvelopeNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

void _BindFwEnvelope(nb::module_& m_) {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // The creation key: the one instance of a class of its own, compared by identity.
    const nb::object creatorClass = _MakePyClass(
        m_, {.name = "__MessageCreator", .bases = nb::tuple(), .qualname = "_FwEnvelope.__MessageCreator", .slots = nb::tuple()});
    (void)creatorKey.BindOnce(creatorClass());
    _PyAttrs attrs = {
        {"_FwEnvelope__MessageCreator", creatorClass},
        {"_FwEnvelope__MSG_CREATOR", nb::borrow(creatorKey.Get())},
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitMessage, any("msgCreator_"), any("senderID_"), any("receiverID_"),
                               any("labelID_"), any("clusterID_"), any("channelID_"), any("typeID_"))},
        _PyStaticAttr(
            "CreateMessage",
            [](h sender, h receiver, h label, h cluster) {
                return _PyFwEnvelopeOf(M::CreateMessage(_MsgIDOf(sender), _MsgIDOf(receiver), _MsgIDOf(label), _MsgIDOf(cluster)));
            },
            any("senderID_"), nb::arg("receiverID_").none() = _PyObjectOfMsgID(_MsgID(_EMessagePeer::ePDontCare)),
            nb::arg("labelID_").none() = _PyObjectOfMsgID(_MsgID(_EMessageLabel::eLDontCare)),
            nb::arg("clusterID_").none() = _PyObjectOfMsgID(_MsgID(_EMessageCluster::eCDontCare))),
        _PyStaticAttr(
            "SerializeFwMsg", [](h msgObj) { return _SerializeFwMsg(msgObj); }, any("msgObj_")),
        _PyStaticAttr("DeserializeFwMsg", &_DeserializeFwMsg, any("bytes_")),
        _PyStaticAttr(
            "_GetNextUniqueNr", [](h bFwMsg) { return M::_GetNextUniqueNr(_PyTruth(bFwMsg)); },
            nb::arg("bFwMsg_").none() = false),
        FwenvelopeQuery("isValid", [](const M& m) { return m.isValid(); }),
        FwenvelopeQuery("uniqueID", [](const M& m) { return m.uniqueID(); }),
        FwenvelopeQuery("header", [](const M& m) { return _PyFwEnvelopeHeaderOf(m.fwHeader()); }),
        FwenvelopeQuery("payload", [](const M& m) { return _PyFwCargoOf(m.payload()); }),
        {"AttachPayload", _PyMethod("AttachPayload", &AttachPayload, any("payld_"), _PyLockSelf)},
        {"__getstate__", _PyMethod("__getstate__", &GetState, _PyLockSelf)},
        {"__setstate__", _PyMethod("__setstate__", &FwenvelopeSetState, nb::arg("state").none(), _PyLockSelf)},
        _PyHookAttr("_ToString", [](h self) { return MessageOf(self)->_ToText(); }, _PyLockSelf),
        _PyHookAttr("_CleanUp", [](h self) { MessageOf(self)->_CleanUp(); }, _PyLockSelf)};
    (void)envelopeClass.BindOnce(_MakePyClass(
        m_, {.name = "_FwEnvelope", .bases = nb::make_tuple(_IFwEnvelopeClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
