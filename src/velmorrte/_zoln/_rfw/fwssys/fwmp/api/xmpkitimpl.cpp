/*
 * Answers start-method queries by passing them through one or two gates, asking _MPLaunchPolicy,
 * and turning its C++ enumerator into the value Python callers see. An outgoing method becomes a
 * member of _EProcessStartMethodID first and then, through its integer value, a public member; an
 * incoming public member takes the same way back. Nothing is cached here, so a later call asks the
 * gates and the policy afresh. The system default and the name mapping pass only the
 * multiprocessing switch, so they can answer before the framework is available.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/xmpkitimpl.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using E = _EProcessStartMethodID;

// The multiprocessing switch: true (after the shared registry's warning) while it is off.
bool XMPDisabled() {
    return _FwSSCommon::_WarnOnDisabledSubsysMP(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_MP);
}

bool XMPBelowZero(h member_) {
    return _PyCheckedStatus(PyObject_RichCompareBool(member_.ptr(), nb::int_(0).ptr(), Py_LT)) == 1;
}

// The member of the public enumeration with the value of member_ (a member of either).
nb::object XMPPublicOf(h member_) {
    return _MPPublicStartMethodClass()(nb::int_(member_));
}

// Expects a member of the public class: nb::int_ would accept a plain integer too, so the caller
// checks the class first. value() throws if the lookup gives no internal member.
E XMPInternalOf(h publicMember_) {
    const nb::object member = _MPStartMethodClass()(nb::int_(publicMember_));
    return _MPStartMethodOf(member).value();  // both classes carry the same values
}

nb::object XMPText(const std::string& text_) {
    return nb::str(text_.data(), text_.size());
}

}  // namespace

bool _XMPKitImpl::IsFWAvailable_() {
    if (XMPDisabled())
        return false;
    const bool bAvailable = _FwApiCore::FwApiIsFwAvailable();
    if (!bAvailable)
        logapi::_LogWarning(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XMPKitImpl_TID_002));
    return bAvailable;
}

bool _XMPKitImpl::_MPIsCurrentStartMethod(h smID_) {
    // While multiprocessing is off the first test ends the call, so IsFWAvailable_ does not ask
    // the switch again and the warning is not repeated.
    if (XMPDisabled() || !IsFWAvailable_())
        return false;
    const h publicClass = _MPPublicStartMethodClass();
    // Checked before the conversion, which goes by value alone: an integer or an internal member
    // of equal value would otherwise pass as a public member.
    if (!_PyIsInstance(smID_, publicClass)) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00118,
                            _KitText(_EFwPhraseID::eLogMsg_XMPKitImpl_TID_001, _BaseKit::_TypeName(smID_),
                                     nb::cast<std::string>(publicClass.attr("__name__"))));
        return false;
    }
    return _MPLaunchPolicy::_IsCurrentStartMethod(XMPInternalOf(smID_));
}

bool _XMPKitImpl::_MPIsValidStartMethodName(h smName_) {
    if (XMPDisabled() || !PyUnicode_Check(smName_.ptr()))
        return false;
    const nb::object names = _MPGetDefinedStartMethdsNameList();  // the framework gate applies
    if (names.is_none())
        return false;
    // Compares by Python equality with no trimming or case folding, so a known name in other
    // capitals answers False.
    return _PyCheckedStatus(PySequence_Contains(names.ptr(), smName_.ptr())) == 1;
}

nb::object _XMPKitImpl::_MPGetSystemDefaultStartMethodID() {
    if (XMPDisabled())
        return nb::none();
    return XMPPublicOf(_MPStartMethodToPy(_MPLaunchPolicy::_GetSystemDefaultStartMethodID()));
}

nb::object _XMPKitImpl::_MPGetCurrentStartMethodID() {
    if (!IsFWAvailable_())
        return nb::none();
    const std::optional<E> res = _MPLaunchPolicy::_GetCurrentStartMethodID();
    if (!res)
        return nb::none();
    const nb::object member = _MPStartMethodToPy(*res);
    // A negative member stands for no usable method here and becomes None, unlike in
    // _MPMapStartMethodToID, which hands it back.
    return XMPBelowZero(member) ? nb::none() : XMPPublicOf(member);
}

nb::object _XMPKitImpl::_MPGetCurrentStartMethodName() {
    if (!IsFWAvailable_())
        return nb::none();
    const std::optional<E> cur = _MPLaunchPolicy::_GetCurrentStartMethodID();
    return XMPText(cur ? _StartMethodCompactName(*cur) : std::string(_CommonDefines::_CHAR_SIGN_DASH));
}

nb::object _XMPKitImpl::_MPMapStartMethodToID(h smName_) {
    if (XMPDisabled())
        return nb::none();
    // None is replaced by the lower-cased name of the public SystemDefault member, so it takes the
    // same lookup by text as a name given by the caller.
    const nb::object name =
        smName_.is_none() ? _MPPublicStartMethodClass().attr("SystemDefault").attr("name").attr("lower")()
                          : nb::borrow(smName_);
    const nb::object res = _MPMapStartMethodToIDOf(name);
    // Callers must expect three outcomes: None, a negative member of the internal class, or a
    // public member for values from 0 up.
    if (res.is_none() || XMPBelowZero(res))
        return res;  // below 0: the internal member itself, unconverted
    return XMPPublicOf(res);
}

nb::object _XMPKitImpl::_MPCurrentStartMethodAsString() {
    if (!IsFWAvailable_())
        return nb::none();
    return nb::cast(_MPLaunchPolicy::_ToString());
}

nb::object _XMPKitImpl::_MPGetDefinedStartMethdsNameList() {
    if (!IsFWAvailable_())
        return nb::none();
    return nb::cast(_MPLaunchPolicy::_GetDefinedStartMethdsNameList());
}

}  // namespace velmor
