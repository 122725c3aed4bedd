#pragma once
// _LogItem: the record of one logged event (type, messages, task, time, unique id,
// execution phase) with its header and full text, and the record provider of the
// packet it builds for itself. The error and fatal entries derive from it.
// An entry is built on the logging thread, then stamped (_Adapt), printed and released
// from others: its fields are one immutable record, replaced whole by the writers and
// read without waiting by the formatters. The class-level header switches are atomic;
// the logging deputy sets them while the framework is configured.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace velmor {

// The fields a header may show, in the order of the include switches.
enum class _ELogHeaderField : unsigned {
    eUniqueID,
    eTimestamp,
    eTaskName,
    eTaskID,
    eFuncName,
    eFileName,
    eLineNo,
    eCallstack,
    eRaisedByInfo,
    eEuNum,
    eErrorImpact,
    eTExecPhase
};

// One set of the twelve include switches, a bit per field.
class _LogHeaderSwitches {
public:
    constexpr _LogHeaderSwitches() noexcept = default;
    constexpr explicit _LogHeaderSwitches(std::uint32_t bits_) noexcept : bits_(bits_) {}
    [[nodiscard]] constexpr bool operator[](_ELogHeaderField f_) const noexcept { return (bits_ & Bit(f_)) != 0; }
    constexpr void Set(_ELogHeaderField f_, bool bOn_) noexcept { bits_ = bOn_ ? (bits_ | Bit(f_)) : (bits_ & ~Bit(f_)); }
    [[nodiscard]] constexpr std::uint32_t bits() const noexcept { return bits_; }

private:
    [[nodiscard]] static constexpr std::uint32_t Bit(_ELogHeaderField f_) noexcept { return 1u << static_cast<unsigned>(f_); }
    std::uint32_t bits_ = 0;
};

// The execution phase of the logging task (an _ETaskXPhaseID): the member as its
// caller gave it and its integer value.
struct _LogTaskXPhase {
    _LogValue member;
    int value = 0;
    // A phase given by its value alone, as C++ callers give it.
    _LogTaskXPhase(int value_) : member(value_), value(value_) {}
    _LogTaskXPhase(_LogValue member_, int value_) : member(std::move(member_)), value(value_) {}
};

class _LogItem;

// A clone source that is not a log entry at all.
struct _NotALogItem {};

// The arguments of a construction. A type that is no _ELogType member is an empty
// logType; a task name that is neither nothing nor a text is a foreign value.
struct _LogItemArgs {
    std::optional<_ELogType> logType = std::nullopt;
    _LogValue taskName = {};
    _LogValue taskID = {};
    _LogValue shortMsg = {};
    _LogValue longMsg = {};
    std::variant<std::monostate, std::shared_ptr<const _LogItem>, _NotALogItem> cloneby = std::monostate();
    bool doSkipSetup = false;
    _LogValue xrn = {};
    std::optional<bool> bXTaskTask = std::nullopt;
};

// What _Adapt stamps on an entry; an empty value keeps its field.
struct _LogItemAdaptation {
    std::optional<_ELogType> logType = std::nullopt;
    _LogValue shortMsg = {};
    _LogValue uniqueID = {};
    std::optional<bool> bCleanupPermitted = std::nullopt;
    std::optional<_LogTaskXPhase> eTaskExecPhaseID = std::nullopt;
    _LogValue taskName = {};
    _LogValue taskID = {};
};

// The header switches the logging deputy injects, with the defaults of the injection.
struct _LogHeaderInjection {
    std::optional<bool> bHLMode = std::nullopt;  // given: the only thing the injection changes
    bool bUserFmt = false;        // the user set, else the framework set
    bool includeUniqueID = true;
    bool includeTimestamp = true;
    bool includeTaskName = false;
    bool includeTaskID = false;
    bool includeFuncName = true;
    bool includeFileName = true;
    bool includeLineNo = true;
    bool includeCallstack = true;
    bool includeRaisedByInfo = true;
    std::optional<bool> includeEuNum = std::nullopt;  // nothing keeps the switch
    std::optional<bool> includeErrImp = std::nullopt;
    std::optional<bool> includeExecPhase = std::nullopt;
};

class _LogItem : public _AbsSlotsObject, public _IRDLogRP, public std::enable_shared_from_this<_LogItem> {
public:
    // The fields of an entry, never changed once published.
    struct _Data {
        std::optional<_ELogType> t;
        _LogValue fp;
        _LogValue fn;
        _LogValue no;
        _LogValue uid;
        _LogValue ml;
        _LogValue ms;
        std::optional<std::chrono::system_clock::time_point> tst;
        _LogValue tn;
        _LogValue tid;
        _LogValue xrn;
        std::optional<_LogTaskXPhase> xph;
        std::shared_ptr<_LogPacket> lr;
        // The name of the creating thread, for a header that shows a task name the
        // entry was not given: a header is formatted elsewhere, so it never asks itself.
        _LogValue ctn;
    };

