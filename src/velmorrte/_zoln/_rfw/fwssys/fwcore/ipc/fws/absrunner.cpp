// The runnable's construction and clean-up: the checks, the guide, the plan and the
// executor table built once, and their release.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

_PyProcessRef timeAlertClass;
_PyProcessRef utaskConnClass;
_PyProcessRef utAgentClass;

h ClassIn(_PyProcessRef& ref_, const char* module_, const char* name_) {
    return ref_.GetOrBind([&] { return nb::module_::import_(module_).attr(name_); });
}

// The hooks of message processing, which a runnable leaves out while messaging is off.
constexpr long long kMessagingTags =
    static_cast<long long>(_ERblApiFuncTag::eRFTProcessExternalMsg) | static_cast<long long>(_ERblApiFuncTag::eRFTProcessInternalMsg) |
    static_cast<long long>(_ERblApiFuncTag::eRFTProcessExternalQueue) |
    static_cast<long long>(_ERblApiFuncTag::eRFTProcessInternalQueue);

// Each step of the plan, with the hook a runnable must provide for it as the plan's
// rule chooses, in the order of _ERblExecStepID.
bool PlanIncludes(const _AbsRunnable& r_, _ERblExecStepID step_) {
    using S = _ERblExecStepID;
    using T = _ERblApiFuncTag;
    const bool run = r_._IsProviding(T::eRFTRunExecutable);
    const bool customExt = r_._IsProviding(T::eRFTProcessExternalQueue);
    const bool autoExt = r_._IsProviding(T::eRFTProcessExternalMsg);
    const bool customInt = r_._IsProviding(T::eRFTProcessInternalQueue);
    const bool autoInt = !customInt && r_._IsProviding(T::eRFTProcessInternalMsg);
    switch (step_) {
        case S::eSetUpExecutable: return r_._IsProviding(T::eRFTSetUpExecutable);
        case S::eTeardownExecutable: return r_._IsProviding(T::eRFTTearDownExecutable);
        case S::eRunExecutable: return !customExt;
        case S::eCustomManagedExternalQueue: return customExt;
        case S::eAutoManagedExternalQueue: return !customExt && autoExt && !run;
        case S::eAutoManagedExternalQueue_By_RunExecutable: return !customExt && autoExt && run;
        case S::eCustomManagedInternalQueue_By_RunExecutable: return customInt && run;
        case S::eCustomManagedInternalQueue_By_AutoManagedExternalQueue: return customInt && !run;
        case S::eAutoManagedInternalQueue_By_RunExecutable: return autoInt && run;
        case S::eAutoManagedInternalQueue_By_AutoManagedExternalQueue: return autoInt && !run;
    }
    return false;
}

// The first refused hook combination, in the order the constructor tests them.
std::optional<_EFwErrorCode> RefusedHookSet(const _AbsRunnable& r_, _ERblType type_) {
    using T = _ERblApiFuncTag;
    const auto has = [&r_](T tag_) { return r_._IsProviding(tag_); };
    if (IsFwHubRunnable(type_) &&
        !(has(T::eRFTRunCeaseIteration) && has(T::eRFTPrepareCeasing) && has(T::eRFTProcFwcErrorHandlerCallback)))
        return _EFwErrorCode::VFE_00099;
    if (has(T::eRFTProcessInternalMsg) && has(T::eRFTProcessInternalQueue))
        return _EFwErrorCode::VFE_00127;
    if (has(T::eRFTProcessExternalMsg) && has(T::eRFTProcessExternalQueue))
        return _EFwErrorCode::VFE_00128;
    if (has(T::eRFTRunExecutable) && has(T::eRFTProcessExternalQueue))
        return _EFwErrorCode::VFE_00129;
    if (!has(T::eRFTRunExecutable) && !has(T::eRFTProcessExternalQueue) && !has(T::eRFTProcessExternalMsg))
        return _EFwErrorCode::VFE_00130;
    return std::nullopt;
}

}  // namespace

// The constructor's steps over the Python instance; a refused step names its code.
class _AbsRunnableSetUp {
public:
    _AbsRunnableSetUp(_AbsRunnable& rbl_, h self_) : rbl_(rbl_), self_(self_) {}

