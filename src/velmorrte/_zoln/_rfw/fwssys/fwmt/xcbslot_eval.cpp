// The evaluation of a callback set: what the application handed over becomes
// wrappers, or a report of why it cannot.
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xcbslot.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <initializer_list>

namespace nb = nanobind;

namespace velmor {

namespace {

using XcbId = _EFwPhraseID;

// The phases in the order of the wrappers: run first, then set-up.
struct XcbPhaseRow {
    // The member pointer lets a loop read the argument of any phase as args_.*row.arg, so _HelperB
    // and _HelperC need no branch per phase.
    _EXCallbackID id;
    nb::object _XCbSlotArgs::*arg;
    XcbId paramName;   // the parameter's name in messages
    XcbId methodName;  // the method looked up on a phased-execution instance
};
// Wrappers are made, searched for repeats and checked for their signatures in this order, so it
// settles which misuse gets reported. A function given as both cbRun and cbSetup is reported as
// the set-up's repeat, because run was seen first.
const XcbPhaseRow kXcbPhases[] = {
    {_EXCallbackID::eRun, &_XCbSlotArgs::cbRun, XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_001, XcbId::eLogMsg_XRCTAgent_CB_NAME_RUN},
    {_EXCallbackID::eSetup, &_XCbSlotArgs::cbSetup, XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_002,
     XcbId::eLogMsg_XRCTAgent_CB_NAME_SETUP},
    {_EXCallbackID::eTeardown, &_XCbSlotArgs::cbTeardown, XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_003,
     XcbId::eLogMsg_XRCTAgent_CB_NAME_TEARDOWN},
    {_EXCallbackID::eProcExtMsg, &_XCbSlotArgs::cbProcExtMsg, XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_004,
     XcbId::eEUTaskApiID_ProcessExternalMessage},
    {_EXCallbackID::eProcIntMsg, &_XCbSlotArgs::cbProcIntMsg, XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_005,
     XcbId::eEUTaskApiID_ProcessInternalMessage},
};
constexpr XcbId kXcbInstParamName = XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_006;

std::string XcbText(XcbId id_) {
    return _FwTDbCore::GetText(id_);
}

// Texts joined by one blank; empty ones (an absent callback's name) are left out.
std::string XcbJoin(std::initializer_list<std::string> parts_) {
    // A blank goes only between texts already kept: {"a", "", "b"} gives "a b", and nothing but
    // empty texts gives an empty string.
    std::string joined;
    for (const std::string& part : parts_) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += part;
    }
    return joined;
}

template <class... Args>
void XcbReport(_EFwErrorCode code_, XcbId text_, const Args&... args_) {
    logapi::_XLogErrorEC(code_, _FormatText(XcbText(text_), args_...));
}

// The class name the messages carry: a non-blank string as given, else a fixed text.
std::string XcbClassName(nb::handle rctCName_) {
    // The type is tested first because strip is looked up on strings only. Stripping serves the
    // test alone: a string of two blanks falls back to the fixed text, while " A " keeps its
    // blanks. A string for which _PyUtf8Of gives nothing falls back as well.
    if (PyUnicode_Check(rctCName_.ptr()) && nb::len(rctCName_.attr("strip")()) != 0)
        if (const std::optional<std::string_view> name = _PyUtf8Of(rctCName_))
            return std::string(*name);
    return XcbText(XcbId::eLogMsg_XCbSlot_TID_018);
}

// Runs Python's str on the object, so an exception from its __str__ passes to the caller. A text
// that _PyUtf8Of cannot give becomes empty.
std::string XcbTextOf(nb::handle obj_) {
    const std::optional<std::string_view> text = _PyUtf8Of(nb::str(obj_));
    return text ? std::string(*text) : std::string();
}

// The instance a phased-execution class gives; none after a report. An interrupt is
// no failure of the class and passes on.
std::optional<nb::object> XcbInstantiate(const std::string& rctCName_, nb::handle cls_) {
    // The class is called without arguments. One whose __init__ requires some raises a TypeError,
    // which ends here as the UE_00225 report with the class's name and the exception's text.
    try {
        return cls_();
    } catch (nb::python_error& xcp) {
        if (xcp.matches(PyExc_KeyboardInterrupt) || xcp.matches(PyExc_SystemExit))
            throw;
        XcbReport(_EFwErrorCode::UE_00225, XcbId::eLogMsg_XCbSlot_TID_004, rctCName_, XcbTextOf(cls_.attr("__name__")),
                  XcbTextOf(xcp.value()));
        return std::nullopt;
    }
}

// Each wrapper owns its invocable, so a rejected set has to clean up what was already made. The
// vector keeps its entries, now invalid; whatever a report needs from them must be read before
// this call.
void XcbReleaseAll(const std::vector<std::shared_ptr<_XCallback>>& cbs_) {
    for (const std::shared_ptr<_XCallback>& cb : cbs_)
        cb->CleanUp();
}

// The name a repeated callable is reported under: a callable object's with its class.
std::string XcbRepeatName(const _XCallback& cb_) {
    std::string name = cb_.callbackName().value_or(std::string());
    if (cb_.ifSpecType() != _EFwInvocableSpec::eCallableInstance)
        return name;
    const nb::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(cb_.ifsoruce().ptr()));
    return _FormatText(XcbText(XcbId::eMisc_Shared_FmtStr_029), XcbTextOf(cls.attr("__name__")), name);
}

