#pragma once
// The kinds of application callbacks and the check of a callable's parameter list
// against the way the framework calls a callback of its kind. The kind table and the
// matching rule are plain C++; _CallableSignature works on host callables through the
// host's inspect, bound when the module sigprobe loads (the accessors load it). Any
// thread may call; the checks need an attached thread and keep no state.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmor {

#define VELMOR_PREDEFINED_CALLABLE_IDS(X)                                                                 \
    X(eDontCare, 0) X(eSetupXtbl, 1) X(eTearDownXtbl, 2) X(eRunXtbl, 3) X(eProcExtMsg, 4) X(eProcIntMsg, 5) \
        X(eXProcessTgt, 6)
VELMOR_ENUM_CLASS(_EPredefinedCallableID, int, VELMOR_PREDEFINED_CALLABLE_IDS)

// What the framework knows of each kind of callback, one row per member in member order.
struct _CallableKindInfo {
    _EPredefinedCallableID id;
    const char* isProperty;  // the Python property that is true for this kind only
    int requiredParams;      // positional arguments the framework passes; -1: no rule
    bool bArgsAtStart;       // the caller adds arguments when it starts the callback: its
                             // further parameters may be required, and the start checks them
    _EFwPhraseID context;    // report texts: where the callback serves, what it must look like
    _EFwPhraseID expectedSig;
};

inline constexpr _CallableKindInfo _callableKinds[] = {
    {_EPredefinedCallableID::eDontCare, "isDontCare", -1, false, _EFwPhraseID::eInvalidText, _EFwPhraseID::eInvalidText},
    {_EPredefinedCallableID::eSetupXtbl, "isSetupExecutable", 0, false, _EFwPhraseID::eLogMsg_CallableSignature_TID_001,
     _EFwPhraseID::eLogMsg_CallableSignature_TID_010},
    {_EPredefinedCallableID::eTearDownXtbl, "isTearDownExecutable", 0, false,
     _EFwPhraseID::eLogMsg_CallableSignature_TID_002, _EFwPhraseID::eLogMsg_CallableSignature_TID_009},
    {_EPredefinedCallableID::eRunXtbl, "isRunExecutable", 0, false, _EFwPhraseID::eLogMsg_CallableSignature_TID_003,
     _EFwPhraseID::eLogMsg_CallableSignature_TID_010},
    {_EPredefinedCallableID::eProcExtMsg, "isProcessExternalMessage", 1, false,
     _EFwPhraseID::eLogMsg_CallableSignature_TID_004, _EFwPhraseID::eLogMsg_CallableSignature_TID_011},
    {_EPredefinedCallableID::eProcIntMsg, "isProcessInternalMessage", 1, false,
     _EFwPhraseID::eLogMsg_CallableSignature_TID_005, _EFwPhraseID::eLogMsg_CallableSignature_TID_011},
    {_EPredefinedCallableID::eXProcessTgt, "isXProcessTarget", 0, true, _EFwPhraseID::eLogMsg_CallableSignature_TID_012,
     _EFwPhraseID::eLogMsg_CallableSignature_TID_013},
};

[[nodiscard]] constexpr const _CallableKindInfo& _KindInfo(_EPredefinedCallableID id_) {
    return _callableKinds[static_cast<int>(id_)];
}

// The kinds of host parameters, valued as the host's inspect.Parameter kinds.
enum class _EParamKind { ePositionalOnly = 0, ePositionalOrKeyword = 1, eVarPositional = 2, eKeywordOnly = 3, eVarKeyword = 4 };

struct _ParamShape {
    _EParamKind kind;
    bool hasDefault;
};

// A parameter that a call may leave out: variadic, or with a default.
[[nodiscard]] constexpr bool _IsOptional(const _ParamShape& param_) {
    return param_.kind == _EParamKind::eVarPositional || param_.kind == _EParamKind::eVarKeyword || param_.hasDefault;
}

