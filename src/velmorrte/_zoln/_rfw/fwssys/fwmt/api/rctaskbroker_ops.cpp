#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/rctaskbroker.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xcbslot.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <memory>
#include <optional>

namespace nb = nanobind;

namespace velmor {

namespace {

// The callback of phase_; None when the phase has none (a released callback set
// answers None too).
nb::object RctopsCallback(const _RCTAgentFields& f_, _ERCTPhase phase_) {
    switch (phase_) {
    case _ERCTPhase::eSetup: return f_.cbc.is_none() ? nb::none() : nb::object(f_.cbc.attr("setupCallback"));
    case _ERCTPhase::eTeardown: return f_.cbc.is_none() ? nb::none() : nb::object(f_.cbc.attr("teardownCallback"));
    case _ERCTPhase::eRun: return f_.cbRun;
    case _ERCTPhase::eProcExtMsg: break;
    }
    return f_.cbPXM;
}

// The C++ object of an exact instance of our class cls_ (a subclass may override the
// Python face, so it is asked there); null else.
template <class T>
std::shared_ptr<T> RctopsOwn(nb::handle obj_, _ERCTDep cls_) {
    return obj_.type().is(_RCTAgentDep(cls_)) ? _FwObjectOf<T>(obj_) : nullptr;
}

bool RctopsIsGeneric(nb::handle cbc_) {
    if (const std::shared_ptr<_XCbSlot> slot = RctopsOwn<_XCbSlot>(cbc_, _ERCTDep::eXCbSlot))
        return slot->isGeneric();
    return _PyTruth(cbc_.attr("isGeneric"));
}

// The callback's result, or nothing when the callback was released meanwhile: a
// released callback answers None without running, which is no answer of the
// application's.
std::optional<nb::object> RctopsCall(nb::handle callback_, nb::handle args_, nb::handle kwargs_) {
    if (const std::shared_ptr<_XCallback> own = RctopsOwn<_XCallback>(callback_, _ERCTDep::eXCallback)) {
        nb::object result = own->Call(args_, kwargs_);
        if (result.is_none() && !own->isValid())
            return std::nullopt;
        return result;
    }
    nb::object result = _PyChecked(PyObject_Call(callback_.ptr(), args_.ptr(), kwargs_.is_valid() ? kwargs_.ptr() : nullptr));
    if (result.is_none() && !_PyTruth(nb::getattr(callback_, "isValid", nb::bool_(true))))
        return std::nullopt;
    return result;
}

bool RctopsMsgDisabled() { return _FwSSCommon::_WarnOnDisabledSubsysMsg(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_Msg); }

}  // namespace

bool _RCTAgentIsDetached(nb::handle agent_, const _RCTAgentFields& f_) {
    // Asked before every phase: the name is made once.
    static _PyProcessRef name;
    const nb::handle detached = name.GetOrBind([] { return _PyChecked(PyUnicode_InternFromString("isDetachedFromFW")); });
    return f_.isInvalid() || _PyTruth(nb::getattr(agent_, detached));
}

nb::object _RCTAgentRoute(nb::handle agent_, _ERCTPhase phase_, nb::handle args_, nb::handle kwargs_) {
    const _RCTAgentFields f = _RCTAgentRead(agent_);
    const nb::handle stop = _RCTAgentDep(_ERCTDep::eStopCmd);
    if (_RCTAgentIsDetached(agent_, f))
        return nb::borrow(stop);
    const nb::object callback = RctopsCallback(f, phase_);
    // A run phase without run callback is left when messaging is disabled, since the
    // blocking external queue that would replace it is not set up then.
    if (callback.is_none())
        return nb::borrow(stop);
    nb::object args = nb::borrow(args_);
    if (!f.cbc.is_none() && RctopsIsGeneric(f.cbc))
        args = _PyChecked(PySequence_Concat(nb::make_tuple(f.rcInst).ptr(), args_.ptr()));
    std::optional<nb::object> result = RctopsCall(callback, args, kwargs_);
    return result ? std::move(*result) : nb::borrow(stop);
}

bool _RCTAgentTaskStateIs(nb::handle agent_, _ERCTAbortingQuery query_) {
    const auto is = [&](const char* name_) { return _PyTruth(agent_.attr(name_)); };
    switch (query_) {
    case _ERCTAbortingQuery::eFailed: return is("isAborting") || is("isFailed");
    case _ERCTAbortingQuery::eTerminated: return is("isTerminated") || is("isAborting");
    case _ERCTAbortingQuery::eTerminating: break;
    }
    return is("isTerminating") && !is("isAborting");
}

bool _RCTAgentIsMsgTask(const _RCTAgentFields& f_) { return _PyIsInstance(f_.rcInst, _RCTAgentDep(_ERCTDep::eIRCCommTask)); }

nb::object _RCTAgentSendMsg(nb::handle agent_, nb::handle rxTask_, nb::handle lbl_, nb::handle clr_, nb::handle payload_) {
    if (RctopsMsgDisabled())
        return nb::int_(0);
    nb::object rx = nb::borrow(rxTask_);
    if (_PyIsInstance(rx, _RCTAgentDep(_ERCTDep::eIRCCommTask)))
        rx = rx.attr("taskUID");
    if (_RCTAgentRead(agent_).isInvalid())
        return nb::int_(0);
    return _RCTAgentDep(_ERCTDep::eMsgDirector)
        .attr("_SendXMsg")(rx, nb::arg("lblID_") = lbl_, nb::arg("clrID_") = clr_, nb::arg("payload_") = payload_);
}

nb::object _RCTAgentBroadcastMsg(nb::handle agent_, nb::handle lbl_, nb::handle clr_, nb::handle payload_) {
    if (RctopsMsgDisabled())
        return nb::int_(0);
    if (_RCTAgentRead(agent_).isInvalid())
        return nb::int_(0);
    return _RCTAgentDep(_ERCTDep::eMsgDirector).attr("_BroadcastXMsg")(lbl_, nb::arg("clrID_") = clr_, nb::arg("payload_") = payload_);
}

nb::object _RCTAgentTriggerExtQProc(nb::handle agent_) {
    if (RctopsMsgDisabled())
        return nb::int_(-1);
    if (_RCTAgentRead(agent_).isInvalid())
        return nb::int_(0);
    return agent_.attr("TriggerExternalQueueProcessing")();
}

}  // namespace velmor
