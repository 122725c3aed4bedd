// The token manager of pxstdirector: the static entry that checks sizes, creates
// tokens in the parent, opens them in the child and registers the size guide.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// The registered guide's attribute; before the injection there is no guide, and the
// host's AttributeError says so.
nb::object GuideAttr(const char* name_) {
    // The guide is looked up at each call, so a class attribute read through here follows the
    // guide registered at that moment.
    return _PxsRegisteredGuide().attr(name_);
}

// Subclasses of int pass too, so True counts as the integer 1 and goes on to the range check,
// while 4096.0 is refused although its value is whole.
bool IsInteger(h obj_) {
    return PyLong_Check(obj_.ptr()) != 0;
}

// The host compares the two objects, so an integer too large for a C type is still ordered
// correctly. The comparison answers -1 when it raises, which is why the status is checked before
// it is read as a truth value.
bool LessEqual(h lhs_, h rhs_) {
    return _PyCheckedStatus(PyObject_RichCompareBool(lhs_.ptr(), rhs_.ptr(), Py_LE)) == 1;
}

// Answers a pair of the size and a message; a message of None means the size is accepted. None as
// input stands for the guide's default, which goes through the same check as a supplied size.
nb::tuple CheckSuppliedDataSize(h maxSDSize_) {
    nb::object guide = _PxsRegisteredGuide();
    nb::object size = maxSDSize_.is_none() ? nb::object(guide.attr("_defaultProcessSDataSize")) : nb::borrow(maxSDSize_);
    nb::object minSize = guide.attr("_minProcessSDataSize");
    nb::object maxSize = guide.attr("_maxProcessSDataSize");
    // The integer test has to come first: ordering a str against an int would raise TypeError
    // instead of giving the caller a message. Both bounds are inclusive.
    if (IsInteger(size) && LessEqual(minSize, size) && LessEqual(size, maxSize))
        return nb::make_tuple(size, nb::none());
    // The refused size is still in the first place of the pair, so a caller must look at the
    // message before using it.
    return nb::make_tuple(size, _PxsFormat(_EFwPhraseID::eLogMsg_PxsTokenMgr_TID_005, nb::str(size), minSize, maxSize));
}

// For process 4711, puid_ 2001 and the time 14:05:09.045678 the name is
// zolnt_4711_2001__14_05_09__045. Seconds and milliseconds come from the same reading of the clock
// and so belong together.
nb::str TokenName(h puid_) {
    nb::object now = nb::module_::import_("datetime").attr("datetime").attr("now")();
    nb::object millis = nb::int_(now.attr("microsecond")).attr("__floordiv__")(1000);
    nb::object name = nb::str("zolnt_{}_{}__").attr("format")(nb::int_(_PxsProcessID()), nb::str(puid_)) +
                      now.attr("strftime")("%H_%M_%S__") + nb::str("{:>03d}").attr("format")(millis);
    return nb::str(name);
}

[[noreturn]] void RaiseCreateFailure(h name_, const nb::python_error& err_) {
    nb::object msg = _PxsFormat(_EFwPhraseID::eLogMsg_PxsTokenMgr_TID_001, name_, _PxsTypeName(err_.value()), err_.value());
    if (err_.matches(PyExc_FileExistsError))
        msg = msg + _PxsFormat(_EFwPhraseID::eLogMsg_PxsTokenMgr_TID_002, name_);
    _PxsXcpArgs args;
    args.msg = msg;
    args.code = _PxsCodeOf(_EPxsTXErrorID::eCreateRteToken);
    _PxsRaise(_NewPxsPSException(args));
}