// Whether parameters declared as params_ take positionalArgs_ positional arguments
// and, with bRestOptional_, nothing else: every parameter those arguments leave
// unfilled must be optional. Every parameter is looked at, not only the first one
// after the filled ones: a required keyword-only parameter fails such a call too.
[[nodiscard]] bool _AcceptsPositionalCall(std::span<const _ParamShape> params_, long long positionalArgs_,
                                          bool bRestOptional_);

class _CallableSignature {
public:
    // With bCheckOnMethodOrFunc_ only a bound method or a plain function, else any callable.
    [[nodiscard]] static bool IsCallback(nanobind::handle callable_, bool bCheckOnMethodOrFunc_ = true);
    [[nodiscard]] static bool IsFunction(nanobind::handle callable_);
    [[nodiscard]] static bool IsInstanceMethod(nanobind::handle callable_);

    // Whether callable_, a plain function or a bound method, can be called as the
    // framework calls a callback of the kind: with the message alone for the message
    // kinds, without arguments for the others; a child-process target with whatever its
    // start gives, which CheckXProcessTargetStartArgs checks then. A misfit gives false and, with
    // bDoLogOnError_, one error report under UE_00034. Host errors (no signature to
    // be had) pass through.
    [[nodiscard]] static bool CheckSignature(_EPredefinedCallableID callableID_, nanobind::handle callable_,
                                             bool bDoLogOnError_ = true);
    [[nodiscard]] static bool IsSignatureMatchingRunExecutableCallback(nanobind::handle callable_, bool bDoLogOnError_ = true);
    [[nodiscard]] static bool IsSignatureMatchingSetupExecutableCallback(nanobind::handle callable_, bool bDoLogOnError_ = true);
    [[nodiscard]] static bool IsSignatureMatchingTearDownExecutableCallback(nanobind::handle callable_,
                                                                            bool bDoLogOnError_ = true);
    [[nodiscard]] static bool IsSignatureMatchingProcessExternalMessageCallback(nanobind::handle callable_,
                                                                                bool bDoLogOnError_ = true);
    [[nodiscard]] static bool IsSignatureMatchingProcessInternalMessageCallback(nanobind::handle callable_,
                                                                                bool bDoLogOnError_ = true);
    [[nodiscard]] static bool IsSignatureMatchingXProcessTargetCallback(nanobind::handle callable_,
                                                                        bool bDoLogOnError_ = true);

    // Whether the child-process target callable_ can be called with the start arguments
    // args_ (a tuple) and kwargs_ (a dict), as the host binds them. A misfit gives false
    // and one error report under UE_00034 that carries the host's reason.
    [[nodiscard]] static bool CheckXProcessTargetStartArgs(nanobind::handle callable_, nanobind::handle args_,
                                                           nanobind::handle kwargs_);

    // Whether callable_, any callable object, takes minPosParamsCount_ positional
    // arguments (a negative count: no check) and, unless bIgnoreTail_, requires
    // nothing more. A misfit is reported only with bDoLogOnError_.
    [[nodiscard]] static bool CheckSignatureParamsCount(nanobind::handle callable_, long long minPosParamsCount_,
                                                        bool bIgnoreTail_, bool bDoLogOnError_ = false);

    // The signature object of callable_ with the kind callableID_; a null object when
    // IsCallback refuses it or the host hands back a signature of a foreign class.
    [[nodiscard]] static nanobind::object _CreateInstance(_EPredefinedCallableID callableID_, nanobind::handle callable_,
                                                          bool bCheckOnMethodOrFunc_ = true);
    // The kind of a signature object; nothing while unset (built outside _CreateInstance).
    [[nodiscard]] static std::optional<_EPredefinedCallableID> _CallableIDOf(nanobind::handle sig_);
    [[nodiscard]] static std::vector<_ParamShape> _ParamShapes(nanobind::handle sig_);
    // False for anything that is no host parameter object.
    [[nodiscard]] static bool _IsParamOptional(nanobind::handle param_);
    // The text of the report of a failed check; a non-empty reason_ follows the
    // expected signature.
    [[nodiscard]] static std::string _ErrorText(_EPredefinedCallableID callableID_, nanobind::handle callable_,
                                                bool bCheckOnMethodOrFunc_ = true, const std::string& reason_ = {});
};

}  // namespace velmor