// The first wrapper whose callable an earlier one holds already (identity or equality).
const _XCallback* XcbFirstRepeat(const std::vector<std::shared_ptr<_XCallback>>& cbs_) {
    // A list also holds callables that have no hash. PySequence_Contains accepts identity or ==:
    // reading obj.m twice gives two bound-method objects that compare equal, so the second counts
    // as a repeat. The comparison can run an application's own __eq__.
    nb::list seen;
    for (const std::shared_ptr<_XCallback>& cb : cbs_) {
        const nb::object fn = cb->_callbackFunction();
        if (_PyCheckedStatus(PySequence_Contains(seen.ptr(), fn.ptr())) == 1)
            return cb.get();
        seen.append(fn);
    }
    return nullptr;
}

// What the kind rules look at.
struct XcbKindFacts {
    bool bMCase;
    bool bBlockingExtQ;
    bool bIQueueEnabled;
    // Null where the set has no callback for the phase. XcbNameOf turns a null into an empty name,
    // which XcbJoin then leaves out of the message.
    std::shared_ptr<_XCallback> run;
    std::shared_ptr<_XCallback> ext;
    std::shared_ptr<_XCallback> intl;
};

std::string XcbNameOf(const std::shared_ptr<_XCallback>& cb_) {
    return cb_ ? cb_->callbackName().value_or(std::string()) : std::string();
}

// Takes the facts without using them so that it fits the argument pointer of a rule.
std::string XcbExtOrPhasedParams(const XcbKindFacts&) {
    return XcbJoin({XcbText(XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_004), XcbText(kXcbInstParamName)});
}

// The rules that tie a set to its kind of task, tried in order; the first broken one
// is reported with the class name and its own argument.
struct XcbKindRule {
    // Asked only where applies holds, so broken may take the kind of task for granted.
    bool (*applies)(const XcbKindFacts&);
    bool (*broken)(const XcbKindFacts&);
    _EFwErrorCode code;
    XcbId text;
    std::string (*argument)(const XcbKindFacts&);
};
// The order matters. A blocking task with neither message handler stops at the second rule with
// UE_00233 and does not reach the third. The fourth can count on an external handler, since the
// third has stopped the sets without one. A non-blocking message task that gives only an internal
// handler, with its queue enabled, passes the first five and fails the last with UE_00231 for want
// of a run callback.
const XcbKindRule kXcbKindRules[] = {
    {[](const XcbKindFacts& f) { return f.bMCase; }, [](const XcbKindFacts& f) { return f.intl && !f.bIQueueEnabled; },
     _EFwErrorCode::UE_00221, XcbId::eLogMsg_XCbSlot_TID_008, [](const XcbKindFacts& f) { return XcbNameOf(f.intl); }},
    {[](const XcbKindFacts& f) { return f.bMCase; }, [](const XcbKindFacts& f) { return !f.ext && !f.intl; },
     _EFwErrorCode::UE_00233, XcbId::eLogMsg_XCbSlot_TID_019,
     [](const XcbKindFacts& f) {
         // The internal handler's parameter is suggested only while the internal queue is on;
         // without that queue the first rule would reject the very callback suggested.
         return XcbJoin({f.bIQueueEnabled ? XcbText(XcbId::eLogMsg_XRCTAgent_CB_PARAM_NAME_005) : std::string(),
                         XcbExtOrPhasedParams(f)});
     }},
    {[](const XcbKindFacts& f) { return f.bMCase && f.bBlockingExtQ; }, [](const XcbKindFacts& f) { return !f.ext; },
     _EFwErrorCode::UE_00222, XcbId::eLogMsg_XCbSlot_TID_009, &XcbExtOrPhasedParams},
    {[](const XcbKindFacts& f) { return f.bMCase && f.bBlockingExtQ; }, [](const XcbKindFacts& f) { return f.run != nullptr; },
     _EFwErrorCode::UE_00223, XcbId::eLogMsg_XCbSlot_TID_010,
     [](const XcbKindFacts& f) { return XcbJoin({XcbNameOf(f.run), XcbNameOf(f.ext)}); }},
    {[](const XcbKindFacts& f) { return !f.bMCase; }, [](const XcbKindFacts& f) { return f.ext || f.intl; },
     _EFwErrorCode::UE_00234, XcbId::eLogMsg_XCbSlot_TID_003,
     [](const XcbKindFacts& f) { return XcbJoin({XcbNameOf(f.ext), XcbNameOf(f.intl)}); }},
    {[](const XcbKindFacts& f) { return !(f.bMCase && f.bBlockingExtQ); }, [](const XcbKindFacts& f) { return !f.run; },
     _EFwErrorCode::UE_00231, XcbId::eLogMsg_XCbSlot_TID_017, &XcbExtOrPhasedParams},
};

}  // namespace

