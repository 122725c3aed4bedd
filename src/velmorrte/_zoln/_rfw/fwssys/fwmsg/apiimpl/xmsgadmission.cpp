#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgadmission.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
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

// The id as the cluster map takes it, or none when it is refused: neither an integer
// nor an integer-enumeration member, or a value below the smallest user-defined id. A
// don't-care member is taken as it is.
std::optional<_MsgID> AdmitID(nb::handle id_, bool bDontCare_) {
    if (bDontCare_)
        return _MsgID::Int(_GetXmsgPredefinedIDs().dontCare);
    const long long minUserID = _GetXmsgPredefinedIDs().minUserDefinedID;
    // A plain integer within 64 bits, as most sends pass: its value is the id.
    if (PyLong_CheckExact(id_.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(id_.ptr(), &overflow);
        if (overflow == 0)
            return v < minUserID ? std::nullopt : std::optional<_MsgID>(_MsgID::Int(v));
    }
    if (!PyLong_Check(id_.ptr()))
        return std::nullopt;
    // A plain integer is no member: the common case asks no class.
    const bool member =
        !PyLong_CheckExact(id_.ptr()) && _PyIsInstance(id_, admitIntEnumClass.GetOrBind([] { return _HostEnumBase("IntEnum"); }));
    const nb::object value = member ? nb::object(id_.attr("value")) : nb::borrow(id_);
    int overflow = 0;
    const long long v = _PyLongAsLongLongAndOverflow(value, overflow);
    if (overflow < 0 || (overflow == 0 && v < minUserID))
        return std::nullopt;
    // A plain integer within 64 bits is the id of its value, as _MsgIDOf makes it.
    if (overflow == 0 && PyLong_CheckExact(value.ptr()))
        return _MsgID::Int(v);
    return _MsgIDOf(value);
}

}  // namespace

bool _XMsgAdmitLabelAndCluster(nb::handle lblID_, nb::handle clrID_, bool bDontCareLbl_, bool bDontCareClr_, bool bBroadcast_) {
    if (bDontCareLbl_) {
        if (bBroadcast_)
            return false;
        if (bDontCareClr_)
            return true;
    }
    const std::optional<_MsgID> lbl = AdmitID(lblID_, bDontCareLbl_);
    if (!lbl)
        return false;
    const std::optional<_MsgID> clr = AdmitID(clrID_, bDontCareClr_);
    if (!clr)
        return false;
    if (bDontCareLbl_ || bDontCareClr_)
        return true;
    // Detached only to wait: a holder may be logging a refused creation.
    const auto lock = _LockDetached(_XMsgDirectorClassLock());
    if (_MsgClusterMap::IsClusterMember(*clr, *lbl))
        return true;
    if (!_FwSSCommon::_IsAutoCreateClusterEnabled())
        return true;
    return _MsgClusterMap::UpdateCluster(*clr, *lbl) != nullptr;
}

}  // namespace velmor
