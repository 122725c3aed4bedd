// The Python classes of msgconsts and the crossing of ids between host values and _MsgID.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <climits>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Read both by the import table below and by _XmsgPredefinedIDClass, so the exposed name and the
// class used for the kind test come from the same module.
constexpr const char* kMsgconstsApiModule = "velmorrte.api";

// _BindMsgConstsNames hands this table to _BindModuleImports. A row added here becomes one more
// name that has to resolve while the module loads.
constexpr _ModuleImport kMsgconstsBoundNames[] = {
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"EXmsgPredefinedID", kMsgconstsApiModule, "EXmsgPredefinedID"},
};

// Filled on first use or at binding and then shared by the whole process. xmsgIDClass is already
// asked for while msgconsts loads, whereas hostEnumClass waits for the first value that needs the
// enumeration test.
_PyProcessRef xmsgIDClass;
_PyProcessRef hostEnumClass;
_PyProcessRef clusterClass;

// Pairs a Python property name with the single member for which that property answers true. A
// question about several members, such as isPBroadcast, does not fit and is written out in
// _BindMsgIDEnums.
template <class E>
struct _MemberTest {
    const char* name;
    E member;
};

template <class E>
_PyAttr Test(const _MemberTest<E>& t_) {
    // The member is captured by value, so the property keeps no reference to the table row or to a
    // temporary _MemberTest.
    return {t_.name, _PyProperty([member = t_.member](E self) { return self == member; })};
}

// N is deduced from the array, so a table can grow without a count to maintain. The attributes
// come out in row order.
template <class E, std::size_t N>
_PyAttrs Tests(const _MemberTest<E> (&tests_)[N]) {
    _PyAttrs attrs;
    for (const _MemberTest<E>& t : tests_)
        attrs.push_back(Test(t));
    return attrs;
}

constexpr _MemberTest<_EMessageType> kTypeTests[] = {{"isTDontCare", _EMessageType::eTDontCare},
                                                     {"isTIntraProcess", _EMessageType::eTIntraProcess},
                                                     {"isTIncoming", _EMessageType::eTIncoming},
                                                     {"isTOutgoing", _EMessageType::eTOutgoing}};
// Each test compares with one member of its own enumeration. An _EMessageChannel of -202 answers
// true to isChInterTask and false to the other six.
constexpr _MemberTest<_EMessageChannel> kChannelTests[] = {{"isChDontCare", _EMessageChannel::eChDontCare},
                                                           {"isChIntraTask", _EMessageChannel::eChIntraTask},
                                                           {"isChInterTask", _EMessageChannel::eChInterTask},
                                                           {"isChInterProcess", _EMessageChannel::eChInterProcess},
                                                           {"isChInterCPU", _EMessageChannel::eChInterCPU},
                                                           {"isChNetwork", _EMessageChannel::eChNetwork},
                                                           {"isChCustom", _EMessageChannel::eChCustom}};
constexpr _MemberTest<_EMessageCluster> kClusterTests[] = {
    {"isCDontCare", _EMessageCluster::eCDontCare}, {"isCFrameworkActivity", _EMessageCluster::eCFrameworkActivity}};
constexpr _MemberTest<_EMessageLabel> kLabelTests[] = {
    {"isLDontCare", _EMessageLabel::eLDontCare},
    {"isLTmrMgrBackLogAddTimer", _EMessageLabel::eLTmrMgrBackLogAddTimer},
    {"isLTmrMgrBackLogRemoveTimer", _EMessageLabel::eLTmrMgrBackLogRemoveTimer}};
// isPBroadcast (a range) stands second, after isPDontCare.
constexpr _MemberTest<_EMessagePeer> kPeerTests[] = {{"isPGlobalBroadcast", _EMessagePeer::ePGlobalBroadcast},
                                                     {"isPFwBroadcast", _EMessagePeer::ePFwBroadcast},
                                                     {"isPXTaskBroadcast", _EMessagePeer::ePXTaskBroadcast},
                                                     {"isPFwHub", _EMessagePeer::ePFwHub},
                                                     {"isPTimerManager", _EMessagePeer::ePTmrMgr}};

