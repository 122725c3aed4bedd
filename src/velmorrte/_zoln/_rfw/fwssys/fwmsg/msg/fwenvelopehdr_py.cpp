// The Python classes of fwenvelopehdr and the header's compact record.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cstring>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using H = _FwEnvelopeHeader;
using E = _EMsgHeaderCtorErrorID;

constexpr _ModuleImport kFwenvelopehdrBoundNames[] = {
    {"_FwIntFlag", modpath::basekinds, "_FwIntFlag"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_IFwEnvelopeHeader", modpath::iffwenvelope, "_IFwEnvelopeHeader"},
    {"_SubsysMsgUtil", modpath::msgconsts, "_SubsysMsgUtil"},
    {"_EMessageType", modpath::msgconsts, "_EMessageType"},
    {"_EMessageChannel", modpath::msgconsts, "_EMessageChannel"},
    {"_EMessageCluster", modpath::msgconsts, "_EMessageCluster"},
    {"_EMessageLabel", modpath::msgconsts, "_EMessageLabel"},
    {"_EMessagePeer", modpath::msgconsts, "_EMessagePeer"},
    {"_TaskDirector", modpath::taskdirector, "_TaskDirector"},
};

_PyProcessRef headerClass;

constexpr unsigned char kHostValue = 0x80;  // the id follows in the extras

std::shared_ptr<H> HeaderOf(h self_) {
    return _FwObjectOrRaise<H>(self_, "_FwEnvelopeHeader");
}

nb::object FlagOf(int bits_) {
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<_EFwMsgFlag>::Get(), bits_));
}

bool NeedsHostValue(const _MsgID& id_) noexcept {
    switch (id_.kind()) {
    case _EMsgIDKind::eNone:
    case _EMsgIDKind::eType:
    case _EMsgIDKind::eChannel:
    case _EMsgIDKind::eCluster:
    case _EMsgIDKind::eLabel:
    case _EMsgIDKind::ePeer:
        return false;
    case _EMsgIDKind::eInt:
        return id_.extra() != nullptr;
    default:
        return true;
    }
}

void AppendID(std::string& bytes_, _FormExtras& extras_, const _MsgID& id_) {
    const bool host = NeedsHostValue(id_);
    bytes_.push_back(static_cast<char>(static_cast<unsigned char>(id_.kind()) | (host ? kHostValue : 0)));
    const long long v = id_.value();
    char raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    bytes_.append(raw, sizeof v);
    if (host)
        extras_.append(_PyObjectOfMsgID(id_));
}

std::optional<_MsgID> ReadID(std::string_view bytes_, std::size_t& pos_, h extras_, std::size_t& extraPos_) {
    constexpr std::size_t kSize = 1 + sizeof(long long);
    if (pos_ > bytes_.size() || bytes_.size() - pos_ < kSize)
        return std::nullopt;
    const auto tag = static_cast<unsigned char>(bytes_[pos_]);
    long long v = 0;
    std::memcpy(&v, bytes_.data() + pos_ + 1, sizeof v);
    pos_ += kSize;
    if ((tag & kHostValue) != 0) {
        if (extras_.is_none() || extraPos_ >= nb::len(extras_))
            return std::nullopt;
        return _MsgIDOf(extras_[nb::int_(extraPos_++)]);
    }
    switch (static_cast<_EMsgIDKind>(tag)) {
    case _EMsgIDKind::eNone:
        return _MsgID();
    case _EMsgIDKind::eType:
        return _MsgID(static_cast<_EMessageType>(v));
    case _EMsgIDKind::eChannel:
        return _MsgID(static_cast<_EMessageChannel>(v));
    case _EMsgIDKind::eCluster:
        return _MsgID(static_cast<_EMessageCluster>(v));
    case _EMsgIDKind::eLabel:
        return _MsgID(static_cast<_EMessageLabel>(v));
    case _EMsgIDKind::ePeer:
        return _MsgID(static_cast<_EMessagePeer>(v));
    case _EMsgIDKind::eInt:
        return _MsgID::Int(v);
    default:
        return std::nullopt;
    }
}

// ---- _EMsgHeaderCtorErrorID

