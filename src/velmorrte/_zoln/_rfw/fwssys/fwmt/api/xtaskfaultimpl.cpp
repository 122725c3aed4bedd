#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/xtaskfaultimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <climits>

namespace nb = nanobind;

namespace velmor {

namespace {

// A fatal error is a die error whenever the logging configuration runs in die mode.
nb::object XteDieFlag(nb::handle bFatal_) {
    if (!_PyTruth(bFatal_))
        return nb::borrow(bFatal_);
    const _LogConfig cfg;
    return nb::bool_(cfg.isDieModeEnabled());
}

// The code as the anonymity test reads it: an integer's value, nothing for other values.
std::optional<long long> XteCodeNumber(nb::handle errCode_) {
    if (!PyLong_Check(errCode_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(errCode_, overflow);
    if (overflow != 0)
        return overflow < 0 ? LLONG_MIN : LLONG_MAX;
    return value;
}

nb::object XteFormatted(nb::handle value_) {
    return _PyChecked(PyObject_Format(value_.ptr(), nb::str("").ptr()));
}

}  // namespace

_XTaskErrorImpl::_XTaskErrorImpl(nb::handle uid_, nb::handle bFatal_, nb::handle errMsg_, nb::handle errCode_)
    : ec_(nb::borrow(errCode_)),
      em_(nb::borrow(errMsg_)),
      bFE_(nb::borrow(bFatal_)),
      bDE_(XteDieFlag(bFatal_)),
      uid_(nb::borrow(uid_)) {}

nb::object _XTaskErrorImpl::ToText() const {
    const std::string kind = _FwTDbCore::GetText(_PyTruth(bFE_) ? _EFwPhraseID::eXTaskErrorImpl_ToString_01
                                                                : _EFwPhraseID::eXTaskErrorImpl_ToString_02);
    nb::list parts;
    parts.append(nb::str(kind.c_str(), kind.size()));
    parts.append(nb::str("["));
    parts.append(XteFormatted(uid_));
    parts.append(nb::str("]"));
    if (!ec_.is_none() && !_LogErrorCode::_IsAnonymousErrorCode(XteCodeNumber(ec_))) {
        parts.append(nb::str("["));
        parts.append(XteFormatted(ec_));
        parts.append(nb::str("]"));
    }
    parts.append(nb::str(" "));
    parts.append(XteFormatted(em_));
    return nb::str("").attr("join")(parts);
}

}  // namespace velmor
