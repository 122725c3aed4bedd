#pragma once
// _TaskEmblem: the identity card of one framework task or enclosed thread: name, UID,
// type, rights, host-thread UID and native id, service id and the misc-info mask. Built
// and checked once, then read by any thread without a lock of the caller's; only the
// runtime ids change (_UpdateRuntimeIDs) until the clean-up empties every field. Each
// field is read and replaced whole, so a reader sees the old or the new value of each.
// Construction and the runtime-id update take host values: an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

#define VELMOR_EMBLEM_MISC_INFO_(X)                                                                       \
    X(ebfNone, 0) X(ebfEnclPyThrd, 1) X(ebfAutoEnclPyThrd, 2) X(ebfEnclStartupThrd, 4) X(ebfRcTask, 8) \
    X(ebfExtQueueSupport, 16) X(ebfIntQueueSupport, 32)
VELMOR_ENUM_CLASS(_ETaskEmblemMiscInfo, int, VELMOR_EMBLEM_MISC_INFO_)
#undef VELMOR_EMBLEM_MISC_INFO_

// The construction's arguments as the host gave them (null handles: None). The rights
// mask defaults to _ETaskRightFlag.eAppTask, which the caller supplies.
struct _TaskEmblemArgs {
    nanobind::handle taskName;
    nanobind::handle taskID;
    nanobind::handle threadUID;
    nanobind::handle taskType;
    nanobind::handle trMask;
    nanobind::handle threadNID;
    nanobind::handle fwsID;
    bool bEnclHThrd = false;
    bool bEnclSThrd = false;
    bool bAEnclHThrd = false;
    bool bXQ = false;
    bool bIQ = false;
    bool bRcTask = false;
};

class _TaskEmblem : public _AbsSlotsObject {
public:
    using _EMiscInfo = _ETaskEmblemMiscInfo;

    // An invalid emblem; _Construct or _CopyFrom makes it one.
    _TaskEmblem() noexcept = default;

    // Runs the validation chain over args_: the first refusal is reported (the check's
    // own bad-use report, or a VFE code through vlogapi) and then cleans the emblem up.
    // A report that raises leaves as nanobind::python_error, the fields all none.
    void _Construct(const _TaskEmblemArgs& args_);
    // A copy of src_ (nothing else looked at). No emblem (null) is reported as
    // VFE_00250, an invalid one as VFE_00251, each after this emblem is cleaned up.
    void _CopyFrom(const _TaskEmblem* src_);
    // A new valid emblem with equal fields; null for an invalid one.
    [[nodiscard]] std::shared_ptr<_TaskEmblem> _Clone() const;

    // Each id given (not None) is checked to be an integer, reported as bad use when it
    // is not, and stored only when it is. Nothing on an invalid emblem.
    void _UpdateRuntimeIDs(nanobind::handle threadUID_, nanobind::handle threadNID_);

    // ---- Queries: false or none on an invalid emblem.
    [[nodiscard]] bool isValid() const noexcept { return t_.load(std::memory_order_acquire) != kNone; }
    [[nodiscard]] std::optional<_ETaskType> taskType() const noexcept {
        const std::int64_t t = t_.load(std::memory_order_acquire);
        return t == kNone ? std::nullopt : std::optional<_ETaskType>(static_cast<_ETaskType>(t));
    }
    // The stored masks' values; none on an invalid emblem.
    [[nodiscard]] std::optional<std::uint64_t> miscInfoMask() const noexcept { return Load(bm_); }
    [[nodiscard]] std::optional<std::uint64_t> rightsMask() const noexcept { return Load(rm_); }
    // The type predicate pred_ (taskkit_enums.hpp) of the emblem's type.
    [[nodiscard]] bool IsOfType(bool (*pred_)(_ETaskType)) const noexcept {
        const std::optional<_ETaskType> type = taskType();
        return type && pred_(*type);
    }
    [[nodiscard]] bool HasMiscInfo(_EMiscInfo flag_) const noexcept {
        const std::optional<std::uint64_t> bm = isValid() ? miscInfoMask() : std::nullopt;
        return bm && (*bm & static_cast<std::uint64_t>(flag_)) != 0;
    }
    // The rights predicate pred_ (taskkit_enums.hpp) of the emblem's rights.
    [[nodiscard]] bool HasRight(bool (*pred_)(std::uint64_t)) const noexcept;
    [[nodiscard]] bool isDrivingXTask() const noexcept {
        const std::optional<_ETaskType> type = taskType();
        return type && (IsXTaskTask(*type) || IsXTaskThread(*type));
    }
    [[nodiscard]] bool isEnclosingPyThread() const noexcept { return HasMiscInfo(_EMiscInfo::ebfEnclPyThrd); }
    [[nodiscard]] bool hasForeignErrorListnerTaskRight() const noexcept {
        return HasRight(&HasForeignErrorListnerTaskRight);
    }
    [[nodiscard]] _LogValue fwSID() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _LogValue dtaskUID() const VELMOR_EXCLUDES(fmtx_);
    // dtaskUID's integer; none where it holds no integer (an invalid emblem's included).
    [[nodiscard]] std::optional<long long> dtaskUIDValue() const noexcept {
        const long long tid = tidv_.load(std::memory_order_acquire);
        return tid != kNoUID && isValid() ? std::optional<long long>(tid) : std::nullopt;
    }
    [[nodiscard]] std::optional<std::string> dtaskName() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _LogValue threadUID() const VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] _LogValue threadNID() const VELMOR_EXCLUDES(fmtx_);

    // The text form; none on an invalid emblem. Compact: name, type, masks; else the
    // native id follows (a dash when none), and without bExcludeUID_ the thread UID.
    [[nodiscard]] std::optional<std::string> _ToText(bool bCompact_ = true, bool bExcludeUID_ = true) const;

    // ---- Hooks of the object protocol.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    static constexpr std::int64_t kNone = -1;  // no type has this value, no mask either

    [[nodiscard]] static std::optional<std::uint64_t> Load(const std::atomic<std::int64_t>& field_) noexcept {
        const std::int64_t v = field_.load(std::memory_order_acquire);
        if (v == kNone)
            return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    // Whether the arguments pass the chain; the refusal is reported here.
    [[nodiscard]] static bool PassesChain(const _TaskEmblemArgs& args_, _ETaskType type_);
    // Stores every field; the masks as values (published last: they make the emblem valid).
    void Store(_ETaskType type_, std::uint64_t bm_, std::uint64_t rm_, std::string name_, _LogValue tid_,
               _LogValue uid_, _LogValue nid_, _LogValue fws_) VELMOR_EXCLUDES(fmtx_);

    std::atomic<std::int64_t> t_{kNone};   // the type's value; valid exactly while set
    std::atomic<std::int64_t> bm_{kNone};  // misc-info bits
    std::atomic<std::int64_t> rm_{kNone};  // rights bits

    // The task id as the integer it always is once stored: every message's sender and
    // receiver checks ask it, so it is read without fmtx_. kNoUID while tid_ holds none.
    static constexpr long long kNoUID = std::numeric_limits<long long>::min();
    std::atomic<long long> tidv_{kNoUID};

    mutable std::mutex fmtx_;  // guards the identity fields below; held only to copy or swap them
    std::optional<std::string> n_ VELMOR_GUARDED_BY(fmtx_);
    _LogValue tid_ VELMOR_GUARDED_BY(fmtx_);
    _LogValue uid_ VELMOR_GUARDED_BY(fmtx_);
    _LogValue nid_ VELMOR_GUARDED_BY(fmtx_);
    _LogValue c_ VELMOR_GUARDED_BY(fmtx_);
};

}  // namespace velmor
