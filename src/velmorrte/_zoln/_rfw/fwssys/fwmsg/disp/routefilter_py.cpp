// The Python classes of routefilter over the C++ filter.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EDFCtorErrID)

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using F = _DispatchFilter;

constexpr _ModuleImport kRoutefilterBoundNames[] = {
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_FwSSCommon", modpath::fwsscommon, "_FwSSCommon"},
    {"EXmsgPredefinedID", modpath::msgconsts, "EXmsgPredefinedID"},
    {"_EMessageType", modpath::msgconsts, "_EMessageType"},
    {"_EMessageChannel", modpath::msgconsts, "_EMessageChannel"},
    {"_EMessageCluster", modpath::msgconsts, "_EMessageCluster"},
    {"_EMessageLabel", modpath::msgconsts, "_EMessageLabel"},
    {"_EMessagePeer", modpath::msgconsts, "_EMessagePeer"},
    {"_SubsysMsgUtil", modpath::msgconsts, "_SubsysMsgUtil"},
};

_PyProcessRef filterClass;

std::shared_ptr<F> FilterOf(h self_) {
    return _FwObjectOrRaise<F>(self_, "_DispatchFilter");
}

_PyAttr Predicate(const char* name_, bool (F::*query_)() const noexcept) {
    return {name_, _PyProperty([query_](h self) { return (*FilterOf(self).*query_)(); })};
}

_PyAttr ID(const char* name_, _MsgID _DispatchFilterValues::*id_) {
    return {name_, _PyProperty([id_](h self) -> nb::object {
                const auto v = FilterOf(self)->_values();
                return v ? _PyObjectOfMsgID((*v).*id_) : nb::none();
            })};
}

// A factory: the six ids by keyword, each None by default.
template <class Make>
_PyAttr Factory(const char* name_, Make make_) {
    const auto id = [](const char* arg) { return nb::arg(arg).none() = nb::none(); };
    return _PyStaticAttr(
        name_,
        [make_](h t, h ch, h c, h l, h s, h r) {
            return _PyDispatchFilter(make_(_MsgIDOf(t), _MsgIDOf(ch), _MsgIDOf(c), _MsgIDOf(l), _MsgIDOf(s), _MsgIDOf(r)));
        },
        id("typeID_"), id("channelID_"), id("clusterID_"), id("labelID_"), id("senderID_"), id("receiverID_"));
}

struct _ErrTest {
    const char* name;
    _EDFCtorErrID member;
};
constexpr _ErrTest kErrTests[] = {
    {"isInvalidParams", _EDFCtorErrID::eInvalidParams},
    {"isBadMsgType", _EDFCtorErrID::eBadMsgType},
    {"isBadMsgChannel", _EDFCtorErrID::eBadMsgChannel},
    {"isBadInternalMsgFilter", _EDFCtorErrID::eBadInternalMsgFilter},
    {"isBadDefaultDispatchFilter", _EDFCtorErrID::eBadDefaultDispatchFilter},
    {"isCodingMismatchBroadcastDispatchFilter", _EDFCtorErrID::eCodingMismatchBroadcastDispatchFilter},
};

}  // namespace

nb::handle _DispatchFilterClass() {
    return filterClass.GetOrImport(kRouteFilterModule);
}

std::shared_ptr<_DispatchFilter> _DispatchFilterOf(nb::handle obj_) noexcept {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_DispatchFilter>(obj_);
}

nb::object _PyDispatchFilter(const std::shared_ptr<_DispatchFilter>& filter_) {
    return _FaceOf(filter_, _DispatchFilterClass());
}

void _BindRouteFilterNames(nb::module_& m_) {
    _BindModuleImports(m_, kRoutefilterBoundNames);
}

void _BindEDFCtorErrID(nb::module_& m_) {
    _PyAttrs attrs = {{"isError", _PyProperty([](_EDFCtorErrID self) { return self != _EDFCtorErrID::eNone; })}};
    for (const _ErrTest& t : kErrTests)
        attrs.push_back({t.name, _PyProperty([member = t.member](_EDFCtorErrID self) { return self == member; })});
    (void)_BindPyEnum<_EDFCtorErrID>(m_, {.name = "_EDFCtorErrID",
                                          .base = _HostEnumBase("IntEnum"),
                                          .members = _EnumTable<_EDFCtorErrID>::entries,
                                          .attrs = std::move(attrs),
                                          .unique = true});
}