    // A new entry: every field empty until _SetUp runs.
    _LogItem();
    // A new entry, set up.
    [[nodiscard]] static std::shared_ptr<_LogItem> Create(const _LogItemArgs& args_);
    // The construction proper, once, on the entry owned by a shared pointer: a rejected
    // argument leaves it invalid and cleaned up after one fatal report (VFE_00433,
    // VFE_00434 or VFE_00435), which may raise the host's exception through.
    void _SetUp(const _LogItemArgs& args_);

    // ---- Queries.
    [[nodiscard]] bool isValid() const { return _GetData()->t.has_value(); }
    [[nodiscard]] bool isInvalid() const { return !isValid(); }
    [[nodiscard]] bool isFwApiLog() const;
    [[nodiscard]] bool isError() const;
    [[nodiscard]] bool isUserError() const { return _logTypeGrpID() == _ELogType::ERR; }
    [[nodiscard]] bool isFatalError() const { return _logTypeGrpID() == _ELogType::FTL; }
    [[nodiscard]] bool isKPI() const { return _logTypeGrpID() == _ELogType::KPI; }
    [[nodiscard]] bool isWarning() const { return _logTypeGrpID() == _ELogType::WNG; }
    [[nodiscard]] bool isFreeLog() const { return _logTypeGrpID() == _ELogType::FREE; }
    [[nodiscard]] bool isClone() const { return _isClone(); }
    [[nodiscard]] bool isPendingResolution() const { return _isPendingResolution(); }
    [[nodiscard]] virtual bool hasErrorImpact() const { return false; }
    [[nodiscard]] virtual bool hasNoErrorImpact() const { return true; }
    [[nodiscard]] virtual bool hasNoImpactByFrcLinkage() const { return false; }
    [[nodiscard]] _LogValue uniqueID() const { return _GetData()->uid; }
    [[nodiscard]] std::optional<_ELogType> logType() const { return _GetData()->t; }
    [[nodiscard]] virtual std::optional<_EErrorImpact> errorImpact() const { return std::nullopt; }
    // Nothing for an entry without header (free or invalid).
    [[nodiscard]] std::optional<std::string> header() const { return GetHeader(*_GetData()); }
    [[nodiscard]] _LogValue message() const;
    [[nodiscard]] _LogValue shortMessage() const { return _GetData()->ms; }
    [[nodiscard]] _LogValue longMessage() const { return _GetData()->ml; }
    [[nodiscard]] _LogValue dtaskName() const { return _GetData()->tn; }
    [[nodiscard]] _LogValue dtaskUID() const { return _GetData()->tid; }
    [[nodiscard]] _LogValue lineNo() const { return _GetData()->no; }
    // The last component of the canonical form of filePath, or nothing without one.
    [[nodiscard]] std::optional<std::string> fileName() const;
    [[nodiscard]] _LogValue filePath() const { return _GetData()->fp; }
    [[nodiscard]] _LogValue functionName() const { return _GetData()->fn; }
    // The time of day of the creation; an entry without a stamp shows the placeholder
    // text, never the time at which it is formatted.
    [[nodiscard]] std::string timestampMS() const { return TimestampOf(*_GetData()); }
    [[nodiscard]] virtual _LogValue errorCode() const { return {}; }
    [[nodiscard]] _LogValue xrNumber() const { return _xrNumber(); }
    // The phase recorded, or nothing (eNA).
    [[nodiscard]] std::optional<_LogTaskXPhase> taskXPhase() const { return _GetData()->xph; }
    [[nodiscard]] virtual std::optional<std::string> callstack() const { return std::nullopt; }

    [[nodiscard]] bool IsMyTaskError(const _LogValue& myTID_) const;
    [[nodiscard]] bool IsForeignTaskError(const _LogValue& myTID_) const { return !IsMyTaskError(myTID_); }
    // The clone hook's answer, a Python subclass's override included: nothing for a
    // plain entry. An override's exception passes as nanobind::python_error.
    [[nodiscard]] std::shared_ptr<_LogItem> Clone();

    // ---- The record provider.
    [[nodiscard]] std::optional<std::string> _recStr() override { return ToString(); }
    [[nodiscard]] std::shared_ptr<_LogPacket> _logPacket() const override { return _GetData()->lr; }
    void _CleanUpLE() override { CleanUp(); }