// The members come from the C++ table of E, so Python and C++ cannot disagree on names or values.
// A member added to the X-macro in msgids.hpp appears in Python by itself, but its is... property
// needs its own row in the tables above.
template <class E>
void BindIDEnum(nb::module_& m_, const char* name_, _PyAttrs attrs_) {
    (void)_BindPyEnum<E>(m_, {.name = name_,
                              .base = _FwIntEnumClass(),
                              .members = _EnumTable<E>::entries,
                              .attrs = std::move(attrs_),
                              .unique = true});
}

// True for a member of any host enumeration, integer or not. The instance check can fail inside
// Python, so its status goes through _PyCheckedStatus before being compared with 1.
bool IsHostEnumMember(h obj_) {
    const h enumClass = hostEnumClass.GetOrBind([] { return _HostEnumBase("Enum"); });
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), enumClass.ptr())) == 1;
}

std::string StrOf(h obj_) {
    return _PyStrText(obj_);
}

std::string ReprOf(h obj_) {
    return _PyText(nb::repr(obj_));
}

// A value the tag cannot describe alone: its printed forms and the value itself.
std::shared_ptr<const _MsgIDExtra> ForeignExtra(h obj_, std::string str_) {
    auto extra = std::make_shared<_MsgIDExtra>();
    extra->str = std::move(str_);
    extra->repr = ReprOf(obj_);
    extra->origin = _LogValue(_ForeignLogValueOf(obj_));
    return extra;
}

// Compares the exact type instead of asking isinstance. That is enough because Python does not
// allow an enumeration with members to be subclassed, and it keeps the five tests at the head of
// _MsgIDOf cheap.
template <class E>
bool IsMemberOf(h obj_) {
    return reinterpret_cast<PyObject*>(Py_TYPE(obj_.ptr())) == _PyEnumClass<E>::Get();
}

long long IntValueOf(h obj_) {
    const long long v = _PyLongAsLongLong(obj_);
    return v;
}

// Sorts a Python int into four kinds. 5 becomes a bare eInt; True becomes eInt with value 1 and
// the text "True"; 2**70 becomes eBigInt; a member of a foreign integer enumeration becomes
// eIntEnum or eXmsgPredefined, with its name as text.
_MsgID IntegerIDOf(h obj_) {
    // A plain integer is no enumeration member: the common case asks no class.
    if (!PyLong_CheckExact(obj_.ptr()) && IsHostEnumMember(obj_)) {
        const long long v = IntValueOf(obj_);
        // Only the API's own class gives eXmsgPredefined. Both kinds count as integers in _MsgID,
        // so the choice does not affect equality or hash.
        const _EMsgIDKind kind = obj_.type().is(_XmsgPredefinedIDClass()) ? _EMsgIDKind::eXmsgPredefined : _EMsgIDKind::eIntEnum;
        return _MsgID(kind, v, ForeignExtra(obj_, _PyStrText(obj_.attr("name"))));
    }
    // An overflow is a result here, not an error: the sign of the flag picks the saturated end.
    // 2**70 is stored as LLONG_MAX and -2**70 as LLONG_MIN, while the text keeps the real digits
    // that _MsgID::Equals compares.
    int overflow = 0;
    const long long v = _PyLongAsLongLongAndOverflow(obj_, overflow);
    if (overflow != 0)
        return _MsgID(_EMsgIDKind::eBigInt, overflow > 0 ? LLONG_MAX : LLONG_MIN, ForeignExtra(obj_, StrOf(obj_)));
    // An exact int needs no extra: its text can be made from the value, so the usual task or label
    // id costs no allocation and no call to str() or repr().
    if (PyLong_CheckExact(obj_.ptr()))
        return _MsgID::Int(v);
    return _MsgID(_EMsgIDKind::eInt, v, ForeignExtra(obj_, StrOf(obj_)));  // a Boolean, an int subclass
}

}  // namespace

