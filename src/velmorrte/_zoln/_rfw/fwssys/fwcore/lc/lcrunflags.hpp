#pragma once
// The process-wide run state: lifecycle normal or failed, the services' run gates
// engaged then expired, the coordinated shutdown running then stopped, and the current
// shutdown phase. Any thread may call anything; one re-entrant lock per object guards
// the state and is the innermost lock of the system: nothing else is taken under it.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iflcrunflags.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

#define VELMOR_HCLZK_(X)                                                                                 \
    X(eRStIdle, 0) X(eRStLcNormal, 1) X(eRStLcFailure, 2) X(eRStFwSSMRunning, 4) X(eRStFwSSMExpired, 8) \
    X(eRStCsdsRnunning, 16) X(eRStCsdsStopped, 32)
VELMOR_ENUM_CLASS(_HCLZK, int, VELMOR_HCLZK_)
#undef VELMOR_HCLZK_

// What one call of the writer asks for; the defaults change nothing but the
// lifecycle pair's first step to normal.
struct _HCLZWrite {
    bool bFailure_ = false;
    bool bFwssmEnabled_ = false;
    bool bFwssmExpired_ = false;
    bool bCsdsEnabled_ = false;
    bool bCsdsStopped_ = false;
    std::optional<_ELcSDRequest> sdPhase_ = std::nullopt;
    bool bSDByMR = true;
};

class _HCLZ : public _HCSLZ, public std::enable_shared_from_this<_HCLZ> {
public:
    _HCLZ() = default;

    // A new object registers itself unless one is registered already.
    [[nodiscard]] static std::shared_ptr<_HCLZ> _Create();
    // The registered object; without one, a new registered one.
    [[nodiscard]] static std::shared_ptr<_HCLZ> _HMLZBA();

    [[nodiscard]] bool _HMLZAA() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAB() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAC() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAD() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAE() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAF() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAG() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAH() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZAJ() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::optional<_ELcSDRequest> _HMLZAK() const override VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _HMLZBB() const VELMOR_EXCLUDES(l_);  // one of the two running flags

    // The one writer; all steps under the lock, so no reader sees half a call. A call
    // that starts a shutdown runs the shutdown listener after the lock.
    void _HMLZBC(const _HCLZWrite& w_) VELMOR_EXCLUDES(l_);
    // The writer, only while the services' run gates are neither running nor expired:
    // test and write are one step, so of two racing callers exactly one writes. Whether
    // this call wrote.
    [[nodiscard]] bool _HMLZBCUnlessEngaged(const _HCLZWrite& w_) VELMOR_EXCLUDES(l_);

    // Set once, by whoever parks threads that a shutdown must end at once; runs on the
    // writer's thread, holding no lock of the run state. Null: nobody to tell.
    static void _SetShutdownListener(void (*listener_)()) noexcept;

    [[nodiscard]] _HCLZK _mask() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _byMainRunner() const VELMOR_EXCLUDES(l_);

private:
    [[nodiscard]] bool _IsSet(_HCLZK f_) const VELMOR_REQUIRES(l_) {
        return (static_cast<int>(bm_) & static_cast<int>(f_)) != 0;
    }
    // Whether the published mask has any of the flags.
    template <class... F>
    [[nodiscard]] bool PublishedIs(F... f_) const noexcept {
        return (pm_.load(std::memory_order_acquire) & (static_cast<int>(f_) | ...)) != 0;
    }
    void _Set(_HCLZK f_) VELMOR_REQUIRES(l_);
    void _Clear(_HCLZK f_) VELMOR_REQUIRES(l_);
    void _Write(const _HCLZWrite& w_) VELMOR_REQUIRES(l_);
    [[nodiscard]] bool WriteIf(const _HCLZWrite& w_, bool bUnlessEngaged_) VELMOR_EXCLUDES(l_);

    // Guards the writes, cph_ and bMR_; re-entrant, so that a query made on the thread of
    // a write under way cannot deadlock.
    mutable std::recursive_mutex l_;
    _HCLZK bm_ VELMOR_GUARDED_BY(l_) = _HCLZK::eRStIdle;
    // bm_ as the last write call left it, stored under l_ at the end of each call: the
    // flag queries read it without the lock and never see half a call.
    std::atomic<int> pm_{static_cast<int>(_HCLZK::eRStIdle)};
    std::optional<_ELcSDRequest> cph_ VELMOR_GUARDED_BY(l_);
    bool bMR_ VELMOR_GUARDED_BY(l_) = true;
    // _HMLZAC's answer, written under l_ by the writer: queues ask it on every push and
    // pop, so it is read without the lock.
    std::atomic<bool> sd_{false};
};

}  // namespace velmor
