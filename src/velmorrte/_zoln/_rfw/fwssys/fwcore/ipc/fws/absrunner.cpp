#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

_PyProcessRef runnableClass;

// The fields the instance declares, in the order clean-up drops them.
constexpr const char* kFields[] = {"_AbsRunnable__xq", "_AbsRunnable__iq", "_AbsRunnable__ag", "_AbsRunnable__utc",
                                   "_AbsRunnable__tp"};

nb::object Field(h self_, const char* name_) {
    nb::object value = _OptionalAttr(self_, name_);
    return value.is_valid() ? value : nb::none();
}

// The hooks of message processing, which a runnable leaves out while messaging is off.
constexpr long long kMessagingTags =
    static_cast<long long>(_ERblApiFuncTag::eRFTProcessExternalMsg) | static_cast<long long>(_ERblApiFuncTag::eRFTProcessInternalMsg) |
    static_cast<long long>(_ERblApiFuncTag::eRFTProcessExternalQueue) |
    static_cast<long long>(_ERblApiFuncTag::eRFTProcessInternalQueue);

// The exclusion mask the guide gets: the given one, with the messaging hooks added while
// messaging is off; none (after VFE_00098) for a mask that is no tag value.
std::optional<nb::object> ExclusionMask(h rblXM_) {
    if (!_FwSSCommon::_IsSubsysMsgDisabled())
        return nb::borrow(rblXM_);
    PyObject* tagClass = _PyEnumClass<_ERblApiFuncTag>::Get();
    if (!rblXM_.is_none() && PyObject_IsInstance(rblXM_.ptr(), tagClass) != 1) {
        if (PyErr_Occurred())
            throw nb::python_error();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00098);
        return std::nullopt;
    }
    const long long given = rblXM_.is_none() ? 0 : PyLong_AsLongLong(rblXM_.ptr());
    return _PyChecked(_PyEnumFromValue(tagClass, given | kMessagingTags));
}

std::shared_ptr<_AbsRunnable> Carried(h self_) { return _FwObjectOrRaise<_AbsRunnable>(self_, "_AbsRunnable"); }

template <class F>
_PyAttr Query(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) {
                const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self);
                return rbl && f(*rbl);
            })};
}

void SetTaskProfile(h self_, h fwtPrf_) {
    nb::setattr(self_, "_AbsRunnable__tp", fwtPrf_);
    nb::setattr(self_, "_AbsRunnable__iq", fwtPrf_.is_none() ? nb::none() : fwtPrf_.attr("internalQueue"));
    nb::setattr(self_, "_AbsRunnable__xq", fwtPrf_.is_none() ? nb::none() : fwtPrf_.attr("externalQueue"));
}

}  // namespace

void _AbsRunnable::_Init(h self_, h rblType_, h utaskConn_, h rblXM_) {
    _ERblType type = _ERblType::eUserRbl;
    if (!rblType_.is_none() && !nb::try_cast(rblType_, type, false))
        return;  // no type: the runnable stays invalid
    const std::optional<nb::object> excluded = ExclusionMask(rblXM_);
    if (!excluded)
        return;
    nb::object guide = _NewRblApiGuide(self_, *excluded);
    nb::setattr(self_, "_AbsRunnable__ag", guide);
    nb::setattr(self_, "_AbsRunnable__utc", utaskConn_);
    ag_.store(_RblApiGuideOf(guide), std::memory_order_release);
    if (!_apiGuide() || !_apiGuide()->apiMask())
        return;  // a guide that refused its mask leaves the runnable without a type
    t_.store(static_cast<int>(type), std::memory_order_release);
}

void _AbsRunnable::_CleanUp() {
    t_.store(kNoType, std::memory_order_release);
    std::shared_ptr<_ARblApiGuide> guide = ag_.exchange(nullptr, std::memory_order_acq_rel);
    if (guide)
        guide->CleanUp();
    if (PyObject* face = _PyFaceLink().AcquireRef()) {
        const nb::object self = nb::steal(face);
        for (const char* field : kFields)
            nb::setattr(self, field, nb::none());
    }
}

nb::handle _AbsRunnableClass() {
    return runnableClass.GetOrImport(modpath::absrunner);
}

std::shared_ptr<_AbsRunnable> _AbsRunnableOf(h rbl_) noexcept {
    return _FwObjectOf<_AbsRunnable>(rbl_);
}

void _BindAbsRunnable(nb::module_& m_) {
    using R = _AbsRunnable;
    nb::list slots;
    slots.append(detail::kCppSlot);
    for (const char* field : kFields)
        slots.append(nb::str(field + std::char_traits<char>::length("_AbsRunnable")));
    (void)runnableClass.BindOnce(_MakePyClass(
        m_,
        {.name = "_AbsRunnable",
         .bases = nb::make_tuple(_AbsSlotsObjectClass()),
         .attrs = {_CarriedCleanedUpFlag(),
                   {"__init__", _PyMethod(
                                    "__init__",
                                    [](h self, h rblType, h utaskConn, h rblXM, h, h, h doSkipSetup) {
                                        auto rbl = std::make_shared<R>();
                                        _AttachFwObject(self, rbl);
                                        for (const char* field : kFields)
                                            nb::setattr(self, field, nb::none());
                                        if (!_PyTruth(doSkipSetup))
                                            rbl->_Init(self, rblType, utaskConn, rblXM);
                                    },
                                    nb::arg("rblType_").none() = nb::none(), nb::arg("utaskConn_").none() = nb::none(),
                                    nb::arg("rblXM_").none() = nb::none(), nb::arg("runLogAlert_").none() = nb::none(),
                                    nb::arg("txCard_").none() = nb::none(), nb::arg("doSkipSetup_").none() = false,
                                    _PyLockSelf)},
                   {"_rblType", _PyProperty([](h self) {
                        const std::shared_ptr<R> rbl = _AbsRunnableOf(self);
                        return rbl ? rbl->_rblType() : std::nullopt;
                    })},
                   {"_utAgent", _PyProperty([](h self) {
                        const nb::object conn = Field(self, "_AbsRunnable__utc");
                        return conn.is_none() ? nb::none() : conn.attr("_utAgent");
                    })},
                   Query("_isProvidingInternalQueue", [](const R& r) { return r._isProvidingInternalQueue(); }),
                   Query("_isProvidingExternalQueue", [](const R& r) { return r._isProvidingExternalQueue(); }),
                   Query("_isProvidingAutoManagedExternalQueue",
                         [](const R& r) { return r._isProvidingAutoManagedExternalQueue(); }),
                   Query("_isProvidingRunExecutable", [](const R& r) { return r._isProvidingRunExecutable(); }),
                   {"_RblSetTaskProfile", _PyMethod("_RblSetTaskProfile", &SetTaskProfile, nb::arg("fwtPrf_").none(), _PyLockSelf)},
                   _PyHookAttr("_ToString", [](h self) { return Carried(self)->_ToString(); }),
                   _PyHookAttr("_CleanUp", [](h self) { Carried(self)->_CleanUp(); }, _PyLockSelf)},
         .slots = nb::tuple(slots)}));
}

}  // namespace velmor
