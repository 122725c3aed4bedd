// The callback signature checks of _CallableSignature.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <memory>

namespace nb = nanobind;

namespace velmor {

// Hands the arguments to the parameters in declaration order while counting them in filled. With
// one argument and bRestOptional_, (a, b=1) fits: a takes it and b may be left out. (a, *, k) does
// not, because k is required.
bool _AcceptsPositionalCall(std::span<const _ParamShape> params_, long long positionalArgs_, bool bRestOptional_) {
    long long filled = 0;
    for (const _ParamShape& param : params_) {
        const bool takesPositional =
            param.kind == _EParamKind::ePositionalOnly || param.kind == _EParamKind::ePositionalOrKeyword;
        // A variadic parameter counts here only while arguments are left; afterwards it falls
        // through to the optional test, which it passes.
        if (filled < positionalArgs_ && param.kind == _EParamKind::eVarPositional)
            filled = positionalArgs_;  // takes all that are left
        else if (filled < positionalArgs_ && takesPositional)
            ++filled;
        else if (bRestOptional_ && !_IsOptional(param))
            return false;
    }
    // Too few parameters show up here: (a) with two arguments ends at 1, not 2. A negative count
    // could not match either, so the callers sort it out first.
    return filled == positionalArgs_;
}

namespace {

// Only the identical empty marker means "no default", so a default of None still makes the
// parameter optional.
_ParamShape ShapeOf(nb::handle param_, nb::handle empty_) {
    return {static_cast<_EParamKind>(nb::cast<int>(param_.attr("kind"))), !param_.attr("default").is(empty_)};
}

bool MatchesKind(_EPredefinedCallableID callableID_, nb::handle sig_) {
    const _CallableKindInfo& kind = _KindInfo(callableID_);
    if (kind.requiredParams < 0)
        return true;
    // For a kind with bArgsAtStart the unfilled parameters are not tested: f(x) passes as
    // eXProcessTgt but fails as eRunXtbl, both with 0 arguments.
    return _AcceptsPositionalCall(_CallableSignature::_ParamShapes(sig_), kind.requiredParams, !kind.bArgsAtStart);
}

bool MatchesCount(nb::handle sig_, long long minPosParamsCount_, bool bIgnoreTail_) {
    if (minPosParamsCount_ < 0)
        return true;
    // For (a, b) and a count of 1, the required b is a misfit unless the tail is ignored.
    return _AcceptsPositionalCall(_CallableSignature::_ParamShapes(sig_), minPosParamsCount_, !bIgnoreTail_);
}

// bCheckOnMethodOrFunc_ should be the value the failed check used, since _ErrorText repeats
// IsCallback with it to choose the wording.
void DoLogError(_EPredefinedCallableID callableID_, nb::handle callable_, bool bCheckOnMethodOrFunc_,
                const std::string& reason_ = {}) {
    logapi::_LogErrorEC(_EFwErrorCode::UE_00034,
                        _CallableSignature::_ErrorText(callableID_, callable_, bCheckOnMethodOrFunc_, reason_));
}

}  // namespace

bool _CallableSignature::IsCallback(nb::handle callable_, bool bCheckOnMethodOrFunc_) {
    if (!bCheckOnMethodOrFunc_)
        return PyCallable_Check(callable_.ptr()) != 0;
    // Classes, built-in functions and objects with a __call__ are callable but satisfy neither
    // test, so the strict mode refuses them.
    return IsInstanceMethod(callable_) || IsFunction(callable_);
}

bool _CallableSignature::IsFunction(nb::handle callable_) {
    // The callable test comes first, so the host's predicate is not run for an object such as
    // None.
    return PyCallable_Check(callable_.ptr()) != 0 && _PyTruth(_PyIsFunction()(callable_));
}

bool _CallableSignature::IsInstanceMethod(nb::handle callable_) {
    return PyCallable_Check(callable_.ptr()) != 0 && _PyTruth(_PyIsMethod()(callable_));
}

bool _CallableSignature::CheckSignature(_EPredefinedCallableID callableID_, nb::handle callable_, bool bDoLogOnError_) {
    bool matching = false;
    {
        const nb::object sig = _CreateInstance(callableID_, callable_);
        // The validity test guards MatchesKind, which reads the parameters of the signature and
        // cannot work on a null object.
        matching = sig.is_valid() && MatchesKind(callableID_, sig);
    }  // dropped before the report, which does not need it
    if (!matching && bDoLogOnError_)
        DoLogError(callableID_, callable_, true);
    return matching;
}

bool _CallableSignature::IsSignatureMatchingRunExecutableCallback(nb::handle callable_, bool bDoLogOnError_) {
    return CheckSignature(_EPredefinedCallableID::eRunXtbl, callable_, bDoLogOnError_);
}

bool _CallableSignature::IsSignatureMatchingSetupExecutableCallback(nb::handle callable_, bool bDoLogOnError_) {
    return CheckSignature(_EPredefinedCallableID::eSetupXtbl, callable_, bDoLogOnError_);
}

bool _CallableSignature::IsSignatureMatchingTearDownExecutableCallback(nb::handle callable_, bool bDoLogOnError_) {
    return CheckSignature(_EPredefinedCallableID::eTearDownXtbl, callable_, bDoLogOnError_);
}

// One positional argument, the message, must fit. A bound method declared as (self, msg) does,
// because the host's signature of a bound method leaves out self.
bool _CallableSignature::IsSignatureMatchingProcessExternalMessageCallback(nb::handle callable_, bool bDoLogOnError_) {
    return CheckSignature(_EPredefinedCallableID::eProcExtMsg, callable_, bDoLogOnError_);
}

bool _CallableSignature::IsSignatureMatchingProcessInternalMessageCallback(nb::handle callable_, bool bDoLogOnError_) {
    return CheckSignature(_EPredefinedCallableID::eProcIntMsg, callable_, bDoLogOnError_);
}

// Passes every plain function or bound method the host can give a signature for, as this kind asks
// for 0 arguments and leaves further parameters untested.
bool _CallableSignature::IsSignatureMatchingXProcessTargetCallback(nb::handle callable_, bool bDoLogOnError_) {
    return CheckSignature(_EPredefinedCallableID::eXProcessTgt, callable_, bDoLogOnError_);
}

bool _CallableSignature::CheckXProcessTargetStartArgs(nb::handle callable_, nb::handle args_, nb::handle kwargs_) {
    constexpr _EPredefinedCallableID kind = _EPredefinedCallableID::eXProcessTgt;
    std::string reason;
    {
        // Stays outside the try: a TypeError raised while the signature is made passes through
        // instead of being reported as arguments that do not fit.
        const nb::object sig = _CreateInstance(kind, callable_);
        if (sig.is_valid()) {
            try {
                (void)_PyChecked(PyObject_Call(nb::object(sig.attr("bind")).ptr(), args_.ptr(), kwargs_.ptr()));
                // Only the success of the binding counts; the bound arguments are dropped and the
                // target itself is not called.
                return true;
            } catch (nb::python_error& e) {
                // The host's bind signals a misfit by TypeError; any other exception is no verdict
                // on the arguments and goes on to the caller.
                if (!e.matches(PyExc_TypeError))
                    throw;
                // Copied into a C++ string, since the exception ends with this handler and the
                // report comes after it.
                reason = _PyStrText(e.value());
            }
        }
    }
    // The reason is empty when there was no signature object to bind against, and the report then
    // shows the expected signature alone.
    DoLogError(kind, callable_, true, reason);
    return false;
}

bool _CallableSignature::CheckSignatureParamsCount(nb::handle callable_, long long minPosParamsCount_, bool bIgnoreTail_,
                                                   bool bDoLogOnError_) {
    bool matching = false;
    {
        // The false admits any callable object, not just functions and bound methods; the report
        // below passes the same value.
        const nb::object sig = _CreateInstance(_EPredefinedCallableID::eDontCare, callable_, false);
        matching = sig.is_valid() && MatchesCount(sig, minPosParamsCount_, bIgnoreTail_);
    }
    if (!matching && bDoLogOnError_)
        DoLogError(_EPredefinedCallableID::eDontCare, callable_, false);
    return matching;
}

nb::object _CallableSignature::_CreateInstance(_EPredefinedCallableID callableID_, nb::handle callable_,
                                               bool bCheckOnMethodOrFunc_) {
    // A refused callable gives a null object and no Python exception, so callers must test
    // is_valid() before use.
    if (!IsCallback(callable_, bCheckOnMethodOrFunc_))
        return {};
    const nb::handle cls = _CallableSignatureClass();
    // Called on the framework's class, so the host normally builds an instance of that class.
    nb::object sig = cls.attr("from_callable")(callable_);
    // A callable may carry a ready-made signature of the host's own class, which the host hands back as it is.
    if (!nb::isinstance(sig, cls))
        return {};
    // Attached only after the class test; _CallableIDOf reads this value back.
    _AttachCpp(sig, std::make_shared<_EPredefinedCallableID>(callableID_));
    return sig;
}

std::optional<_EPredefinedCallableID> _CallableSignature::_CallableIDOf(nb::handle sig_) {
    // Null when no kind was attached to the signature, which becomes nullopt rather than
    // eDontCare.
    const std::shared_ptr<_EPredefinedCallableID> callableID = _CppOf<_EPredefinedCallableID>(sig_);
    if (!callableID)
        return std::nullopt;
    return *callableID;
}

std::vector<_ParamShape> _CallableSignature::_ParamShapes(nb::handle sig_) {
    const nb::handle empty = _PyParameter().attr("empty");
    std::vector<_ParamShape> shapes;
    // The host keeps the parameters in declaration order, which _AcceptsPositionalCall relies on
    // when it hands out the arguments.
    for (nb::handle param : sig_.attr("parameters").attr("values")())
        shapes.push_back(ShapeOf(param, empty));
    return shapes;
}

bool _CallableSignature::_IsParamOptional(nb::handle param_) {
    if (!nb::isinstance(param_, _PyParameter()))
        return false;
    // The default is tested by identity with the empty marker: a default whose own
    // comparison raises (an array, say) is still a default.
    return _IsOptional(ShapeOf(param_, _PyParameter().attr("empty")));
}

std::string _CallableSignature::_ErrorText(_EPredefinedCallableID callableID_, nb::handle callable_,
                                           bool bCheckOnMethodOrFunc_, const std::string& reason_) {
    // Runs the callable's own __str__, so an exception raised there leaves this method in place of
    // a text.
    const nb::str callableText(callable_);
    const _CallableKindInfo& kind = _KindInfo(callableID_);
    // A kind without a rule, such as eDontCare, and an object that is no callback at all get the
    // general text, which names only the callable. The eInvalidText entries of the eDontCare row
    // are therefore not looked up below.
    if (kind.requiredParams < 0 || !IsCallback(callable_, bCheckOnMethodOrFunc_))
        return _KitText(_EFwPhraseID::eLogMsg_CallableSignature_TID_006, callableText);
    // Chooses between two texts, one for a bound method and one for every other callable that got
    // past the test above.
    const _EFwPhraseID callbackType = _PyTruth(_PyIsMethod()(callable_)) ? _EFwPhraseID::eLogMsg_CallableSignature_TID_007
                                                                          : _EFwPhraseID::eLogMsg_CallableSignature_TID_008;
    std::string expected = _FwTDbCore::GetText(kind.expectedSig);
    // The reason is folded into the expected signature, so the final text takes the same four
    // values with or without it.
    if (!reason_.empty())
        expected = _KitText(_EFwPhraseID::eMisc_Shared_FmtStr_009, expected, reason_);
    return _KitText(_EFwPhraseID::eLogMsg_CallableSignature_TID_014, _FwTDbCore::GetText(callbackType),
                    _FwTDbCore::GetText(kind.context), callableText, expected);
}

}  // namespace velmor