struct _ErrorTest {
    const char* name;
    E member;
};
constexpr _ErrorTest kErrorTests[] = {
    {"isInvalidMsgID", E::eInvalidMsgID},
    {"isBadMsgType", E::eBadMsgType},
    {"isBadMsgChannel", E::eBadMsgChannel},
    {"isBroadcastAsSender", E::eBroadcastAsSender},
    {"isDifferentPeersForInternalMsg", E::eDifferentPeersForInternalMsg},
    {"isFetchingTaskDirector", E::eFetchingTaskDirector},
    {"isFetchingCurTaskEmblem", E::eFetchingCurTaskEmblem},
    {"isFetchingSenderTaskEmblem", E::eFetchingSenderTaskEmblem},
    {"isFetchingReceiverTaskEmblem", E::eFetchingReceiverTaskEmblem},
    {"isMissingSpecificLabelForUnspecifiedReceiver", E::eMissingSpecificLabelForUnspecifiedReceiver},
    {"isSenderMissingExtQueueSupport", E::eSenderMissingExtQueueSupport},
    {"isSenderMissingIntQueueSupport", E::eSenderMissingIntQueueSupport},
    {"isReceiverMissingExtQueueSupport", E::eReceiverMissingExtQueueSupport},
    {"isReceiverMissingForDirectAddressing", E::eReceiverMissingForDirectAddressing}};

// ---- _EFwMsgFlag

struct _FlagTest {
    const char* name;
    _EFwMsgFlag flag;
};
constexpr _FlagTest kFlagTests[] = {{"IsGlobalBroadcast", _EFwMsgFlag::ebfGlobalBroadcast},
                                    {"IsFwBroadcast", _EFwMsgFlag::ebfFwBroadcast},
                                    {"IsXTaskBroadcast", _EFwMsgFlag::ebfXTaskBroadcast}};

nb::object BindFwMsgFlag(nb::module_& m_) {
    _PyAttrs attrs = {{"compactName", _PyProperty([](h self) {
                           const std::string name = nb::cast<std::string>(self.attr("name"));
                           return name.size() > 3 ? name.substr(3) : std::string();
                       })}};
    for (const _FlagTest& t : kFlagTests)
        attrs.push_back(_PyStaticAttr(
            t.name, [flag = t.flag](h mask) { return _EBitMask::IsEnumBitFlagSet(mask, FlagOf(static_cast<int>(flag))); },
            nb::arg("eFwMsgBitMask_").none()));
    attrs.push_back(_PyStaticAttr(
        "IsBroadcast",
        [](h mask) {
            nb::list flags;
            for (const _EFwMsgFlag f : {_EFwMsgFlag::ebfFwBroadcast, _EFwMsgFlag::ebfXTaskBroadcast, _EFwMsgFlag::ebfGlobalBroadcast})
                flags.append(FlagOf(static_cast<int>(f)));
            return _EBitMask::IsAnyEnumBitFlagSet(mask, flags, false);
        },
        nb::arg("eFwMsgBitMask_").none()));
    attrs.push_back(_PyStaticAttr(
        "AddFwMsgBitFlag", [](h mask, h flag) { return _EBitMask::AddEnumBitFlag(mask, flag); },
        nb::arg("eFwMsgBitMask_").none(), nb::arg("eFwMsgBitFlag_").none()));
    return _BindPyEnum<_EFwMsgFlag>(m_, {.name = "_EFwMsgFlag",
                                         .base = _FwIntFlagClass(),
                                         .members = _EnumTable<_EFwMsgFlag>::entries,
                                         .attrs = std::move(attrs),
                                         .unique = true,
                                         .qualname = "_FwEnvelopeHeader._EFwMsgFlag"});
}

// ---- _FwEnvelopeHeader

void InitHeader(h self_, h typeID_, h channelID_, h clusterID_, h labelID_, h senderID_, h receiverID_, h bSkipCheck_) {
    auto hdr = std::make_shared<H>();
    _AttachFwObject(self_, hdr);
    (void)hdr->_Construct(_MsgIDOf(typeID_), _MsgIDOf(channelID_), _MsgIDOf(clusterID_), _MsgIDOf(labelID_),
                          _MsgIDOf(senderID_), _MsgIDOf(receiverID_), _PyTruth(bSkipCheck_));
}

template <class Read>
_PyAttr FwenvelopehdrQuery(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) { return read_(*HeaderOf(self)); })};
}

