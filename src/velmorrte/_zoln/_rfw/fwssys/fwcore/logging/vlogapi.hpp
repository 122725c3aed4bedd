#pragma once
// The plain logging: what prints while no log manager exists (before it is created,
// after its clean-up, and for threads it does not know). One printer, _VPrint, filters,
// builds, counts and puts out every plain line; the process-wide state _VLoggingImpl
// keeps the counters, the first fatal line and the VSystemExit switch. Every function
// runs on the calling thread, any thread may call it; the state has its own lock,
// which is never held while a line is built or put out.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/fork_reset.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iflcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The record of the first fatal plain line: its unique id, its text and its code.
class _VFatalError : public _PyFaced {
public:
    _VFatalError(_LogValue uniqueID_, std::string errMsg_, _LogValue errCode_ = {});

    [[nodiscard]] _LogValue uniqueID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<std::string> errorMessage() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue errorCode() const VELMOR_EXCLUDES(mtx_);
    // The class name and unique id, the code when there is one, then the line; nothing
    // for a record without a unique id (cleaned up included).
    [[nodiscard]] std::optional<std::string> ToString() const VELMOR_EXCLUDES(mtx_);
    void CleanUp() VELMOR_EXCLUDES(mtx_);

private:
    mutable std::mutex mtx_;  // guards the fields below
    _LogValue u_ VELMOR_GUARDED_BY(mtx_);
    std::optional<std::string> m_ VELMOR_GUARDED_BY(mtx_);
    _LogValue c_ VELMOR_GUARDED_BY(mtx_);
};

// The state of plain logging: one installed object per process, made on demand and
// dropped by the logging deputy's injection, after which the next user makes a fresh one.
class _VLoggingImpl : public _PyFaced {
public:
    // Use _GetInstance; a new state counts 0 for every log type.
    _VLoggingImpl();

    // The first fatal line since construction or the last clearing, or null.
    [[nodiscard]] std::shared_ptr<_VFatalError> firstFatalError() const VELMOR_EXCLUDES(mtx_);
    // The state's own switch when it has one, else the configuration's VSystemExit mode.
    [[nodiscard]] bool _isVSystemExistEnabled() const VELMOR_EXCLUDES(mtx_);
    // Counts per absolute log-type value; nothing once cleaned up.
    [[nodiscard]] std::optional<std::map<int, long long>> _counter() const VELMOR_EXCLUDES(mtx_);
    // The total of counted lines; nothing once cleaned up.
    [[nodiscard]] std::optional<long long> _total() const VELMOR_EXCLUDES(mtx_);

    // Counts one line of the group; a cleaned-up state counts nothing.
    void _UpdateCounter(_ELogType logTypeGrpID_) VELMOR_EXCLUDES(mtx_);
    // Records the line unless a first fatal line is recorded already.
    void _SetFirstFatalError(_LogValue uniqueID_, std::string errMsg_, _LogValue errCode_ = {}) VELMOR_EXCLUDES(mtx_);
    // Sets the switch and writes a given value through to the logging configuration;
    // nothing makes the state follow the configuration again.
    void _SetVSystemExitStatus(std::optional<bool> bVSysExitEnabled_) VELMOR_EXCLUDES(mtx_);
    // Forgets the counts and the first fatal line; the total before, or nothing for a
    // cleaned-up state. The switch stays.
    [[nodiscard]] std::optional<long long> _ClearLogHistory() VELMOR_EXCLUDES(mtx_);
    void CleanUp() VELMOR_EXCLUDES(mtx_);

    // The installed state, made and installed first when there is none and bCreate_.
    [[nodiscard]] static std::shared_ptr<_VLoggingImpl> _GetInstance(bool bCreate_ = true);
    // Installs state_ in place of the installed one, which is not cleaned up.
    static void _Install(std::shared_ptr<_VLoggingImpl> state_);
    [[nodiscard]] static bool _IsReleaseModeEnabled() noexcept;
    // The level filter: urgent warnings always pass; API types are judged by the user
    // log level, the others by the framework log level.
    [[nodiscard]] static bool _IsLogLevelEnabled(_ELogType logType_) noexcept;
    [[nodiscard]] static bool _IsSilentFwLogLevel() noexcept { return bFWLLSM_.load(std::memory_order_acquire); }
    // The run state the lifecycle manager injects; the internal-check report asks it
    // whether the coordinated shutdown has stopped.
    static void _HMDivCG(std::shared_ptr<_HCSLZ> rs_);
    [[nodiscard]] static std::shared_ptr<_HCSLZ> _HMDivCE();
    // Drops the installed state (cleaned up) whatever the command; eInject also sets
    // the silent framework log level.
    static void _DepInjection(_EDepInjCmd dinjCmd_, bool bSM_);
    // The vanilla prefix of plain lines once it has been fetched, else nothing.
    [[nodiscard]] static std::optional<std::string_view> _VLogPfx() noexcept;
    // The prefix, fetched now when it has not been; nothing while the database has none.
    [[nodiscard]] static std::optional<std::string_view> _LoadVLogPfx();

private:
    mutable std::mutex mtx_;  // guards the fields below; held for bookkeeping only
    _ForkResetEntry mtxForkReset_{mtx_};
    std::optional<bool> bV_ VELMOR_GUARDED_BY(mtx_);
    std::shared_ptr<_VFatalError> f_ VELMOR_GUARDED_BY(mtx_);
    std::optional<std::map<int, long long>> c_ VELMOR_GUARDED_BY(mtx_);
    long long n_ VELMOR_GUARDED_BY(mtx_) = 0;