// Tells whether a found method is merely an interface class's default. The part of __qualname__
// before the first dot names the class that defined the function: an override in a class Sub reads
// "Sub.method" and is kept, while an inherited default still carries the interface's name. A
// callable without a textual __qualname__ counts as the application's own.
bool _XCbSlot::_HelperA(nb::handle callback_) {
    if (!callback_.is_valid() || callback_.is_none())
        return false;
    const nb::object qualname = nb::getattr(callback_, "__qualname__", nb::none());
    // The view points into the text held by qualname, so that object has to live until the
    // comparisons are done.
    const std::optional<std::string_view> text = _PyUtf8Of(qualname);
    if (!text)
        return false;
    const std::string_view owner = text->substr(0, text->find('.'));
    for (const std::string& base : _BaseClassNames())
        if (owner == base)
            return true;
    return false;
}

// True means that a misuse was found and reported, and the caller must stop. Callbacks and a
// phased-execution instance exclude each other, and one of the two must be given.
bool _XCbSlot::_HelperB(const std::string& rctCName_, const _XCbSlotArgs& args_) {
    std::string givenNames;
    // The collected names serve the message and also tell whether any callback was given, so no
    // parameter name in the text database may be empty.
    for (const XcbPhaseRow& row : kXcbPhases)
        if (!(args_.*row.arg).is_none())
            givenNames = XcbJoin({givenNames, XcbText(row.paramName)});
    const bool bInst = !args_.cbPhXFInst.is_none();
    if (givenNames.empty() && !bInst) {
        XcbReport(_EFwErrorCode::UE_00229, XcbId::eLogMsg_XCbSlot_TID_001, rctCName_);
        return true;
    }
    if (bInst && !givenNames.empty()) {
        XcbReport(_EFwErrorCode::UE_00219, XcbId::eLogMsg_XCbSlot_TID_005, rctCName_, XcbText(kXcbInstParamName), givenNames);
        return true;
    }
    return false;
}