// A token that is returned already holds the guide's initial payload at offset 0, where
// _PxsTokenIsReadyToLoad looks for a header.
nb::object CreateToken(h puid_, h maxSDSize_) {
    nb::object guide = _PxsRegisteredGuide();
    nb::object size = guide.attr("_GetProcessPayloadSize")(maxSDSize_);
    const nb::str name = TokenName(puid_);
    nb::object token;
    try {
        // Passing true for create also makes the token's __init__ ask for tracking, so the
        // creating process's resource tracker knows the block.
        token = _FwPxsTokenClass()(name, true, size);
    } catch (nb::python_error& err) {
        // KeyboardInterrupt and the like pass through unchanged; errors of the Exception family
        // become the exchange's own failure.
        if (!_PxsIsOrdinaryError(err))
            throw;
        RaiseCreateFailure(name, err);
    }
    try {
        nb::object initial = guide.attr("_initialPayload");
        // The slice is exactly as long as the payload, because assigning to a memoryview slice of
        // another length raises.
        token.attr("buf")[_PxsSlice(0, PyObject_Length(initial.ptr()))] = initial;
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        // The named block exists by now and no caller has a handle to it yet, so it is removed
        // here or it would outlive the failed creation.
        _PxsTokenCloseUnlink(token);
        RaiseCreateFailure(name, err);
    }
    return token;
}

[[noreturn]] void RaiseOpenFailure(nb::object msg_) {
    _PxsXcpArgs args;
    args.msg = std::move(msg_);
    args.code = _PxsCodeOf(_EPxsTXErrorID::eOpenRteToken);
    _PxsRaise(_NewPxsTSException(args));
}

nb::object OpenToken(h tokeName_) {
    // Surrounding blanks are dropped. A value that is no str and a str of blanks alone both end in
    // the failure below, whose text shows the value as it was supplied.
    nb::object name = PyUnicode_Check(tokeName_.ptr()) ? nb::object(tokeName_.attr("strip")()) : nb::none();
    if (name.is_none() || PyObject_Length(name.ptr()) == 0)
        RaiseOpenFailure(_PxsFormat(_EFwPhraseID::eLogMsg_PxsTokenMgr_TID_003, nb::str(tokeName_)));
    try {
        // With the name alone, create stays False and the block must exist already; the token's
        // __init__ then leaves it untracked.
        return _FwPxsTokenClass()(name);
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        RaiseOpenFailure(_PxsFormat(_EFwPhraseID::eLogMsg_PxsTokenMgr_TID_004, name, _PxsTypeName(err.value()), err.value()));
    }
}

bool DepInjection(h dinjCmd_, h bXcpTrackingDisabled_) {
    // A de-inject command is answered with true and changes nothing here: a registered guide stays
    // registered.
    if (_PyTruth(dinjCmd_.attr("isDeInject")))
        return true;
    if (!_PxsRegisteredGuide().is_none())
        return false;
    nb::object guide;
    try {
        nb::dict kwargs;
        kwargs["bXcpTrackingDisabled_"] = bXcpTrackingDisabled_;
        guide = _PxsTokenGuideClass()(**kwargs);
    } catch (nb::python_error& err) {
        if (!err.matches(_PxsPSExceptionClass()))
            throw;
        return false;  // registered meanwhile
    }
    // Reached only by the call that built the guide, so the exception side gets its payload limit
    // from that call alone.
    if (_PyTruth(guide.attr("_isTrackingProcessXcp")))
        _PxsExceptionDepInjection(guide.attr("_maxXcpPayloadSize"));
    return true;
}

}  // namespace

bool _PxsTokenMgrDepInjection(h dinjCmd_, bool bXcpTrackingDisabled_) {
    return DepInjection(dinjCmd_, nb::bool_(bXcpTrackingDisabled_));
}

void _BindFwPxsTokenMgr(nb::module_& m_) {
    (void)_MakePyClass(
        m_, {.name = "_FwPxsTokenMgr",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr("IsXcpTrackingDisabled", [] { return GuideAttr("_isTrackingProcessXcp"); }),
                       _PyStaticAttr("CheckSuppliedDataSize", &CheckSuppliedDataSize,
                                     nb::arg("maxSDSize_").none() = nb::none()),
                       _PyStaticAttr("CreateToken", &CreateToken, nb::arg("puid_").none(),
                                     nb::arg("maxSDSize_").none() = nb::none()),
                       _PyStaticAttr("OpenToken", &OpenToken, nb::arg("tokeName_").none()),
                       _PyStaticAttr("_DepInjection", &DepInjection, nb::arg("dinjCmd_").none(),
                                     nb::arg("bXcpTrackingDisabled_").none() = nb::bool_(false))},
             .slots = nb::tuple()});
}

}  // namespace velmor