nb::object FwenvelopehdrGetState(h self_) {
    const std::shared_ptr<const _FwEnvelopeHeaderFields> f = HeaderOf(self_)->Fields();
    if (!f)
        return nb::none();
    std::string bytes;
    _FormExtras extras;
    _AppendHeaderRecord(bytes, extras, *f);
    return nb::make_tuple(nb::bytes(bytes.data(), bytes.size()), extras.empty() ? nb::none() : nb::object(nb::tuple(extras.list())));
}

void FwenvelopehdrSetState(h self_, h state_) {
    auto hdr = std::make_shared<H>();
    if (!state_.is_none() && nb::isinstance<nb::tuple>(state_) && nb::len(state_) == 2 && nb::isinstance<nb::bytes>(state_[0])) {
        const nb::bytes raw = nb::borrow<nb::bytes>(state_[0]);
        std::size_t pos = 0;
        std::size_t extraPos = 0;
        if (std::optional<_FwEnvelopeHeaderFields> f =
                _ReadHeaderRecord(std::string_view(raw.c_str(), raw.size()), pos, state_[1], extraPos))
            hdr = H::_Restore(std::move(*f));
    }
    if (!hdr->isValid())
        hdr->CleanUp();
    _AttachFwObject(self_, hdr);
}

}  // namespace

void _AppendHeaderRecord(std::string& bytes_, _FormExtras& extras_, const _FwEnvelopeHeaderFields& fields_) {
    for (const _MsgID* id : {&fields_.c, &fields_.l, &fields_.s, &fields_.t, &fields_.ch, &fields_.r})
        AppendID(bytes_, extras_, *id);
    bytes_.push_back(static_cast<char>(fields_.bm));
}

bool _AreHeaderIDsTagOnly(const _FwEnvelopeHeaderFields& fields_) noexcept {
    // The six ids in line, with no list of them made.
    return !NeedsHostValue(fields_.c) && !NeedsHostValue(fields_.l) && !NeedsHostValue(fields_.s) && !NeedsHostValue(fields_.t) &&
           !NeedsHostValue(fields_.ch) && !NeedsHostValue(fields_.r);
}

std::optional<_FwEnvelopeHeaderFields> _ReadHeaderRecord(std::string_view bytes_, std::size_t& pos_, h extras_,
                                                        std::size_t& extraPos_) {
    _FwEnvelopeHeaderFields f;
    for (_MsgID* id : {&f.c, &f.l, &f.s, &f.t, &f.ch, &f.r}) {
        std::optional<_MsgID> read = ReadID(bytes_, pos_, extras_, extraPos_);
        if (!read)
            return std::nullopt;
        *id = std::move(*read);
    }
    if (pos_ >= bytes_.size())
        return std::nullopt;
    f.bm = static_cast<unsigned char>(bytes_[pos_++]) & 0b111;
    return f;
}

nb::handle _FwEnvelopeHeaderClass() {
    return headerClass.GetOrImport(kFwEnvelopeHdrModule);
}

std::shared_ptr<_FwEnvelopeHeader> _FwEnvelopeHeaderOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_FwEnvelopeHeader>(obj_);
}

nb::object _PyFwEnvelopeHeaderOf(const std::shared_ptr<_FwEnvelopeHeader>& hdr_) {
    return _FaceOf(hdr_, _FwEnvelopeHeaderClass());
}

void _BindFwEnvelopeHdrNames(nb::module_& m_) {
    _BindModuleImports(m_, kFwenvelopehdrBoundNames);
}

void _BindMsgHeaderCtorErrorID(nb::module_& m_) {
    _PyAttrs attrs = {{"isError", _PyProperty([](E self) { return IsHeaderError(self); })},
                      {"isIgnorableError", _PyProperty([](E self) { return IsIgnorableHeaderError(self); })}};
    for (const _ErrorTest& t : kErrorTests)
        attrs.push_back({t.name, _PyProperty([member = t.member](E self) { return self == member; })});
    (void)_BindPyEnum<E>(m_, {.name = "_EMsgHeaderCtorErrorID",
                              .base = _HostEnumBase("IntEnum"),
                              .members = _EnumTable<E>::entries,
                              .attrs = std::move(attrs),
                              .unique = true});
}