    static std::atomic<bool> bFWLLSM_;
};

// The exception of a fatal plain framework line while the VSystemExit mode is on: the
// line's unique id and code beside the framework exception's data.
class _VSystemExit : public _VmoException {
public:
    void _SetIDs(_LogValue uniqueID_, _LogValue errCode_) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue _uniqueID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue _errorCode() const VELMOR_EXCLUDES(mtx_);
    // Clears both; false when the unique id is none (cleaned up, or built without one).
    [[nodiscard]] bool _ClearIDs() VELMOR_EXCLUDES(mtx_);

    // While the VSystemExit mode is in force, raises a new _VSystemExit (as the host's
    // exception, thrown as nanobind::python_error) on a thread that runs Python; returns
    // otherwise.
    static void RaiseException(const _LogValue& uniqueID_, const _LogValue& xcpMsg_, const _LogValue& errCode_ = {});

private:
    _LogValue u_ VELMOR_GUARDED_BY(mtx_);
    _LogValue c_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor

namespace velmor::vlogapi {

// ---- Output, colour and the printer.

// Puts one line out through the log-redirection broker, which owns the packet from
// then on.
void _PutLR(const _LogValue& lrec_, _EColorCode color_ = _EColorCode::NONE, _ELRType logType_ = _ELRType::LR_FREE);
void _PutLR(const std::shared_ptr<_LogPacket>& lrec_);
// NONE for every type on a Windows host; else red errors and urgent warnings, blue
// KPI lines, yellow other warnings.
[[nodiscard]] _EColorCode _GetColor(_ELogType logType_);
// Prints one plain line (see the header of this file); a free line goes to _LogFree with
// the code's truth value as its prefix flag. Raises the plain-logging system exit out of
// a fatal framework line while that mode is on.
void _VPrint(std::optional<_ELogType> logType_, const _LogValue& msg_, const _LogCode& errCode_, bool bForce_ = false,
             bool bECSM_ = false);

// ---- Internal-check reports and switches.

// A failed internal check, reported by its code alone as a forced fatal or error line;
// silent once the coordinated shutdown has stopped.
void _LogOEC(bool bFatal_, const _LogCode& errCode_);
[[nodiscard]] std::shared_ptr<_HCSLZ> _HMDivCE();
void _SetVSystemExitStatus(std::optional<bool> bVSysExitEnabled_);
void _ClearLogHistory();

// ---- Lines and reports.

void _XLogTrace(const _LogValue& msg_);
void _XLogDebug(const _LogValue& msg_);
void _LogInfo(const _LogValue& msg_);
void _XLogInfo(const _LogValue& msg_, bool bAC_ = false);
void _LogKPI(const _LogValue& msg_, bool bForce_ = false);
void _LogUrgentWarning(const _LogValue& msg_, bool bForce_ = false);
void _LogWarning(const _LogValue& msg_, bool bForce_ = false);
void _XLogWarning(const _LogValue& msg_, bool bAC_ = false);
void _XLogErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {}, bool bECSM_ = false);
void _XLogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _XLogFatalEC(const _LogCode& errCode_, const _LogValue& msg_ = {}, bool bECSM_ = false);
// An exception's class name and text as one line without header; nothing for none.
void _PrintException(const _LogValue& anyXcp_, bool bForce_ = false);

// Framework error reports. In release mode each is the internal-check report of its
// code, preceded by its message; otherwise a full line of its type with message and
// code. Silent once the coordinated shutdown has stopped, like the internal-check report.
void _LogErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogFatalEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogBadUseEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogImplErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogNotImplementedEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogSysErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogSysExceptionEC(const _LogCode& errCode_, const _LogValue& msg_ = {}, bool bECSM_ = false);

// One empty line, except in release mode.
void _LogNewline();
// One line without header, behind the vanilla prefix when bPFX_ and release mode is off.
void _LogFree(const _LogValue& msg_, bool bPFX_ = true);

// ---- Queries.

[[nodiscard]] bool _IsReleaseModeEnabled() noexcept;
[[nodiscard]] std::shared_ptr<_VFatalError> _GetFirstFatalError();
[[nodiscard]] bool _IsVSystemExitEnabled();

}  // namespace velmor::vlogapi