// The import runs when the reference is first bound; later calls return the class already held.
// The returned handle owns nothing.
nb::handle _XmsgPredefinedIDClass() {
    return xmsgIDClass.GetOrBind([] { return nb::module_::import_(kMsgconstsApiModule).attr("EXmsgPredefinedID"); });
}

// The order of the tests matters. Members of the five enumerations are recognised before the
// general integer test, since there they would be tagged eIntEnum and As<E>() would no longer find
// them. Null and None both give the empty id, which the checks treat as no id given.
_MsgID _MsgIDOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return {};
    if (IsMemberOf<_EMessageType>(obj_))
        return _MsgID(static_cast<_EMessageType>(IntValueOf(obj_)));
    if (IsMemberOf<_EMessageChannel>(obj_))
        return _MsgID(static_cast<_EMessageChannel>(IntValueOf(obj_)));
    if (IsMemberOf<_EMessageCluster>(obj_))
        return _MsgID(static_cast<_EMessageCluster>(IntValueOf(obj_)));
    if (IsMemberOf<_EMessageLabel>(obj_))
        return _MsgID(static_cast<_EMessageLabel>(IntValueOf(obj_)));
    if (IsMemberOf<_EMessagePeer>(obj_))
        return _MsgID(static_cast<_EMessagePeer>(IntValueOf(obj_)));
    if (PyLong_Check(obj_.ptr()))
        return IntegerIDOf(obj_);
    // Accepts list subclasses too. A tuple or another sequence is not walked and ends as eOther.
    if (PyList_Check(obj_.ptr())) {
        // Each nested list re-enters _MsgIDOf, so the depth has to be bounded: a list that
        // contains itself would otherwise recurse without end.
        _PyRecursionScope bounded(" while reading a list of message ids");
        std::vector<_MsgID> items;
        const nb::list list = nb::borrow<nb::list>(obj_);
        items.reserve(list.size());
        for (h item : list)
            items.push_back(_MsgIDOf(item));
        auto extra = std::make_shared<_MsgIDExtra>();
        // str() and repr() of a plain list give the same text, so it is produced once and serves
        // as both forms.
        extra->str = StrOf(obj_);
        extra->repr = extra->str;
        extra->items = std::move(items);
        return _MsgID(_EMsgIDKind::eList, 0, std::move(extra));
    }
    // A member of a non-integer enumeration shows its name, as integer members do; other values
    // show their str(). The integer 0 is only a filler for eOther, since isInteger() is false for
    // that kind.
    if (IsHostEnumMember(obj_))
        return _MsgID(_EMsgIDKind::eOther, 0, ForeignExtra(obj_, _PyStrText(obj_.attr("name"))));
    return _MsgID(_EMsgIDKind::eOther, 0, ForeignExtra(obj_, StrOf(obj_)));
}

// The reverse of _MsgIDOf. An id that came from Python goes back as the value it was, and one made
// in C++ is built from its kind and integer.
nb::object _PyObjectOfMsgID(const _MsgID& id_) {
    const _MsgIDExtra* extra = id_.extra();
    switch (id_.kind()) {
    case _EMsgIDKind::eNone:
        return nb::none();
    case _EMsgIDKind::eType:
        return nb::cast(static_cast<_EMessageType>(id_.value()));
    case _EMsgIDKind::eChannel:
        return nb::cast(static_cast<_EMessageChannel>(id_.value()));
    case _EMsgIDKind::eCluster:
        return nb::cast(static_cast<_EMessageCluster>(id_.value()));
    case _EMsgIDKind::eLabel:
        return nb::cast(static_cast<_EMessageLabel>(id_.value()));
    case _EMsgIDKind::ePeer:
        return nb::cast(static_cast<_EMessagePeer>(id_.value()));
    // Builds a new list on each call, so changing the result does not change the id. An eList id
    // must carry an extra; _MsgIDOf and _MsgIDList both supply one.
    case _EMsgIDKind::eList: {
        nb::list list;
        for (const _MsgID& item : extra->items)
            list.append(_PyObjectOfMsgID(item));
        return list;
    }
    default:
        // The original value has precedence over the stored integer: True goes back as True and
        // not as 1, and 2**70 as itself and not as the saturated LLONG_MAX.
        if (extra != nullptr && extra->origin.foreign() != nullptr)
            return _PyObjectOf(extra->origin);
        // Reached when the id has no original value; calling an enumeration class with a number
        // looks up the member of that value.
        if (id_.kind() == _EMsgIDKind::eXmsgPredefined)
            return _XmsgPredefinedIDClass()(id_.value());
        return nb::int_(id_.value());
    }
}