    std::optional<_EFwErrorCode> Run(h rblType_, h utaskConn_, h rblXM_, h runLogAlert_, h txCard_) {
        if (!rblType_.is_none() && !_PyIsInstance(rblType_, _PyEnumClass<_ERblType>::Get()))
            return _EFwErrorCode::VFE_00091;
        const _ERblType type = rblType_.is_none() ? _ERblType::eUserRbl : nb::cast<_ERblType>(rblType_);
        if (!runLogAlert_.is_none() && !_PyIsInstance(runLogAlert_, ClassIn(timeAlertClass, modpath::timekit, "_TimeAlert")))
            return _EFwErrorCode::VFE_00092;
        const std::shared_ptr<_TaskXSheet> given = txCard_.is_none() ? nullptr : _FwObjectOf<_TaskXSheet>(txCard_);
        if (!txCard_.is_none() && (!given || !given->isValid()))
            return _EFwErrorCode::VFE_00093;
        card_ = given ? _PyTaskXSheetOf(given->_Clone()) : _TaskXSheetClass()();
        if (IsXTaskRunnable(type) || !utaskConn_.is_none()) {
            if (!IsXTaskRunnable(type) || !_PyIsInstance(utaskConn_, ClassIn(utaskConnClass, modpath::ifxtasks, "_IUTaskConn")))
                return _EFwErrorCode::VFE_00095;
            const nb::object agent = utaskConn_.attr("_utAgent");
            if (!_PyIsInstance(agent, ClassIn(utAgentClass, modpath::ifxtasks, "_IUTAgent")) || !_PyTruth(agent.attr("isAttachedToFW")))
                return _EFwErrorCode::VFE_00096;
        }
        const h tagClass = _PyEnumClass<_ERblApiFuncTag>::Get();
        if (!rblXM_.is_none() && !_PyIsInstance(rblXM_, tagClass))
            return _EFwErrorCode::VFE_00098;
        nb::object excluded = nb::borrow(rblXM_);
        if (_FwSSCommon::_IsSubsysMsgDisabled()) {
            const long long mask = rblXM_.is_none() ? 0 : nb::cast<long long>(nb::int_(rblXM_));
            excluded = _PyChecked(_PyEnumFromValue(tagClass.ptr(), mask | kMessagingTags));
        }
        const nb::object guide = _NewRblApiGuide(self_, excluded);
        _SetField(self_, _ERblField::ag, guide);
        rbl_.ag_.store(_RblApiGuideOf(guide), std::memory_order_release);
        const std::shared_ptr<_ARblApiGuide> cguide = rbl_._apiGuide();
        if (!cguide || !cguide->apiMask()) {
            guideRefused_ = true;  // the guide reported its own failure
            return std::nullopt;
        }
        if (const std::optional<_EFwErrorCode> refused = RefusedHookSet(rbl_, type))
            return refused;
        BuildPlan();
        BuildExecutors(type, guide);
        _SetField(self_, _ERblField::md, _PyLockResFace(_Mutex::Create()));
        _SetField(self_, _ERblField::xc, card_);
        _SetField(self_, _ERblField::utc, utaskConn_);
        _SetField(self_, _ERblField::t, nb::cast(type));
        rbl_.t_.store(static_cast<int>(type), std::memory_order_release);
        if (IsFwDispatcherRunnable(type))
            _PublishDispatcherRunnable(self_);
        return std::nullopt;
    }

    // Releases what a refused construction built; the guide only when it did not fail
    // itself (a failed guide has cleaned itself up and stays referenced).
    void ReleaseBuilt() {
        for (const _ERblField field : {_ERblField::xtors, _ERblField::xp}) {
            const nb::object built = _GetField(self_, field);
            if (built.is_none())
                continue;
            (void)built.attr("CleanUp")();
            _SetField(self_, field, nb::none());
        }
        const std::shared_ptr<_ARblApiGuide> guide = rbl_._apiGuide();
        if (guide && guide->apiMask()) {
            (void)_GetField(self_, _ERblField::ag).attr("CleanUp")();
            _SetField(self_, _ERblField::ag, nb::none());
            rbl_.ag_.store(nullptr, std::memory_order_release);
        }
        rbl_._PcFaultHandler::_CleanUp();
        card_ = nb::object();
    }

    [[nodiscard]] bool guideRefused() const noexcept { return guideRefused_; }

private:
    void BuildPlan() {
        nb::dict steps;
        for (const _EnumEntry& entry : _EnumTable<_ERblExecStepID>::entries) {
            const auto step = static_cast<_ERblExecStepID>(entry.value);
            steps[nb::cast(step)] = nb::bool_(PlanIncludes(rbl_, step));
        }
        _SetField(self_, _ERblField::xp, _RunnableNested().plan(steps));
    }

    void BuildExecutors(_ERblType type_, h guide_) {
        nb::dict executors;
        // A host method object: the collector sees the runnable through it, so a runnable
        // nobody cleans up is still collected.
        const nb::object handler = nb::module_::import_("types").attr("MethodType")(self_.type().attr("_HandleXcp"), self_);
        for (const _EnumEntry& entry : _EnumTable<_ERblApiFuncTag>::entries) {
            const auto value = static_cast<_ERblApiFuncTag>(entry.value);
            if (!IsRunnableExecutionAPI(entry.value) || !rbl_._IsProviding(value))
                continue;
            const nb::object tag = nb::cast(value);
            executors[tag] = _RunnableNested().executor(nb::bool_(IsXTaskRunnable(type_)), guide_, tag, handler);
        }
        _SetField(self_, _ERblField::xtors, _RunnableNested().table(executors));
    }