    // ---- Class-level configuration.
    [[nodiscard]] static bool _IsCompactOutputFormatEnabled() noexcept { return bCOFE_.load(std::memory_order_relaxed); }
    // For tests only: no operation of the system changes the compact switch.
    static void _SetCompactOutputFormat(bool bOn_) noexcept { bCOFE_.store(bOn_, std::memory_order_relaxed); }
    [[nodiscard]] static bool _IsHighlightingEnabled() noexcept { return bLHE_.load(std::memory_order_relaxed); }
    [[nodiscard]] static _LogHeaderSwitches _GetHeaderSwitches(bool bUserFmt_) noexcept {
        return _LogHeaderSwitches((bUserFmt_ ? ufmt_ : fmt_).load(std::memory_order_relaxed));
    }
    // Whatever the command: the highlighting switch alone when it is given, else the
    // chosen set (the three switches given as nothing kept).
    static void _ClsDepInjection(_EDepInjCmd dinjCmd_, const _LogHeaderInjection& injection_) noexcept;

    // ---- Protected queries; the error and fatal entries override some.
    [[nodiscard]] virtual bool _isClone() const { return false; }
    [[nodiscard]] virtual bool _isPendingResolution() const { return false; }
    [[nodiscard]] std::optional<_ELogType> _logTypeGrpID() const;
    [[nodiscard]] _LogValue _xrNumber() const { return _GetData()->xrn; }
    [[nodiscard]] virtual std::optional<std::string> _errorCode2String() const { return std::nullopt; }
    [[nodiscard]] virtual _LogValue _causedBySystemException() const { return {}; }
    [[nodiscard]] virtual _LogValue _nestedLogXcp() const { return {}; }
    [[nodiscard]] virtual _LogValue _taskInstance() const { return {}; }

    // ---- Protected operations.
    // A plain entry is not cloned: reported (VUE_00038, not fatal), nothing returned.
    [[nodiscard]] virtual std::shared_ptr<_LogItem> _Clone();
    virtual void _SetCleanUpPermission(bool bCleanupPermitted_);
    virtual void _ForceCleanUp() { CleanUp(); }
    // Stores each value given as it is; the packet keeps the colour and type it was
    // built with. The clean-up permission goes to the entry's own hook, a Python
    // subclass's override included.
    void _Adapt(const _LogItemAdaptation& adaptation_);

    // ---- Hooks of the object base.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Every field becomes empty: the packet is dropped, not released.
    void _CleanUp() override;
    // The header, the message and, for fatal entries, the indented blocks.
    [[nodiscard]] std::string _ToString() override;

    // The published fields; never null.
    [[nodiscard]] std::shared_ptr<const _Data> _GetData() const VELMOR_EXCLUDES(mtx_);

protected:
    void _Publish(std::shared_ptr<const _Data> data_) VELMOR_EXCLUDES(mtx_);

private:
    void CloneFrom(const std::variant<std::monostate, std::shared_ptr<const _LogItem>, _NotALogItem>& source_);
    [[nodiscard]] std::optional<std::string> GetHeader(const _Data& d_) const;
    [[nodiscard]] std::string FullHeader(const _Data& d_, const std::string& label_) const;
    [[nodiscard]] std::string CompactHeader(const _Data& d_, const std::string& label_) const;
    [[nodiscard]] static std::string TimestampOf(const _Data& d_);

    mutable std::mutex mtx_;  // guards the pointer below; the record it points to is immutable
    std::shared_ptr<const _Data> data_ VELMOR_GUARDED_BY(mtx_);

    static std::atomic<bool> bLHE_;
    static std::atomic<bool> bCOFE_;
    static std::atomic<std::uint32_t> fmt_;   // the framework switches
    static std::atomic<std::uint32_t> ufmt_;  // the user switches
};

// Calls the override of _SetCleanUpPermission that a Python subclass of the entry's
// face gives; false, calling nothing, when there is none.
[[nodiscard]] bool _RunSetCleanUpPermissionOverride(const _PyFace& face_, bool bCleanupPermitted_);

// Calls the override of _Clone that a Python subclass of the entry's face gives, with
// bCalledByLogXcp_ when one is given: none, calling nothing, when there is none; else
// the entry the override answered (null for None or anything that carries no entry).
[[nodiscard]] std::optional<std::shared_ptr<_LogItem>> _RunCloneOverride(const _PyFace& face_,
                                                                        std::optional<bool> bCalledByLogXcp_ = std::nullopt);

}  // namespace velmor