void _BindDispatchFilter(nb::module_& m_) {
    const auto anyArg = [](const char* name_) { return nb::arg(name_).none(); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h t, h ch, h c, h l, h s, h r, h bD) {
                             _AttachFwObject(self, std::make_shared<F>(_MsgIDOf(t), _MsgIDOf(ch), _MsgIDOf(c), _MsgIDOf(l),
                                                                       _MsgIDOf(s), _MsgIDOf(r), _PyTruth(bD)));
                         },
                         anyArg("typeID_"), anyArg("channelID_"), anyArg("clusterID_"), anyArg("labelID_"),
                         anyArg("senderID_"), anyArg("receiverID_"), nb::arg("bDefaultFilter_").none() = nb::bool_(false))},
        {"__eq__", _PyMethod("__eq__", [](h self, h other) {
             const std::shared_ptr<F> theirs = _DispatchFilterOf(other);
             return theirs != nullptr && FilterOf(self)->Equals(*theirs);
         }, anyArg("other_"))},
        {"__ne__", _PyMethod("__ne__", [](h self, h other) {
             const std::shared_ptr<F> theirs = _DispatchFilterOf(other);
             return !(theirs != nullptr && FilterOf(self)->Equals(*theirs));
         }, anyArg("other_"))},
        {"__hash__", _PyMethod("__hash__", [](h self) {
             const std::optional<long long> hash = FilterOf(self)->Hash();
             if (!hash)
                 throw nb::type_error("an invalid _DispatchFilter has no hash");
             return *hash;
         })},
        Factory("CreateDispatchFilter", [](const _MsgID& t, const _MsgID& ch, const _MsgID& c, const _MsgID& l,
                                           const _MsgID& s, const _MsgID& r) { return F::CreateDispatchFilter(t, ch, c, l, s, r); }),
        Predicate("isValid", &F::isValid),
        Predicate("isDefaultDispatchFilter", &F::isDefaultDispatchFilter),
        Predicate("isDontCareType", &F::isDontCareType),
        Predicate("isDontCareChanel", &F::isDontCareChanel),
        Predicate("isDontCareCluster", &F::isDontCareCluster),
        Predicate("isDontCareLabel", &F::isDontCareLabel),
        Predicate("isDontCareSender", &F::isDontCareSender),
        Predicate("isDontCareReceiver", &F::isDontCareReceiver),
        Predicate("isInternalMessageFilter", &F::isInternalMessageFilter),
        Predicate("isExternalMessageFilter", &F::isExternalMessageFilter),
        Predicate("isCustomMessageFilter", &F::isCustomMessageFilter),
        Predicate("isBroadcastFilter", &F::isBroadcastFilter),
        Predicate("isGlobalBroadcastFilter", &F::isGlobalBroadcastFilter),
        Predicate("isFwBroadcastFilter", &F::isFwBroadcastFilter),
        Predicate("isXTaskBroadcastFilter", &F::isXTaskBroadcastFilter),
        ID("typeID", &_DispatchFilterValues::typeID),
        ID("channelID", &_DispatchFilterValues::channelID),
        ID("clusterID", &_DispatchFilterValues::clusterID),
        ID("labelID", &_DispatchFilterValues::labelID),
        ID("senderID", &_DispatchFilterValues::senderID),
        ID("receiverID", &_DispatchFilterValues::receiverID),
        {"Clone", _PyMethod("Clone", [](h self) { return _PyDispatchFilter(FilterOf(self)->Clone()); })},
        Factory("_CreateDefaultDispatchFilter",
                [](const _MsgID& t, const _MsgID& ch, const _MsgID& c, const _MsgID& l, const _MsgID& s, const _MsgID& r) {
                    return F::_CreateDefaultDispatchFilter(t, ch, c, l, s, r);
                }),
        _PyHookAttr(
            "_ToString", [](h self, h bValuesOnly) { return FilterOf(self)->_ToText(_PyTruth(bValuesOnly)); },
            nb::arg("bValuesOnly_").none() = nb::bool_(false)),
        _PyHookAttr("_CleanUp", [](h self) { FilterOf(self)->_CleanUp(); })};
    (void)filterClass.BindOnce(_MakePyClass(
        m_, {.name = "_DispatchFilter", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
