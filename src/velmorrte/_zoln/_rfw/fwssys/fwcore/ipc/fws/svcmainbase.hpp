#pragma once
// _SvcMainBase: the base of the framework main service. Its construction creates the
// other framework services the service table defines, its task thread starts them
// (_StartFWCs) and the framework main's thread asks how that went (the custom-setup
// queries). The data mutex orders the flag against those queries; a clean-up racing
// with a query finds the mutex or none, never a released one. Needs an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"

#include <atomic>
#include <memory>
#include <optional>

namespace velmor {

class _Mutex;

class _SvcMainBase : public _FwServiceRunnable {
public:
    // The custom-setup flag: none, awaited (true) or over (false).
    [[nodiscard]] std::optional<bool> _bA() const noexcept;
    void _SetBA(std::optional<bool> bA_);
    // Null until a complete construction, and again after clean-up.
    [[nodiscard]] std::shared_ptr<_Mutex> _md() const noexcept { return md_.load(std::memory_order_acquire); }
    void _SetMD(std::shared_ptr<_Mutex> md_) noexcept { this->md_.store(std::move(md_), std::memory_order_release); }

    // The service's clean-up, then the fields; the services of the table are only let go.
    void _CleanUp() override;

private:
    static constexpr int kNoBA = -1;
    std::atomic<std::shared_ptr<_Mutex>> md_;
    std::atomic<int> bA_{kNoBA};  // written under md_ once set; atomic so clean-up needs no lock
};

// The construction of the base on self_, carrying what make_ gives: what __init__ does
// with a plain _SvcMainBase, for a subclass whose carried object is its own.
void _InitSvcMainBase(nanobind::handle self_, _FwServiceMaker make_);
// The instance's own service table (the Python dictionary), None for none.
[[nodiscard]] nanobind::object _SvcMainTableOf(nanobind::handle self_);
// The carried main service, null for an object that never ran the constructor.
[[nodiscard]] std::shared_ptr<_SvcMainBase> _SvcMainBaseOf(nanobind::handle self_) noexcept;

// Starts the services of the table; see the class comment.
[[nodiscard]] bool _StartFWCs(nanobind::handle self_);
[[nodiscard]] bool _IsAwaitingCustomSetup(nanobind::handle self_);
[[nodiscard]] bool _IsCustomSetupDone(nanobind::handle self_);
[[nodiscard]] bool _IsCustomSetupFailed(nanobind::handle self_);

// The Python class _SvcMainBase on m_, with the timer names decided once.
void _BindSvcMainBase(nanobind::module_& m_);

}  // namespace velmor
