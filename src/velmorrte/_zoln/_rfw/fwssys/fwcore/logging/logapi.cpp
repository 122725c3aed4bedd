/*
 * Sends log reports to the current director as a request with a log type, and falls back to the
 * plain reports of vlogapi when there is none; a few functions skip the director altogether, and a
 * few do nothing without one. Fatal reports raise the exception value that the director hands
 * back, whereas the system-exception, create-only and set-only calls do not raise it. The director
 * is looked up anew in each call, so no state is kept here between calls.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor::logapi {
namespace {

using _Director = std::shared_ptr<_AbsLogDirector>;

constexpr std::string_view kCaughtSystemException = "Caught system exception";
// The labels differ in their line feeds: AssembledText adds the one before this label itself, and
// only after a message, while the traceback label brings its own.
constexpr std::string_view kSysOpXcp = "sysOpXcp: ";
constexpr std::string_view kTraceback = "\ntraceback: ";

// The shared pointer keeps the director alive until the caller's report is done, even if the
// published instance changes meanwhile. Null means there is no director, so callers test it before
// use.
_Director Director() {
    return _AbsLogDirector::GetInstance();
}

// Raises what a fatal report's director handed back, as the host's raise statement
// does: an exception object unchanged, an exception class instantiated, anything else
// the host's type error. Nothing for none, and nothing on a thread that runs no Python.
void RaiseLogXcp(const _LogValue& xx_) {
    // Python objects may only be touched with an attached thread state. Without one the value is
    // dropped and the fatal report returns to its caller normally.
    if (xx_.isNone() || PyThreadState_GetUnchecked() == nullptr)
        return;
    // A text or an integer becomes a str or an int here, passes neither test below and ends in the
    // type error.
    const nb::object xcp = _PyObjectOf(xx_);
    if (PyExceptionInstance_Check(xcp.ptr()) != 0) {
        _PyRaise(xcp);
    }
    if (PyExceptionClass_Check(xcp.ptr()) != 0) {
        const nb::object made = _PyChecked(PyObject_CallNoArgs(xcp.ptr()));
        // A class may override __new__ and return some other object, so the result is tested
        // before it is raised.
        if (PyExceptionInstance_Check(made.ptr()) == 0)
            throw nb::type_error("calling the exception class did not return an exception");
        _PyRaise(made);
    }
    throw nb::type_error("exceptions must derive from BaseException");
}

_LogValue AddLog(_AbsLogDirector& director_, _ELogType logType_, _AddLogRequest request_) {
    return director_._AddLog(logType_, request_);
}

// The defaults stand for no error code and no operation option, which is what a plain message
// needs.
_AddLogRequest Request(const _LogValue& msg_, const _LogCode& errCode_ = {},
                       std::optional<_ELogApiOperationOption> option_ = std::nullopt) {
    return {.msg = msg_, .errCode = errCode_, .logApiOpOption = option_};
}

std::optional<_ELogApiOperationOption> StrictOption(bool bECSM_) {
    return bECSM_ ? std::optional(_ELogApiOperationOption::eStrictEcMatch) : std::nullopt;
}

// The twin is used only when bAC_ is false and the silent level is on: _XLogInfo with bAC_ false
// then reports FwTwin(XINF), and in the three other combinations XINF.
_ELogType ApiOrSilentType(_ELogType apiType_, bool bAC_) {
    if (bAC_ || !_VLoggingImpl::_IsSilentFwLogLevel())
        return apiType_;
    return FwTwin(apiType_);
}

using _PlainReport = void (*)(const _LogCode&, const _LogValue&);

// A report of the forwarding family: the director's entry, else the plain report.
void Forward(_ELogType logType_, const _LogCode& errCode_, const _LogValue& msg_, _PlainReport plain_) {
    if (const _Director director = Director()) {
        (void)AddLog(*director, logType_, Request(msg_, errCode_));  // an error's entry needs no answer
        // Leaving here keeps one call from being reported twice, by the director and by plain_.
        return;
    }
    plain_(errCode_, msg_);
}

// A fatal report: what the director hands back is raised once it has returned.
void ForwardFatal(_ELogType logType_, const _LogCode& errCode_, const _LogValue& msg_, _PlainReport plain_,
                  std::optional<_ELogApiOperationOption> option_ = std::nullopt) {
    const _Director director = Director();
    if (!director) {
        // A plain report returns nothing, so whether this path raises is up to plain_ itself.
        plain_(errCode_, msg_);
        return;
    }
    // A none answer lets the call return normally, so code after a fatal report cannot count on an
    // exception having been raised.
    const _LogValue xcp = AddLog(*director, logType_, Request(msg_, errCode_, option_));
    RaiseLogXcp(xcp);
}

// The text of a system-exception report without a director: the message, then the
// exception's text, then the traceback; the message alone (none stays none) without
// an exception.
_LogValue AssembledText(const _LogValue& msg_, const _LogValue& sysOpXcp_, const _LogValue& xcpTraceback_) {
    // A traceback given without an exception is dropped as well.
    if (sysOpXcp_.isNone())
        return msg_;
    std::string text;
    if (!msg_.isNone())
        text.append(msg_.Formatted()).append(_CommonDefines::_CHAR_SIGN_LF);
    // Message "Load failed", exception "boom" and traceback "T" give "Load failed", "sysOpXcp:
    // boom" and "traceback: T" on three lines; with no message the text starts at "sysOpXcp: ".
    text.append(kSysOpXcp).append(sysOpXcp_.Formatted());
    if (!xcpTraceback_.isNone())
        text.append(kTraceback).append(xcpTraceback_.Formatted());
    return text;
}

// Only a missing message gets the default; an empty text is not none and stays empty. The
// director's requests use this, while the fallback hands the message to AssembledText unchanged.
_LogValue SysExceptionMessage(const _LogValue& msg_) {
    return msg_.isNone() ? _LogValue(kCaughtSystemException) : msg_;
}

// The traceback of the reported exception itself, as a value for a report: none when
// it has none. The one being handled may belong to another exception, or to none.
_LogValue TracebackOf(const _LogValue& xcp_) {
    // Only Python errors are swallowed below; a C++ exception of another kind still reaches the
    // caller.
    try {
        const std::optional<std::string> text = _LogUtil::_GetFormattedTracebackOf(xcp_);
        return text ? _LogValue(*text) : _LogValue();
    } catch (const nb::python_error&) {
        return {};  // a traceback is an aid to a report; its absence must not fail the report
    }
}

}  // namespace

bool _IsReleaseModeEnabled() {
    if (const _Director director = Director())
        return director->_isReleaseModeEnabled();
    return vlogapi::_IsReleaseModeEnabled();
}

// The exception itself travels as the message of the request, without an error code. Although the
// type is FTL, the director's answer is discarded, so printing an exception does not raise it.
void _PrintException(const _LogValue& anyXcp_) {
    if (const _Director director = Director()) {
        (void)AddLog(*director, _ELogType::FTL, Request(anyXcp_, {}, _ELogApiOperationOption::ePrintXcpOnly));
        return;
    }
    vlogapi::_PrintException(anyXcp_);
}

// There is no fallback here: without a director the call does nothing.
void _PrintSummary() {
    if (const _Director director = Director())
        director->_PrintSummary();
}

// An empty string stands both for no traceback and for a Python error while formatting it, so
// callers cannot tell the two apart.
std::string _GetFormattedTraceback() {
    try {
        return _LogUtil::_GetFormattedTraceback().value_or(std::string());
    } catch (const nb::python_error&) {
        return {};  // a traceback is an aid to a report; its absence must not fail the report
    }
}

// Goes straight to vlogapi even when a director exists; no request is made from here.
void _LogOEC(bool bFatal_, const _LogCode& errCode_) {
    vlogapi::_LogOEC(bFatal_, errCode_);
}

void _LogNewline() {
    if (const _Director director = Director()) {
        (void)AddLog(*director, _ELogType::FREE, Request(_LogValue(_CommonDefines::_CHAR_SIGN_LF)));
        return;
    }
    vlogapi::_LogNewline();
}

void _LogFree(const _LogValue& msg_) {
    // The lambda fits a report that takes only a message to the two-argument _PlainReport. It must
    // stay free of captures, since only then does it convert to a function pointer; the same holds
    // for the other lambdas passed to Forward and ForwardFatal.
    Forward(_ELogType::FREE, {}, msg_, [](const _LogCode&, const _LogValue& msg) { vlogapi::_LogFree(msg); });
}

void _XLogTrace(const _LogValue& msg_) {
    Forward(_ELogType::XTRC, {}, msg_, [](const _LogCode&, const _LogValue& msg) { vlogapi::_XLogTrace(msg); });
}

void _XLogDebug(const _LogValue& msg_) {
    Forward(_ELogType::XDBG, {}, msg_, [](const _LogCode&, const _LogValue& msg) { vlogapi::_XLogDebug(msg); });
}

void _LogInfo(const _LogValue& msg_) {
    Forward(_ELogType::INF, {}, msg_, [](const _LogCode&, const _LogValue& msg) { vlogapi::_LogInfo(msg); });
}

// Does not go through Forward because the fallback needs bAC_ as well, which a _PlainReport has no
// parameter for.
void _XLogInfo(const _LogValue& msg_, bool bAC_) {
    if (const _Director director = Director()) {
        (void)AddLog(*director, ApiOrSilentType(_ELogType::XINF, bAC_), Request(msg_));
        return;
    }
    vlogapi::_XLogInfo(msg_, bAC_);
}

// Like _LogUrgentWarning, this bypasses the director even when there is one.
void _LogKPI(const _LogValue& msg_) {
    vlogapi::_LogKPI(msg_, true);
}

void _LogUrgentWarning(const _LogValue& msg_) {
    vlogapi::_LogUrgentWarning(msg_, true);
}

void _LogWarning(const _LogValue& msg_) {
    Forward(_ELogType::WNG, {}, msg_, [](const _LogCode&, const _LogValue& msg) { vlogapi::_LogWarning(msg); });
}

void _XLogWarning(const _LogValue& msg_, bool bAC_) {
    if (const _Director director = Director()) {
        (void)AddLog(*director, ApiOrSilentType(_ELogType::XWNG, bAC_), Request(msg_));
        return;
    }
    vlogapi::_XLogWarning(msg_, bAC_);
}

// The director's answer is dropped in Forward, so unlike the fatal reports this one raises nothing
// that the director hands back.
void _LogErrorEC(const _LogCode& errCode_, const _LogValue& msg_) {
    Forward(_ELogType::ERR, errCode_, msg_, [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogErrorEC(c, m); });
}

// Strict matching reaches the director as the option eStrictEcMatch, and the fallback as the flag
// itself.
void _XLogErrorEC(const _LogCode& errCode_, const _LogValue& msg_, bool bECSM_) {
    if (const _Director director = Director()) {
        (void)AddLog(*director, _ELogType::XERR, Request(msg_, errCode_, StrictOption(bECSM_)));
        return;
    }
    vlogapi::_XLogErrorEC(errCode_, msg_, bECSM_);
}

void _LogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_) {
    Forward(_ELogType::ERR_NSY, errCode_, msg_,
            [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogNotSupportedEC(c, m); });
}

void _XLogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_) {
    Forward(_ELogType::XERR_NSY, errCode_, msg_,
            [](const _LogCode& c, const _LogValue& m) { vlogapi::_XLogNotSupportedEC(c, m); });
}

void _LogFatalEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ForwardFatal(_ELogType::FTL, errCode_, msg_, [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogFatalEC(c, m); });
}

// Repeats the steps of ForwardFatal because the fallback takes bECSM_, which a _PlainReport cannot
// carry.
void _XLogFatalEC(const _LogCode& errCode_, const _LogValue& msg_, bool bECSM_) {
    const _Director director = Director();
    if (!director) {
        vlogapi::_XLogFatalEC(errCode_, msg_, bECSM_);
        return;
    }
    RaiseLogXcp(AddLog(*director, _ELogType::XFTL, Request(msg_, errCode_, StrictOption(bECSM_))));
}

// This report and the next three follow the path of _LogFatalEC, raising included; they differ in
// the log type and in the vlogapi function used without a director.
void _LogBadUseEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ForwardFatal(_ELogType::FTL_BU, errCode_, msg_,
                 [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogBadUseEC(c, m); });
}

void _LogImplErrorEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ForwardFatal(_ELogType::FTL_IE, errCode_, msg_,
                 [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogImplErrorEC(c, m); });
}

void _LogNotImplementedEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ForwardFatal(_ELogType::FTL_NIY, errCode_, msg_,
                 [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogNotImplementedEC(c, m); });
}

void _LogSysErrorEC(const _LogCode& errCode_, const _LogValue& msg_) {
    ForwardFatal(_ELogType::FTL_SOE, errCode_, msg_,
                 [](const _LogCode& c, const _LogValue& m) { vlogapi::_LogSysErrorEC(c, m); });
}

// The traceback is the one the caller passes in; none is looked up here, unlike in
// _XLogSysExceptionEC.
void _LogSysExceptionEC(const _LogCode& errCode_, const _LogValue& msg_, const _LogValue& sysOpXcp_,
                        const _LogValue& xcpTraceback_) {
    if (const _Director director = Director()) {
        // The exception and its traceback go into fields of their own, so the director gets them
        // apart from the message; only the fallback merges all three into one text.
        _AddLogRequest request = Request(SysExceptionMessage(msg_), errCode_);
        request.sysOpXcp = sysOpXcp_;
        request.xcpTraceback = xcpTraceback_;
        (void)AddLog(*director, _ELogType::FTL_SOX, std::move(request));  // not raised: the caller goes on
        return;
    }
    vlogapi::_LogSysExceptionEC(errCode_, AssembledText(msg_, sysOpXcp_, xcpTraceback_));
}

void _XLogSysExceptionEC(const _LogCode& errCode_, const _LogValue& msg_, const _LogValue& sysOpXcp_, bool bECSM_) {
    // Taken before the director is looked up because both paths below use it.
    const _LogValue traceback = TracebackOf(sysOpXcp_);
    if (const _Director director = Director()) {
        _AddLogRequest request = Request(SysExceptionMessage(msg_), errCode_, StrictOption(bECSM_));
        request.sysOpXcp = sysOpXcp_;
        request.xcpTraceback = traceback;
        (void)AddLog(*director, _ELogType::XFTL_SOX, std::move(request));  // not raised: the caller goes on
        return;
    }
    vlogapi::_LogSysExceptionEC(errCode_, AssembledText(msg_, sysOpXcp_, traceback), bECSM_);
}

// Has three outcomes. Without a director the exception is only printed; a value not recognised as
// a wrapped exception is printed and followed by a report of VFE_00436; a recognised one goes to
// the director. errCode_ is used in the last case alone.
void _LogUnhandledVmoBaseXcpEC(const _LogCode& errCode_, const _LogValue& vmoBaseXcp_) {
    const _Director director = Director();
    if (!director) {
        vlogapi::_PrintException(vmoBaseXcp_, true);
        return;
    }
    bool wrapped = false;
    // Reading attributes needs an attached thread, so without one the exception counts as not
    // wrapped and is printed.
    if (PyThreadState_GetUnchecked() != nullptr && !vmoBaseXcp_.isNone()) {
        const nb::object xcp = _PyObjectOf(vmoBaseXcp_);
        const std::string name = _FwTDbCore::GetText(_EFwPhraseID::ePreDefinedMethod_IsVmoBaseException);
        PyObject* marker = nullptr;
        // A missing attribute sets no Python error and leaves marker null, so an ordinary
        // exception passes quietly; a failure inside the lookup, such as a property that raises,
        // is left to _PyCheckedStatus.
        if (!name.empty())
            _PyCheckedStatus(PyObject_GetOptionalAttrString(xcp.ptr(), name.c_str(), &marker));
        // The lookup returns a new reference, which held takes over and releases; a null marker
        // makes held invalid.
        const nb::object held = nb::steal(marker);
        // The order matters: isVmoBaseXcp is read only once the marker is present and not None,
        // since reading it from an object without that attribute would raise an AttributeError.
        wrapped = held.is_valid() && !held.is_none() && _PyTruth(xcp.attr("isVmoBaseXcp"));
    }
    if (!wrapped) {
        vlogapi::_PrintException(vmoBaseXcp_, true);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00436);
        return;
    }
    // The message stays none; the exception travels in unhVmoBaseXcp instead.
    _AddLogRequest request = Request({}, errCode_);
    request.unhVmoBaseXcp = vmoBaseXcp_;
    (void)AddLog(*director, _ELogType::FTL_SOX, std::move(request));  // the entry is the director's; nothing is raised
}

// Hands the director's exception value to the caller unraised, leaving it to the caller when to
// raise it. bFW_ chooses FTL over XFTL, but without a director both end in the same
// implementation-error report, and none is returned if that report comes back.
_LogValue _CreateLogFatalEC(bool bFW_, const _LogCode& errCode_, const _LogValue& msg_, bool bDueToXCmdAbort_) {
    const _Director director = Director();
    if (!director) {
        vlogapi::_LogImplErrorEC(errCode_, msg_);
        return {};
    }
    const _ELogApiOperationOption option =
        bDueToXCmdAbort_ ? _ELogApiOperationOption::eCreateLogOnlyByAbortCmd : _ELogApiOperationOption::eCreateLogOnly;
    return AddLog(*director, bFW_ ? _ELogType::FTL : _ELogType::XFTL, Request(msg_, errCode_, option));
}

// Works as _CreateLogFatalEC does, with the type fixed to FTL_IE and no variant for an aborted
// command.
_LogValue _CreateLogImplErrorEC(const _LogCode& errCode_, const _LogValue& msg_) {
    const _Director director = Director();
    if (!director) {
        vlogapi::_LogImplErrorEC(errCode_, msg_);
        return {};
    }
    return AddLog(*director, _ELogType::FTL_IE, Request(msg_, errCode_, _ELogApiOperationOption::eCreateLogOnly));
}

_LogValue _GetCurrentXTaskError() {
    const _Director director = Director();
    return director ? director->_GetCurrentXTaskError() : _LogValue();
}

// None is also the answer when there is no director, so it does not prove that the director was
// asked.
_LogValue _GetCurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_) {
    const _Director director = Director();
    return director ? director->_GetCurrentXTaskErrorEntry(xuErrUniqueID_) : _LogValue();
}

// False also covers the case without a director, where there is nothing to clear.
bool _ClearCurrentXTaskError() {
    const _Director director = Director();
    return director && director->_ClearCurrentXTaskError();
}

// Has no fallback: without a director the error is neither stored nor printed, and the caller is
// not told.
void _SetXErrorEC(const _LogCode& errCode_, const _LogValue& msg_) {
    if (const _Director director = Director())
        (void)AddLog(*director, _ELogType::XERR, Request(msg_, errCode_, _ELogApiOperationOption::eSetErrorOnly));
}

// Although the type is XFTL, the director's answer is discarded, so setting a fatal error does not
// raise it here.
void _SetXFatalErrorEC(const _LogCode& errCode_, const _LogValue& msg_) {
    if (const _Director director = Director())
        (void)AddLog(*director, _ELogType::XFTL, Request(msg_, errCode_, _ELogApiOperationOption::eSetErrorOnly));
}

}  // namespace velmor::logapi