nb::object _PyObjectOfMsgID(const std::optional<_MsgID>& id_) {
    return id_ ? _PyObjectOfMsgID(*id_) : nb::none();
}

// Besides exposing the names, this publishes the API's three numbers to C++. Until it has run,
// _GetXmsgPredefinedIDs and _XmsgMinUserDefinedID answer with the defaults 0, 1 and 2.
void _BindMsgConstsNames(nb::module_& m_) {
    _BindModuleImports(m_, kMsgconstsBoundNames);
    const h api = _XmsgPredefinedIDClass();
    // Reads the number behind a member through its value attribute. A missing member or a value
    // that is no integer raises, and nothing is published, because all three are read before the
    // setter is called.
    const auto valueOf = [api](const char* name_) { return nb::cast<long long>(api.attr(name_).attr("value")); };
    _SetXmsgPredefinedIDs({valueOf("DontCare"), valueOf("Broadcast"), valueOf("MinUserDefinedID")});
}

void _BindMsgIDEnums(nb::module_& m_) {
    BindIDEnum<_EMessageType>(m_, "_EMessageType", Tests(kTypeTests));
    BindIDEnum<_EMessageChannel>(m_, "_EMessageChannel", Tests(kChannelTests));
    BindIDEnum<_EMessageCluster>(m_, "_EMessageCluster", Tests(kClusterTests));
    BindIDEnum<_EMessageLabel>(m_, "_EMessageLabel", Tests(kLabelTests));
    // The first two properties are written by hand because isPBroadcast tests a range: it is true
    // for -501, -502 and -503, and false for ePDontCare (-500) and ePFwHub (-504).
    _PyAttrs peer = {Test<_EMessagePeer>({"isPDontCare", _EMessagePeer::ePDontCare}),
                     {"isPBroadcast", _PyProperty([](_EMessagePeer self) { return IsPBroadcast(self); })}};
    for (_PyAttr& attr : Tests(kPeerTests))
        peer.push_back(std::move(attr));
    BindIDEnum<_EMessagePeer>(m_, "_EMessagePeer", std::move(peer));
}

void _BindSubsysMsgUtil(nb::module_& m_) {
    // none() lets a caller pass None, which _MsgIDOf turns into the empty id, so the check itself
    // gives the answer instead of the argument conversion raising a TypeError.
    const auto anyArg = [](const char* name_) { return nb::arg(name_).none(); };
    // Flags are taken as arbitrary Python values and read by _PyTruth, so 1 or None works where a
    // strict bool parameter would refuse it.
    const auto flag = [](const char* name_, bool default_) { return nb::arg(name_).none() = nb::bool_(default_); };
    (void)_MakePyClass(
        m_, {.name = "_SubsysMsgUtil",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr(
                           "IsValidClusterID",
                           [](h id, h bList) { return _SubsysMsgUtil::IsValidClusterID(_MsgIDOf(id), _PyTruth(bList)); },
                           anyArg("anID_"), flag("bAllowAsList_", false)),
                       _PyStaticAttr(
                           "IsValidLabelID",
                           [](h id, h bList, h grp) {
                               // A grpIDCalledFor_ left out arrives as None and becomes the empty
                               // id, which the check reads as no cluster.
                               return _SubsysMsgUtil::IsValidLabelID(_MsgIDOf(id), _PyTruth(bList), _MsgIDOf(grp));
                           },
                           anyArg("anID_"), flag("bAllowAsList_", false), nb::arg("grpIDCalledFor_").none() = nb::none()),
                       _PyStaticAttr(
                           "IsValidPeerID",
                           [](h id, h bList, h bSender) {
                               return _SubsysMsgUtil::IsValidPeerID(_MsgIDOf(id), _PyTruth(bList), _PyTruth(bSender));
                           },
                           anyArg("anID_"), flag("bAllowAsList_", false), flag("bSender_", false)),
                       _PyStaticAttr(
                           "IsValidTaskID",
                           [](h id, h bSender, h bTypeCheck) {
                               return _SubsysMsgUtil::IsValidTaskID(_MsgIDOf(id), _PyTruth(bSender), _PyTruth(bTypeCheck));
                           },
                           anyArg("anID_"), flag("bSender_", false), flag("bDoTypeCheck_", true)),
                       _PyStaticAttr(
                           "StringizeID", [](h id) { return _SubsysMsgUtil::StringizeID(_MsgIDOf(id)); },
                           anyArg("someID_"))},
             .slots = nb::tuple()});
}

