#pragma once
// _LcFrcPanel: the read-only view of the cause of a lifecycle failure. It keeps its
// own clone of the causing error entry and reads everything about the error from that
// clone at each query. Any thread may read a view; its fields change only in
// _UpdateTaskInfo and CleanUp, under the view's own lock, and the clone is called
// outside that lock.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/support/annotations.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _AbsCoreTask;
class _LogItem;

// The name and id of a task that a view's clone is to adopt.
struct _LcFrcTaskInfo {
    _LogValue dtaskName;
    _LogValue dtaskUID;
};

class _LcFrcPanel {
public:
    // bRTT_: nothing for a plain host thread, true for a framework task, false for a
    // framework thread. An entry that refuses to be cloned gives an invalid view.
    _LcFrcPanel(std::optional<_ELcCompID> cid_, const std::shared_ptr<_LogItem>& ferr_, std::optional<bool> bFFE_,
                std::optional<bool> bRTT_, _LogValue thrdName_, _LogValue thrdID_);
    virtual ~_LcFrcPanel();
    _LcFrcPanel(const _LcFrcPanel&) = delete;
    _LcFrcPanel& operator=(const _LcFrcPanel&) = delete;

    [[nodiscard]] bool isValid() const VELMOR_EXCLUDES(mtx_) { return _feClone() != nullptr; }
    [[nodiscard]] bool _isInvalid() const { return !isValid(); }
    [[nodiscard]] bool isReportedByPyThread() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool isReportedByCoreTask() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool isReportedByCoreThread() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isFFE() const VELMOR_EXCLUDES(mtx_);

    // Read from the clone; nothing on an invalid view.
    [[nodiscard]] _LogValue dtaskUID() const;
    [[nodiscard]] _LogValue dtaskName() const;
    [[nodiscard]] _LogValue errorMessage() const;
    // Nothing also for the anonymous error code.
    [[nodiscard]] _LogValue errorCode() const;
    [[nodiscard]] std::optional<_EErrorImpact> errorImpact() const;

    // The stored values, on an invalid view too (nothing after CleanUp()).
    [[nodiscard]] std::optional<_ELcCompID> lcCompID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue hostThreadID() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _LogValue hostThreadName() const VELMOR_EXCLUDES(mtx_);

    // The kept clone itself, or null.
    [[nodiscard]] std::shared_ptr<_LogItem> _feClone() const VELMOR_EXCLUDES(mtx_);

    // The texts; nothing on an invalid view.
    [[nodiscard]] std::optional<std::string> asCompactString() const { return _ToString(false); }
    [[nodiscard]] std::optional<std::string> asVerboseString() const { return _ToString(true); }
    [[nodiscard]] std::optional<std::string> ToString() const { return _ToString(true); }

    // Releases the clone once and clears every field; nothing on an invalid view.
    void CleanUp() VELMOR_EXCLUDES(mtx_);

    // Nothing on an invalid view; else the reporter kind and, given a task, the
    // clone's task name and id.
    void _UpdateTaskInfo(std::optional<bool> bRTT_, const std::optional<_LcFrcTaskInfo>& atsk_)
        VELMOR_EXCLUDES(mtx_);
    void _UpdateTaskInfo(std::optional<bool> bRTT_, const _AbsCoreTask* atsk_);

private:
    struct _Fields {
        std::shared_ptr<_LogItem> c;
        _LogValue n;
        std::optional<bool> bF;
        std::optional<bool> bR;
        _LogValue id;
        std::optional<_ELcCompID> cid;
    };
    [[nodiscard]] _Fields Snapshot() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<std::string> _ToString(bool bVerbose_) const;

    mutable std::mutex mtx_;  // guards the fields; never held while the clone is called
    _Fields f_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