// Works in stages: the choice of arguments, the wrapping, repeats, signatures and last the rules
// of the task's kind. State is stored only after the first four, so each earlier return leaves the
// set invalid, and each return after a wrapper was made cleans the wrappers up first.
void _XCbSlot::_HelperC(const _XCbSlotArgs& args_) {
    const std::string cname = XcbClassName(args_.rctClassName);
    const bool bMCase = args_.bMsgCase || args_.bBlockingExtQ;  // a blocking external queue makes a message task
    if (_HelperB(cname, args_))
        return;

    std::vector<std::shared_ptr<_XCallback>> made;
    nb::object inst = nb::none();
    if (!args_.cbPhXFInst.is_none()) {
        inst = args_.cbPhXFInst;
        // Either a class or a ready instance is accepted. For a class, the instance made here
        // takes its place, and it is the one the set keeps.
        if (PyType_Check(inst.ptr())) {
            std::optional<nb::object> created = XcbInstantiate(cname, inst);
            if (!created)
                return;
            inst = std::move(*created);
        }
        // Every phase is looked for; the kind rules judge what was found.
        for (const XcbPhaseRow& row : kXcbPhases) {
            std::shared_ptr<_FwInvocable> cbif = _FwInvocable::CreateInstance(inst, XcbText(row.methodName));
            // An interface default is dropped as if the method were absent. Otherwise a class that
            // overrides only its run method would seem to handle messages too, and the kind rules
            // would judge it wrongly.
            if (cbif && _HelperA(cbif->_callbackFunction())) {
                cbif->CleanUp();
                cbif = nullptr;
            }
            if (cbif)
                made.push_back(std::make_shared<_XCallback>(row.id, std::move(cbif), args_.bGenericParam));
        }
    } else {
        for (const XcbPhaseRow& row : kXcbPhases) {
            const nb::object& given = args_.*row.arg;
            if (given.is_none())
                continue;
            std::shared_ptr<_FwInvocable> cbif = _FwInvocable::CreateInstance(given);
            // A null means something else here than in the branch above: there the instance simply
            // lacks a phase, here the application gave a value that cannot serve as a callback.
            if (!cbif) {
                // A refused callback rejects the set whatever was wrapped before it:
                // keeping the earlier ones would drop it and those after it unreported.
                XcbReleaseAll(made);
                XcbReport(_EFwErrorCode::UE_00220, XcbId::eLogMsg_XCbSlot_TID_006, cname, XcbText(row.paramName));
                return;
            }
            made.push_back(std::make_shared<_XCallback>(row.id, std::move(cbif), args_.bGenericParam));
        }
    }

    // Only an instance can lead here, since _HelperB insists on at least one argument and the
    // callback branch returns on the first refusal.
    if (made.empty()) {
        const std::string names = XcbJoin({XcbText(XcbId::eLogMsg_XRCTAgent_CB_NAME_RUN), XcbText(XcbId::eLogMsg_XRCTAgent_CB_NAME_SETUP),
                                           XcbText(XcbId::eLogMsg_XRCTAgent_CB_NAME_TEARDOWN),
                                           XcbText(XcbId::eEUTaskApiID_ProcessExternalMessage),
                                           args_.bIQueueEnabled ? XcbText(XcbId::eEUTaskApiID_ProcessInternalMessage) : std::string()});
        XcbReport(_EFwErrorCode::UE_00230, XcbId::eLogMsg_XCbSlot_TID_016, cname, XcbText(kXcbInstParamName), names);
        return;
    }

    // The pointer leads into made, and a cleaned-up wrapper no longer knows its name, so the name
    // is taken before the release.
    if (const _XCallback* repeat = XcbFirstRepeat(made)) {
        const std::string name = XcbRepeatName(*repeat);
        XcbReleaseAll(made);
        XcbReport(_EFwErrorCode::UE_00226, XcbId::eLogMsg_XCbSlot_TID_011, cname, name);
        return;
    }
    for (const std::shared_ptr<_XCallback>& cb : made) {
        if (!cb->CheckCallbackSignature(cname)) {  // the wrapper has reported the misfit
            XcbReleaseAll(made);
            return;
        }
    }

    // Stored before the kind rules run because _GetCallback reads the stored state. The set is
    // still under construction at this point, so a broken rule can withdraw the state again by
    // clean-up.
    s_.store(std::make_shared<const _State>(_State{made, inst}), std::memory_order_release);
    const XcbKindFacts facts{bMCase,
                             args_.bBlockingExtQ,
                             args_.bIQueueEnabled,
                             _GetCallback(_EXCallbackID::eRun),
                             _GetCallback(_EXCallbackID::eProcExtMsg),
                             _GetCallback(_EXCallbackID::eProcIntMsg)};
    for (const XcbKindRule& rule : kXcbKindRules) {
        if (!rule.applies(facts) || !rule.broken(facts))
            continue;
        // The report comes before CleanUp because the rule's argument reads names from wrappers
        // that clean-up makes invalid.
        XcbReport(rule.code, rule.text, cname, rule.argument(facts));
        CleanUp();
        return;
    }
}

}  // namespace velmor
