#pragma once
// _FatalLog: the error entry of a fatal log. It adds the reporting thread's call stack,
// the wrapped foreign exception of a system-operation exception, a non-owning back
// reference to the log exception that carries it, and a clean-up permission with the
// two-step release of shared entries. The exceptions are objects of the host, reached
// through the host operations the Python face installs; without them (no interpreter)
// an entry has no call stack and its exceptions are only kept and dropped. Threads as
// for the error entry: the four fields of their own are guarded by the entry's field lock.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _FatalLog;

// The operations on host objects a fatal entry needs. Each runs attached; none is
// called while a lock of the entry is held.
struct _FatalLogHost {
    // The current thread's stack, one text block per frame, outermost first.
    std::vector<std::string> (*stackBlocks)() = nullptr;
    // Clone() and CleanUp() of a wrapped foreign exception.
    _LogValue (*cloneXcp)(const _LogValue& xcp_) = nullptr;
    void (*cleanUpXcp)(const _LogValue& xcp_) = nullptr;
    // A non-owning reference to a log exception, and the exception it refers to
    // (nothing once the exception is gone).
    _LogValue (*refOf)(const _LogValue& logXcp_) = nullptr;
    _LogValue (*deref)(const _LogValue& ref_) = nullptr;
    // The entry a log exception still encloses, null when none.
    std::shared_ptr<_FatalLog> (*enclosedEntry)(const _LogValue& logXcp_) = nullptr;
    // The entry enclosed by the log exception's clone, null when there is none.
    std::shared_ptr<_FatalLog> (*cloneLogXcpEntry)(const _LogValue& logXcp_) = nullptr;
    // The log exception's _nestedLogXcp.
    _LogValue (*nestedLogXcp)(const _LogValue& logXcp_) = nullptr;
};

struct _FatalLogArgs {
    _ErrorJournalArgs ej;  // ej.cloneby: the clone source as given
    _LogValue vmoBaseXcp = {};
};

class _FatalLog : public _ErrorJournal {
public:
    _FatalLog() = default;
    [[nodiscard]] static std::shared_ptr<_FatalLog> Create(const _FatalLogArgs& args_);
    // The construction proper, once, on the entry owned by a shared pointer. Refused
    // with a report: a clone source that is no valid fatal entry (VFE_00431), a new
    // system-operation-exception entry without its exception (VFE_00432).
    void _SetUpFL(const _FatalLogArgs& args_);

    [[nodiscard]] std::optional<std::string> callstack() const override;
    [[nodiscard]] _LogValue _nestedLogXcp() const override;
    [[nodiscard]] _LogValue _logAnomalyEnclosedBy() const override;
    [[nodiscard]] _LogValue _causedBySystemException() const override;
    [[nodiscard]] std::optional<bool> _cleanUpPermission() const;

    // Withheld permission, or the first request on a shared entry whose impact is not
    // yet eNIBySharedCleanup, leaves the entry valid and its clean-up open again.
    void _CleanUp() override;
    void _SetCleanUpPermission(bool bCleanupPermitted_) override;
    // Releases the entry whatever its permission, holding its impact mutex throughout.
    void _ForceCleanUp() override;
    [[nodiscard]] std::shared_ptr<_LogItem> _Clone() override { return _CloneFL(false); }
    // The entry of a clone of the carrying log exception while that still encloses an
    // entry (unless called by it), else a plain clone; null for an invalid entry.
    [[nodiscard]] std::shared_ptr<_FatalLog> _CloneFL(bool bCalledByLogXcp_);
    // True for the same object, or another fatal entry with the same valid unique id
    // (its clones): two distinct entries are never equal by their contents alone.
    [[nodiscard]] bool _IsEqual(const _LogItem* rhs_) const;
    // Keeps a non-owning reference to logXcp_ (nothing detaches).
    void _SetLogAnomaly(const _LogValue& logXcp_);
    // Keeps logXcp_ itself: the log exception made for this entry's clone, which nobody
    // else holds. The entry's clean-up (or a later _SetLogAnomaly) lets it go.
    void _HoldLogAnomaly(const _LogValue& logXcp_);

    // The host operations; installed once by the Python face.
    static void _InstallHost(const _FatalLogHost* hostOps_) noexcept { host_.store(hostOps_, std::memory_order_release); }

private:
    [[nodiscard]] static const _FatalLogHost* Host() noexcept { return host_.load(std::memory_order_acquire); }
    [[nodiscard]] static std::optional<std::string> TakeCallstack();
    [[nodiscard]] _LogValue LogXcp() const;

    mutable std::mutex lmtx_;  // guards the fields below; held only to copy or store them
    std::optional<bool> bP_ VELMOR_GUARDED_BY(lmtx_);
    _LogValue bx_ VELMOR_GUARDED_BY(lmtx_);  // owned: released with the entry
    std::optional<std::string> cs_ VELMOR_GUARDED_BY(lmtx_);
    // A non-owning reference (the log exception owns the entry), or the log exception
    // itself for a clone made through one (_HoldLogAnomaly).
    _LogValue lx_ VELMOR_GUARDED_BY(lmtx_);

    static std::atomic<const _FatalLogHost*> host_;
};

// The fatal entry a logging call made (logapi's _CreateLog...), as the lifecycle takes
// it: null when the call made none or no interpreter is there to read it. Attaches.
[[nodiscard]] std::shared_ptr<_FatalLog> _FatalLogMadeBy(const _LogValue& made_);

}  // namespace velmor
