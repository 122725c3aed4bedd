#pragma once
// The Python face of afwfacility: _AbsFwService on the runnable class with its nested
// table entry, table and run gate, and _FwServiceRunnable, the C++ object a Python
// service carries. A service is built and cleaned up on one thread; its gate and id may
// be read from any. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/support/kept_shared.hpp"

#include <atomic>
#include <memory>
#include <optional>

namespace velmor {

class _FwServiceRunnable : public _AbsRunnable, public _IFwsMember {
public:
    // Both none until the construction completes; the id none again after clean-up,
    // while the gate stays the released one.
    [[nodiscard]] std::optional<_EFwsID> _fwSID() const noexcept {
        const int sid = sid_.load(std::memory_order_acquire);
        return sid == kNoSid ? std::nullopt : std::optional<_EFwsID>(static_cast<_EFwsID>(sid));
    }
    [[nodiscard]] std::shared_ptr<_HCDRS> _fwSSM() const noexcept { return ssm_.load(); }
    // The same without a count, for a reader on every message: the gate, once set, stays
    // with the service.
    [[nodiscard]] _HCDRS* _fwSSMRef() const noexcept { return ssm_.get(); }
    [[nodiscard]] std::shared_ptr<_HCDRS> _fwsGate() const noexcept override { return _fwSSM(); }
    [[nodiscard]] _object* _fwsFace() const noexcept override { return _PyFaceLink().AcquireRef(); }
    void _fwsWake() noexcept override { _WakeCycle(); }

    // Releases the gate, clears the table entry, then the runnable part.
    void _CleanUp() override;

private:
    friend class _FwServiceSetUp;
    static constexpr int kNoSid = -1;
    std::atomic<int> sid_{kNoSid};
    _KeptShared<_HCDRS> ssm_;  // set once by the construction
};

using _FwServiceMaker = std::shared_ptr<_FwServiceRunnable> (*)();

// The construction of a service on self_: self_ carries what make_ gives from the start,
// so CleanUp() works on it at every step. A refused step reports its code and leaves
// self_ cleaned up with its runnable type none.
void _InitFwService(nanobind::handle self_, nanobind::handle rblType_, nanobind::handle rblXM_,
                    nanobind::handle runLogAlert_, nanobind::handle txCard_, _FwServiceMaker make_);
// self_ carries what make_ gives, left unbuilt: every query answers as for an invalid service.
void _AttachUnbuiltFwService(nanobind::handle self_, _FwServiceMaker make_);

// The class-level singleton of a service class cls_: a new instance, kept in the class
// attribute singletonAttr_ with its core-task profile (default core-task rights) in
// profileAttr_. None, with the instance released, when its construction was refused
// or the profile is not valid (then reported with profileCode_ when one is given).
[[nodiscard]] nanobind::object _MakeFwServiceSingleton(nanobind::handle cls_, const char* singletonAttr_,
                                                       const char* profileAttr_,
                                                       std::optional<_EFwErrorCode> profileCode_);
// Forgets the singleton self_ of cls_ and releases its profile; false, doing nothing,
// when self_ is not the singleton.
bool _ReleaseFwServiceSingleton(nanobind::handle cls_, nanobind::handle self_, const char* singletonAttr_,
                                const char* profileAttr_);

// The Python class _AbsFwService; imports afwfacility first when needed.
[[nodiscard]] nanobind::handle _AbsFwServiceClass();

// The set-up of the module afwfacility.
void _BindAfwFacility(nanobind::module_& m_);

}  // namespace velmor