    _AbsRunnable& rbl_;
    h self_;
    nb::object card_;
    bool guideRefused_ = false;
};

void _AbsRunnable::_Init(h self_, h rblType_, h utaskConn_, h rblXM_, h runLogAlert_, h txCard_) {
    _AbsRunnableSetUp setUp(*this, self_);
    const std::optional<_EFwErrorCode> refused = setUp.Run(rblType_, utaskConn_, rblXM_, runLogAlert_, txCard_);
    if (!refused && !setUp.guideRefused())
        return;
    // Release first: the fatal report raises in system-exit mode, and nothing built may
    // outlive the refusal.
    setUp.ReleaseBuilt();
    (void)self_.attr("CleanUp")();
    if (refused)
        vlogapi::_LogOEC(true, *refused);
}

void _AbsRunnable::_CleanUp() {
    if (_isInvalid())
        return;
    PyObject* face = _PyFaceLink().AcquireRef();
    struct NoteEnd {
        const void* face;
        ~NoteEnd() { _DispAgentEnds::NoteEndOf(face); }  // after the type is cleared, on every path
    } noteEnd{face};
    if (face == nullptr) {
        t_.store(kNoType, std::memory_order_release);
        return;
    }
    const nb::object self = nb::steal(face);
    const nb::object md = _GetField(self, _ERblField::md);
    const bool ceasing = _PyTruth(self.attr(_PyName("_isInLcCeaseMode")));
    _PcFaultHandler::_CleanUp();
    const std::shared_ptr<_Mutex> mutex = md.is_none() ? nullptr : std::dynamic_pointer_cast<_Mutex>(_LockResOf(md));
    std::exception_ptr first;
    {
        std::optional<_MutexScope> held;
        if (mutex)
            held.emplace(*mutex);
        // Every release runs even when one raises, so nothing owned leaks; the first
        // exception is passed on once the fields are empty.
        const auto release = [&](const auto& step_) {
            try {
                step_();
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        };
        for (const _ERblField field : {_ERblField::cbr, _ERblField::xc, _ERblField::xtors, _ERblField::xp, _ERblField::ag}) {
            const nb::object owned = _GetField(self, field);
            if (!owned.is_none())
                release([&] { (void)_PyCallNamed(owned, "CleanUp"); });
        }
        const nb::object conn = _GetField(self, _ERblField::utc);
        if (!conn.is_none()) {
            release([&] { (void)_PyCallNamed(conn, "_DisconnectUTask"); });
            release([&] { (void)_PyCallNamed(conn, "CleanUp"); });
        }
        t_.store(kNoType, std::memory_order_release);
        ag_.store(nullptr, std::memory_order_release);
        for (const _ERblField field : kRblFieldsInOrder)
            _SetField(self, field, nb::none());
    }
    if (mutex && !ceasing)
        mutex->CleanUp();
    if (first)
        std::rethrow_exception(first);
}

namespace {

#ifndef Py_GIL_DISABLED
// The dispatcher runnable as its construction published it: its face, counted (no other
// object takes its address while it is here), and the C++ runnable the face carries.
// Guarded by the interpreter lock; kept for the process (it holds a Python reference).
struct PublishedDispatcher {
    PyObject* face = nullptr;
    std::shared_ptr<_AbsRunnable> runnable;
};
PublishedDispatcher* publishedDispatcher = nullptr;
#endif

}  // namespace

void _PublishDispatcherRunnable(h rbl_) {
    // The class attributes are the one publication every reader asks, so replacing
    // them (a later dispatcher, a stand-in) reaches filters, sends and rebuilds alike.
    nb::setattr(_AbsRunnableClass(), "_AbsRunnable__FwDispRbl", rbl_);
    nb::setattr(_BackLogItemClass(), "_FwDispInst", rbl_);
#ifndef Py_GIL_DISABLED
    if (publishedDispatcher == nullptr)
        publishedDispatcher = new PublishedDispatcher;
    publishedDispatcher->runnable = _AbsRunnableOf(rbl_);
    Py_XDECREF(std::exchange(publishedDispatcher->face, nb::borrow(rbl_).release().ptr()));
#endif
}

_AbsRunnable* _PublishedDispatcherOf(h face_) noexcept {
#ifndef Py_GIL_DISABLED
    if (publishedDispatcher != nullptr && face_.ptr() == publishedDispatcher->face)
        return publishedDispatcher->runnable.get();
#else
    (void)face_;
#endif
    return nullptr;
}

}  // namespace velmor