void _BindMessageCluster(nb::module_& m_) {
    using C = _MessageCluster;
    // Every method and property below except __init__ reaches its C++ cluster through this helper,
    // which raises when self has none to give.
    const auto clusterOf = [](h self_) { return _FwObjectOrRaise<C>(self_, "_MessageCluster"); };
    // Makes a property with a getter only. _PyLockSelf is given here and to the methods below
    // because _MessageCluster has no lock and a reader could otherwise meet UpdateCluster in the
    // middle of a change.
    const auto query = [clusterOf](const char* name_, auto read_) {
        return _PyAttr{name_, _PyProperty([clusterOf, read_](h self) { return read_(*clusterOf(self)); }, _PyLockSelf)};
    };
    (void)clusterClass.BindOnce(_MakePyClass(
        m_,
        {.name = "_MessageCluster",
         .bases = nb::make_tuple(_AbsSlotsObjectClass()),
         .attrs = {_CarriedCleanedUpFlag(),
                   {"__init__", _PyMethod(
                                    "__init__",
                                    [](h self, h clrID, h lblID) {
                                        // Refused ids do not prevent the attachment: the object
                                        // exists, and isValid tells the caller whether it can be
                                        // used.
                                        _AttachFwObject(self, std::make_shared<C>(_MsgIDOf(clrID), _MsgIDOf(lblID)));
                                    },
                                    nb::arg("clrID_").none(), nb::arg("lblID_").none() = nb::none())},
                   query("isValid", [](const C& c) { return c.isValid(); }),
                   query("clusterID", [](const C& c) { return _PyObjectOfMsgID(c.clusterID()); }),
                   query("clusterName", [](const C& c) { return c.clusterName(); }),
                   query("labels",
                         [](const C& c) -> nb::object {
                             if (!c.labels())
                                 return nb::none();
                             // The labels are copied into a fresh id and from there into a fresh
                             // Python list, so appending to the result leaves the cluster as it
                             // was. UpdateCluster is the way to add a label.
                             return _PyObjectOfMsgID(_MsgIDList(*c.labels()));
                         }),
                   {"IsMember", _PyMethod(
                                    "IsMember", [clusterOf](h self, h lbl) { return clusterOf(self)->IsMember(_MsgIDOf(lbl)); },
                                    nb::arg("lblID_").none(), _PyLockSelf)},
                   {"UpdateCluster",
                    _PyMethod(
                        "UpdateCluster", [clusterOf](h self, h lbl) { return clusterOf(self)->UpdateCluster(_MsgIDOf(lbl)); },
                        nb::arg("lblID_").none(), _PyLockSelf)},
                   _PyHookAttr(
                       "_ToString",
                       [clusterOf](h self) {
                           // The name is taken from the type of self, so a Python subclass prints
                           // under its own name. An invalid cluster gives None here, not an empty
                           // text.
                           return clusterOf(self)->_ToText(nb::cast<std::string>(self.type().attr("__name__")));
                       },
                       _PyLockSelf),
                   _PyHookAttr("_CleanUp", [clusterOf](h self) { clusterOf(self)->_CleanUp(); }, _PyLockSelf)}}));
}

}  // namespace velmor
