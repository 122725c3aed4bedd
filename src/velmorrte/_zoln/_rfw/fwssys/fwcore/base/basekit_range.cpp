// The range checks of _BaseKit. An operand that makes the check meaningless (None,
// a float NaN, a minimum above the maximum) gets a report of its own, apart from a
// value outside the bounds: NaN compares false with everything and crossed bounds
// admit no value, so either would otherwise pass or fail for the wrong reason.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cmath>

namespace nb = nanobind;

namespace velmor {
namespace {

// The reports of one check: for unusable operands and for a value out of range.
struct RangeReports {
    _EFwErrorCode unusableCode;
    _EFwPhraseID unusableText;
    _EFwErrorCode outCode;
    _EFwPhraseID outText;
};

constexpr RangeReports kBothBounds{_EFwErrorCode::FE_00108, _EFwPhraseID::eLogMsg_Util_TID_008,
                                   _EFwErrorCode::FE_00109, _EFwPhraseID::eLogMsg_Util_TID_009};
constexpr RangeReports kMinBound{_EFwErrorCode::FE_00110, _EFwPhraseID::eLogMsg_Util_TID_010,
                                 _EFwErrorCode::FE_00111, _EFwPhraseID::eLogMsg_Util_TID_011};
constexpr RangeReports kMaxBound{_EFwErrorCode::FE_00112, _EFwPhraseID::eLogMsg_Util_TID_012,
                                 _EFwErrorCode::FE_00113, _EFwPhraseID::eLogMsg_Util_TID_013};

bool IsUnusable(nb::handle operand_) {
    return operand_.is_none() || (PyFloat_Check(operand_.ptr()) && std::isnan(PyFloat_AS_DOUBLE(operand_.ptr())));
}

// The truth of the host's comparison; its error (incomparable types) passes through.
bool Compares(nb::handle lhs_, nb::handle rhs_, int op_) {
    nb::object result = nb::steal(PyObject_RichCompare(lhs_.ptr(), rhs_.ptr(), op_));
    if (!result.is_valid())
        throw nb::python_error();
    return _PyTruth(result);
}

// One check over value_ and the bounds it has (a null handle: no such bound).
class RangeCheck {
public:
    RangeCheck(const RangeReports& reports_, nb::handle value_, nb::handle min_, nb::handle max_, bool bThrowx_)
        : reports_(reports_), value_(value_), min_(min_), max_(max_), bThrowx_(bThrowx_) {}

    bool Run() const {
        if (IsUnusable(value_) || (min_.is_valid() && IsUnusable(min_)) || (max_.is_valid() && IsUnusable(max_)) ||
            (min_.is_valid() && max_.is_valid() && Compares(min_, max_, Py_GT)))
            return Fail(reports_.unusableCode, reports_.unusableText);
        // Both comparisons run, as the host's order of evaluation would have them.
        const bool below = min_.is_valid() && Compares(value_, min_, Py_LT);
        const bool above = max_.is_valid() && Compares(value_, max_, Py_GT);
        if (below || above)
            return Fail(reports_.outCode, reports_.outText);
        return true;
    }

private:
    bool Fail(_EFwErrorCode code_, _EFwPhraseID text_) const {
        if (!bThrowx_)
            return false;
        if (!min_.is_valid())
            logapi::_LogBadUseEC(code_, _KitText(text_, value_, max_));
        else if (!max_.is_valid())
            logapi::_LogBadUseEC(code_, _KitText(text_, value_, min_));
        else
            logapi::_LogBadUseEC(code_, _KitText(text_, value_, min_, max_));
        return false;
    }

    const RangeReports& reports_;
    nb::handle value_, min_, max_;
    bool bThrowx_;
};

}  // namespace

bool _BaseKit::_CheckRange(nb::handle value_, nb::handle minrange_, nb::handle maxrange_, bool bThrowx_) {
    return RangeCheck(kBothBounds, value_, minrange_, maxrange_, bThrowx_).Run();
}

bool _BaseKit::_CheckMinRange(nb::handle value_, nb::handle minrange_, bool bThrowx_) {
    return RangeCheck(kMinBound, value_, minrange_, nb::handle(), bThrowx_).Run();
}

bool _BaseKit::_CheckMaxRange(nb::handle value_, nb::handle maxrange_, bool bThrowx_) {
    return RangeCheck(kMaxBound, value_, nb::handle(), maxrange_, bThrowx_).Run();
}

}  // namespace velmor
