#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgadmission.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef admitIntEnumClass;

// AdmitID for an id given as an object of the host's: an integer or an integer-enumeration member.
std::optional<_MsgID> AdmitObjectID(const _XMsgAdmitID& given_, long long minUserID_) {
    const nb::handle id_ = given_.id;
    if (!PyLong_Check(id_.ptr()))
        return std::nullopt;
    // A plain integer is no member: the common case asks no class.
    const bool member =
        !PyLong_CheckExact(id_.ptr()) && _PyIsInstance(id_, admitIntEnumClass.GetOrBind([] { return _HostEnumBase("IntEnum"); }));
    const nb::object value = member ? nb::object(id_.attr("value")) : nb::borrow(id_);
    int overflow = 0;
    const long long v = _PyLongAsLongLongAndOverflow(value, overflow);
    if (overflow < 0 || (overflow == 0 && v < minUserID_))
        return std::nullopt;
    // A plain integer within 64 bits is the id of its value, as _MsgIDOf makes it.
    if (overflow == 0 && PyLong_CheckExact(value.ptr()))
        return _MsgID::Int(v);
    return _MsgIDOf(value);
}

// The id as the cluster map takes it, or none when it is refused: neither an integer
// nor an integer-enumeration member, or a value below the smallest user-defined id. A
// don't-care member is taken as it is.
inline std::optional<_MsgID> AdmitID(const _XMsgAdmitID& given_) {
    if (given_.bDontCare)
        return _MsgID::Int(_GetXmsgPredefinedIDs().dontCare);
    const long long minUserID = _XmsgMinUserDefinedID();
    // A plain integer within 64 bits, as most sends pass: its value, as the request read it, is the id.
    if (given_.plain)
        return *given_.plain < minUserID ? std::nullopt : std::optional<_MsgID>(_MsgID::Int(*given_.plain));
    return AdmitObjectID(given_, minUserID);
}

// A specific pair the map does not hold: admitted while auto-creation is off, else as its
// creation answers. A member pair needs no class lock, which orders a creation against
// another: the cluster map answers under its own lock, as it does under the class lock.
bool HeldOrCreated(const _MsgID& clr_, const _MsgID& lbl_) {
    if (!_FwSSCommon::_IsAutoCreateClusterEnabled())
        return true;
    // Detached only to wait: a holder may be logging a refused creation.
    const auto lock = _LockDetached(_XMsgDirectorClassLock());
    if (_MsgClusterMap::IsClusterMember(clr_, lbl_))
        return true;
    return _MsgClusterMap::UpdateCluster(clr_, lbl_) != nullptr;
}

}  // namespace

bool _XMsgAdmitNotHeld(const _XMsgAdmitID& lbl_, const _XMsgAdmitID& clr_, bool bBroadcast_) {
    // A plain pair in range that the map does not hold (the caller asked it).
    if (lbl_.plain && clr_.plain)
        return HeldOrCreated(_MsgID::Int(*clr_.plain), _MsgID::Int(*lbl_.plain));
    if (lbl_.bDontCare) {
        if (bBroadcast_)
            return false;
        if (clr_.bDontCare)
            return true;
    }
    const std::optional<_MsgID> lbl = AdmitID(lbl_);
    if (!lbl)
        return false;
    const std::optional<_MsgID> clr = AdmitID(clr_);
    if (!clr)
        return false;
    if (lbl_.bDontCare || clr_.bDontCare)
        return true;
    return _MsgClusterMap::IsClusterMember(*clr, *lbl) || HeldOrCreated(*clr, *lbl);
}

}  // namespace velmor
