#pragma once
// The process state behind _LcFailure, for its own sources only: one short leaf lock
// over the published record, the installed history and the last snapshot. Everything
// is copied in or out under it; nothing is called and no reference dropped while it
// is held. Only the view's two accessors touch Python: their callers are attached.
// Whether the lifecycle is error free (every send asks) is read without the lock.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _LcFailureState {
public:
    struct _Copy {
        std::shared_ptr<_LcFailure> rec;
        std::shared_ptr<_LcXPhaseHistory> hist;
        std::optional<std::string> phase;
    };

    [[nodiscard]] static _LcFailureState& Process();

    [[nodiscard]] _Copy Read() VELMOR_EXCLUDES(mtx_);
    // Whether no lifecycle failure is recorded: the history's answer, else no record.
    // Lock-free.
    [[nodiscard]] bool ErrorFreeNow() const noexcept;
    // The last snapshot's failure view, or a null object for none.
    [[nodiscard]] nanobind::object View() VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_LcFailure> Published() VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::shared_ptr<_LcXPhaseHistory> History() VELMOR_EXCLUDES(mtx_);
    // Publishes rec_ unless a record is published; whether it did.
    [[nodiscard]] bool PublishIfNone(const std::shared_ptr<_LcFailure>& rec_) VELMOR_EXCLUDES(mtx_);
    // Takes the published record out when it is rec_ (any, for null); null otherwise.
    [[nodiscard]] std::shared_ptr<_LcFailure> Unpublish(const std::shared_ptr<_LcFailure>& rec_) VELMOR_EXCLUDES(mtx_);
    void SetHistory(std::shared_ptr<_LcXPhaseHistory> hist_) VELMOR_EXCLUDES(mtx_);
    // Stores the snapshot; gives back the previous view for the caller to drop unlocked.
    [[nodiscard]] nanobind::object SetSnapshot(std::optional<std::string> phase_, nanobind::handle frc_)
        VELMOR_EXCLUDES(mtx_);

private:
    _LcFailureState() = default;

    std::mutex mtx_;  // the leaf lock: after the lifecycle state's, before no other
    std::shared_ptr<_LcFailure> rec_ VELMOR_GUARDED_BY(mtx_);
    std::shared_ptr<_LcXPhaseHistory> hist_ VELMOR_GUARDED_BY(mtx_);
    std::optional<std::string> phase_ VELMOR_GUARDED_BY(mtx_);
    PyObject* frc_ VELMOR_GUARDED_BY(mtx_) = nullptr;  // owned reference, or null for none
    // Every history installed, kept for the process's life: a run installs one, so that
    // histNow_ always points to one that may still be asked. Only appended to.
    std::vector<std::shared_ptr<_LcXPhaseHistory>> installed_ VELMOR_GUARDED_BY(mtx_);
    // What ErrorFreeNow reads, written under mtx_ with hist_ and rec_.
    std::atomic<const _LcXPhaseHistory*> histNow_{nullptr};
    std::atomic<bool> recNow_{false};
};

// A refusal of this subsystem: the fatal API line with its text, then the bare code.
void _LcReport(_EFwErrorCode errCode_, const std::string& text_);
[[nodiscard]] std::string _LcText(_EFwPhraseID fwTxtID_);

}  // namespace velmor
