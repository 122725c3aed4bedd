/*
 * Wraps host objects in adapters, so that callers of the plain C++ process interfaces reach Python
 * agents and links without handling attachment themselves. Each override attaches the calling
 * thread, then reads an attribute or calls a method of the held object by name. Two operations
 * first look for a C++ object carried by the host object: the framework's end for an agent, the
 * delegate hand-over for a link. A link's agent query wraps the answer in turn, and
 * _XProcBrokerPyObject unwraps such an agent again.
 */
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxprocs_py.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// The host object an adapter calls; dropped attached from whichever thread lets it go.
class _XProcPyHeld {
public:
    explicit _XProcPyHeld(nb::handle obj_) : obj_(nb::borrow(obj_)) {}
    // Moving the reference out leaves obj_ empty, so the member's own destruction afterwards
    // touches no reference count on a thread that may be detached.
    ~_XProcPyHeld() { _PyDropAttached(std::move(obj_)); }
    _XProcPyHeld(const _XProcPyHeld&) = delete;
    _XProcPyHeld& operator=(const _XProcPyHeld&) = delete;
    [[nodiscard]] nb::handle _obj() const noexcept { return obj_; }

private:
    nb::object obj_;
};

class _XProcPyBroker final : public _IXProcBroker, public _XProcPyHeld {
public:
    using _XProcPyHeld::_XProcPyHeld;

    bool _isAttachedToFW() override { return Ask("_isAttachedToFW"); }
    bool _isStarted() override { return Ask("_isStarted"); }
    bool _isTerminated() override { return Ask("_isTerminated"); }
    std::optional<long long> _xprocessPID() override {
        // Declared before pid, so it is destroyed after it: the reference is released while the
        // thread is still attached.
        const _AttachScope attached;
        const nb::object pid = _obj().attr("_xprocessPID");
        if (pid.is_none())
            return std::nullopt;
        return nb::cast<long long>(pid);
    }
    void _DetachFromFW() override {
        const _AttachScope attached;
        (void)_obj().attr("_DetachFromFW")();
    }
    void _SignalFwEnd(std::chrono::steady_clock::time_point since_) override {
        const _AttachScope attached;
        // An agent that carries no _IXProcFwEnd is left alone here; _EndWithFW detaches it later.
        if (const std::shared_ptr<_IXProcFwEnd> agent = _FwObjectOf<_IXProcFwEnd>(_obj()))
            agent->_SignalFwEnd(since_);
    }
    void _EndWithFW() override {
        const _AttachScope attached;
        if (const std::shared_ptr<_IXProcFwEnd> agent = _FwObjectOf<_IXProcFwEnd>(_obj())) {
            agent->_EndWithFW();
            return;
        }
        (void)_obj().attr("_DetachFromFW")();
    }

private:
    bool Ask(const char* property_) const {
        const _AttachScope attached;
        return _PyTruth(_obj().attr(property_));
    }
};

class _XProcPyConn final : public _IXProcConn, public _XProcPyHeld {
public:
    using _XProcPyHeld::_XProcPyHeld;

    std::shared_ptr<_IXProcBroker> _xprocessAgent() override {
        const _AttachScope attached;
        return _XProcBrokerOfPy(_obj().attr("_xprocessAgent"));
    }
    void _ConfirmPUID() override {
        const _AttachScope attached;
        (void)_obj().attr("_ConfirmPUID")();
    }
    void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_) override {
        const _AttachScope attached;
        // A null lcPxy_ skips the client branch below, so the link's own method is called with the
        // face as it came.
        nb::object face = _LcDelegatePyObject(lcPxy_);
        // The lifecycle's own delegate has no face to hand over, which left every link of
        // a started framework without one: a link carrying its C++ client takes it there.
        if (face.is_none() && lcPxy_) {
            if (const std::shared_ptr<_LcDelegateClient> client = _FwObjectOf<_LcDelegateClient>(_obj())) {
                client->_PcSetLcDelegate(std::move(lcPxy_));
                return;
            }
        }
        (void)_obj().attr("_PcSetLcDelegate")(face);
    }
};

_PyProcessRef xprocConnClass;

}  // namespace

std::shared_ptr<_IXProcConn> _XProcConnOfPy(nb::handle conn_) {
    // The class is looked up on first use and kept in xprocConnClass, so later calls skip the
    // import.
    if (!_PyIsInstance(conn_, xprocConnClass.GetOrBind([] { return nb::module_::import_(modpath::ifxprocs).attr("_IXProcConn"); })))
        return nullptr;
    return std::make_shared<_XProcPyConn>(conn_);
}

std::shared_ptr<_IXProcBroker> _XProcBrokerOfPy(nb::handle agent_) {
    // Each call makes a new adapter, so two results for one agent differ as pointers; compare the
    // host objects instead.
    return agent_.is_none() ? nullptr : std::make_shared<_XProcPyBroker>(agent_);
}

nb::object _XProcBrokerPyObject(const std::shared_ptr<_IXProcBroker>& agent_) {
    // The cast gives null both for an empty agent_ and for an agent of another C++ class, so both
    // answer None.
    const auto* py = dynamic_cast<const _XProcPyBroker*>(agent_.get());
    return py != nullptr ? nb::borrow(py->_obj()) : nb::none();
}

}  // namespace velmor