void _BindFwEnvelopeHeader(nb::module_& m_) {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = {
        {"_EFwMsgFlag", BindFwMsgFlag(m_)},
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitHeader, any("typeID_"), any("channelID_"), any("clusterID_"),
                               any("labelID_"), any("senderID_"), any("receiverID_"),
                               nb::arg("bSkipCheck_").none() = false)},
        FwenvelopehdrQuery("isValid", [](const H& x) { return x.isValid(); }),
        FwenvelopehdrQuery("isVmoMsgHeader", [](const H& x) { return x.isVmoMsgHeader(); }),
        FwenvelopehdrQuery("isFwMsgHeader", [](const H& x) { return x.isFwMsgHeader(); }),
        FwenvelopehdrQuery("isInternalMsg", [](const H& x) { return x.isInternalMsg(); }),
        FwenvelopehdrQuery("isBroadcastMsg", [](const H& x) { return x.isBroadcastMsg(); }),
        FwenvelopehdrQuery("isGlobalBroadcastMsg", [](const H& x) { return x.isGlobalBroadcastMsg(); }),
        FwenvelopehdrQuery("isFwBroadcastMsg", [](const H& x) { return x.isFwBroadcastMsg(); }),
        FwenvelopehdrQuery("isXTaskBroadcastMsg", [](const H& x) { return x.isXTaskBroadcastMsg(); }),
        FwenvelopehdrQuery("isDontCareCluster", [](const H& x) { return x.isDontCareCluster(); }),
        FwenvelopehdrQuery("isDontCareLabel", [](const H& x) { return x.isDontCareLabel(); }),
        FwenvelopehdrQuery("isDontCareReceiver", [](const H& x) { return x.isDontCareReceiver(); }),
        FwenvelopehdrQuery("typeID", [](const H& x) { return _PyObjectOfMsgID(x.typeID()); }),
        FwenvelopehdrQuery("channelID", [](const H& x) { return _PyObjectOfMsgID(x.channelID()); }),
        FwenvelopehdrQuery("clusterID", [](const H& x) { return _PyObjectOfMsgID(x.clusterID()); }),
        FwenvelopehdrQuery("labelID", [](const H& x) { return _PyObjectOfMsgID(x.labelID()); }),
        FwenvelopehdrQuery("senderID", [](const H& x) { return _PyObjectOfMsgID(x.senderID()); }),
        FwenvelopehdrQuery("receiverID", [](const H& x) { return _PyObjectOfMsgID(x.receiverID()); }),
        FwenvelopehdrQuery("_FwEnvelopeHeader__bm", [](const H& x) -> nb::object {
            const std::optional<int> bm = x.flagMask();
            return bm ? FlagOf(*bm) : nb::none();
        }),
        {"Clone", _PyMethod("Clone", [](h self) { return _PyFwEnvelopeHeaderOf(HeaderOf(self)->Clone()); })},
        {"__eq__", _PyMethod(
                       "__eq__",
                       [](h self, h other) {
                           const std::shared_ptr<H> o = _FwEnvelopeHeaderOf(other);
                           return o != nullptr && HeaderOf(self)->Equals(*o);
                       },
                       nb::arg("other_").none())},
        {"__ne__", _PyMethod(
                       "__ne__",
                       [](h self, h other) {
                           const std::shared_ptr<H> o = _FwEnvelopeHeaderOf(other);
                           return !(o != nullptr && HeaderOf(self)->Equals(*o));
                       },
                       nb::arg("other_").none())},
        {"__hash__", _PyMethod("__hash__", [](h self) { return HeaderOf(self)->Hash(); })},
        {"__getstate__", _PyMethod("__getstate__", &FwenvelopehdrGetState)},
        {"__setstate__", _PyMethod("__setstate__", &FwenvelopehdrSetState, nb::arg("state").none())},
        _PyHookAttr(
            "_ToString", [](h self, h bValuesOnly) { return HeaderOf(self)->_ToText(_PyTruth(bValuesOnly)); },
            nb::arg("bValuesOnly_").none() = false),
        _PyHookAttr("_CleanUp", [](h self) { HeaderOf(self)->_CleanUp(); })};
    (void)headerClass.BindOnce(_MakePyClass(
        m_, {.name = "_FwEnvelopeHeader", .bases = nb::make_tuple(_IFwEnvelopeHeaderClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
