/*
 * Lets C++ code call a log-redirection service written in Python, and lets Python hold one written
 * in C++. On the way in, _LogRDServiceOf finds the C++ service an object carries or wraps the
 * object in a caller that forwards each operation by name. On the way out, _PyLogRDServiceFace
 * returns the Python object behind a service. Forwarded calls attach the thread first and quietly
 * do nothing when Python cannot run.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <utility>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef logRDServiceClass;

// A service written in Python. An instance of the interface class carries it as its
// face and is asked only for the operations its class overrides; any other object is
// kept alive here (given back attached) and asked for every operation.
class _PyLogRDService final : public _ILogRDService {
public:
    _PyLogRDService() = default;
    // Takes one reference to the object, which the destructor gives back.
    explicit _PyLogRDService(h obj_) : owned_(obj_.ptr()) { obj_.inc_ref(); }
    ~_PyLogRDService() override {
        if (owned_ == nullptr)
            return;
        // The last owner may let go on a thread that runs no Python, so the thread is attached
        // before the count is touched. If Python can no longer run, the reference is left as it
        // is.
        _AttachScope attached;
        if (attached.canRun())
            Py_DECREF(owned_);
    }
    // A copy would hold the same pointer without a count of its own and release it twice.
    _PyLogRDService(const _PyLogRDService&) = delete;
    _PyLogRDService& operator=(const _PyLogRDService&) = delete;

    [[nodiscard]] PyObject* owned() const noexcept { return owned_; }

    bool _IsPMEnabled() override {
        // Stays false when nothing is called, which matches the answer of the interface itself.
        bool on = false;
        (void)Call("_IsPMEnabled", [&](const nb::object& op_) { on = _PyTruth(op_()); });
        return on;
    }
    void _AddLR(const std::shared_ptr<_LogPacket>& logRec_) override {
        (void)Call("_AddLR", [&](const nb::object& op_) { (void)op_(_PyLogPacketOf(logRec_)); });
    }
    void _FlushBacklog(const _LogPacketList& backlog_, bool bHLEnabled_) override {
        (void)Call("_FlushBacklog", [&](const nb::object& op_) {
            nb::list records;
            for (const auto& rec : backlog_)
                records.append(_PyLogPacketOf(rec));
            (void)op_(records, nb::bool_(bHLEnabled_));
        });
    }
    void _EnablePM() override {
        (void)Call("_EnablePM", [](const nb::object& op_) { (void)op_(); });
    }

private:
    // Runs call_ with the object's operation name_; false when nothing was called.
    template <class F>
    bool Call(const char* name_, F&& call_) {
        // Checked before attaching, so an operation that the class does not override costs no
        // attach.
        if (owned_ == nullptr && !_PyHasOverride(_PyFaceLink(), name_))
            return false;
        _AttachScope attached;
        if (!attached.canRun())
            return false;
        // Holds a reference of its own during the call, and is released before the scope above
        // detaches the thread.
        const nb::object target = owned_ != nullptr ? nb::borrow(owned_) : nb::steal(_PyFaceLink().AcquireRef());
        if (!target.is_valid())
            return false;
        call_(target.attr(name_));
        return true;
    }

    PyObject* owned_ = nullptr;
};

_PyAttrs LogRDServiceAttrs() {
    // Attached under the interface type, because _LogRDServiceOf looks it up by that type.
    return {{"__init__", _PyMethod(
                             "__init__", [](h self) { _AttachCpp<_ILogRDService>(self, std::make_shared<_PyLogRDService>()); },
                             _PyLockSelf)},
            _PyHookAttr("_IsPMEnabled", [](h) { return nb::none(); }),
            _PyHookAttr("_AddLR", [](h, h) { return nb::none(); }, "logRec_"_a.none()),
            _PyHookAttr("_FlushBacklog", [](h, h, h) { return nb::none(); }, "backlog_"_a.none(), "bHLEnabled_"_a.none()),
            _PyHookAttr("_EnablePM", [](h) { return nb::none(); })};
}

}  // namespace

// The order matters: an object that already carries a service must give that one, not a wrapper
// around itself. Only a foreign object reaches the last line, and each call wraps it anew.
std::shared_ptr<_ILogRDService> _LogRDServiceOf(h obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    if (std::shared_ptr<_ILogRDService> carried = _CppOf<_ILogRDService>(obj_))
        return carried;
    // A service built on the framework-service base carries its runnable.
    if (std::shared_ptr<_ILogRDService> service = _FwObjectOf<_ILogRDService>(obj_))
        return service;
    return std::make_shared<_PyLogRDService>(obj_);
}

nb::object _PyLogRDServiceFace(const std::shared_ptr<_ILogRDService>& service_) {
    if (!service_)
        return nb::none();
    if (PyObject* face = service_->_rdsFace())
        return nb::steal(face);
    // A wrapped foreign object has no bound face, so the object itself is returned and a round
    // trip ends where it began.
    if (const auto* caller = dynamic_cast<const _PyLogRDService*>(service_.get()); caller && caller->owned())
        return nb::borrow(caller->owned());
    return nb::none();
}

nb::handle _ILogRDServiceClass() {
    return logRDServiceClass.GetOrImport(modpath::iflogrdhost);
}

void _BindILogRDService(nb::module_& m_) {
    (void)logRDServiceClass.BindOnce(
        _MakePyClass(m_, {.name = "_ILogRDService",
                          .bases = nb::tuple(),
                          .attrs = LogRDServiceAttrs(),
                          // No slot layout of its own: a service lists it beside a base with slots.
                          .slots = nb::none()}));
}

}  // namespace velmor
