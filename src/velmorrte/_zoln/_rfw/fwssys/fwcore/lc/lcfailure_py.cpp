// The Python classes of the set-up failure, the API's failure object and the failure record.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/lcsetup_failure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Exposes the failure record to Python by turning loosely typed arguments into the C++ variants
// and C++ results into Python objects. The attribute tables pair each Python name with a small
// lambda or a C++ function, and _BindLcFailure makes the classes from them. The two class
// references are process-wide and are filled by that binding; RecordArgOf needs the first to
// recognise instances, and FailureObject calls the second to build its result. Binding ends by
// installing a recorder, through which set-up failures met by the configuration arrive here too.
_PyProcessRef setupFailureClass;
_PyProcessRef failureIFImplClass;

// None, text and everything else stay distinct, because validation treats them differently; any
// other object is reduced to its text form here, so no Python reference goes further.
_LcFailureMsg MessageOf(h msg_) {
    if (msg_.is_none())
        return std::monostate{};
    if (std::optional<std::string> text = _PyTextOf(msg_))
        return std::move(*text);
    return _LcForeignText{_PyStrText(msg_)};
}

_LcSetupFailureMsg SetupMessageOf(h msg_) {
    _EFwPhraseID id{};
    // Text is ruled out before the cast, and the cast is made without implicit conversion, so only
    // a real phrase id is taken as one.
    if (!msg_.is_none() && !PyUnicode_Check(msg_.ptr()) && nb::try_cast(msg_, id, false))
        return id;
    // Widens the three-way variant into the four-way one; each alternative keeps its type.
    return std::visit([](auto&& v) -> _LcSetupFailureMsg { return v; }, MessageOf(msg_));
}

std::shared_ptr<_LcSetupFailure> SetupFailureOf(h self_) {
    std::shared_ptr<_LcSetupFailure> sf = _CppOf<_LcSetupFailure>(self_);
    // An instance can exist without its C++ part, for example when a subclass does not call the
    // base __init__. That becomes a type error instead of a null access.
    if (!sf)
        throw nb::type_error("_LcSetupFailure: the object was never initialised");
    return sf;
}

std::shared_ptr<_LcFailure> RecordOf(h self_) {
    std::shared_ptr<_LcFailure> rec = _CppOf<_LcFailure>(self_);
    // Same rule as for the set-up failure: no C++ part, no access.
    if (!rec)
        throw nb::type_error("_LcFailure: the object was never initialised");
    return rec;
}

// What a record is built from: a set-up failure, an integer count, or anything else.
_LcFailure::_Arg RecordArgOf(h lcFailure_) {
    if (const std::shared_ptr<_LcSetupFailure> sf = _CppOf<_LcSetupFailure>(lcFailure_))
        return sf;
    const h cls = setupFailureClass.Get();
    // An instance without its C++ part is passed on as a null pointer, so _Construct refuses it as
    // an invalid set-up failure and not as a bad count. The validity test covers a class reference
    // that is not bound yet.
    if (cls.is_valid() && _PyCheckedStatus(PyObject_IsInstance(lcFailure_.ptr(), cls.ptr())) == 1)
        return std::shared_ptr<_LcSetupFailure>();  // never initialised: not a valid one
    // Python's bool is an int, so True arrives as the count 1, and False as 0, which _Construct
    // refuses.
    if (PyLong_Check(lcFailure_.ptr())) {
        int overflow = 0;
        const long long count = PyLong_AsLongLongAndOverflow(lcFailure_.ptr(), &overflow);
        if (overflow == 0)
            return count;
        // 2**70 does not fit and is capped at the largest long long, still a usable count. -2**70
        // falls through to the text form, so it is refused with its real digits in the report.
        if (overflow > 0)
            return std::numeric_limits<long long>::max();
    }
    return _LcForeignText{_PyStrText(lcFailure_)};
}

// Keeps absent and empty apart: no text becomes None, an empty text stays an empty str. Passing
// the size keeps text after an embedded null character.
nb::object PyOptText(const std::optional<std::string>& text_) {
    return text_ ? nb::object(nb::str(text_->c_str(), text_->size())) : nb::none();
}

// Needs the class reference to be filled, since its value is called directly. The argument order
// has to match InitIFImpl: text form, message, code.
nb::object FailureObject() {
    const std::optional<_LcFailureFacts> facts = _LcFailure::_GetLcFailure();
    if (!facts)
        return nb::none();
    return failureIFImplClass.Get()(nb::str(facts->lcf.c_str(), facts->lcf.size()), facts->msg, facts->ec);
}

void InitIFImpl(h self_, h lcf_, h msg_, h ec_) {
    (void)_PySuper(failureIFImplClass.Get(), self_).attr("__init__")();
    // Python mangles the private slot names when the class is made, but a name set from C++ is
    // used as written, so the mangled form is spelled out: slot "__f" is reached as
    // "_LcFailureIFImpl__f". Renaming the class means changing these strings and those in
    // IFImplAttrs.
    nb::setattr(self_, "_LcFailureIFImpl__f", lcf_);
    nb::setattr(self_, "_LcFailureIFImpl__c", ec_);
    nb::setattr(self_, "_LcFailureIFImpl__m", msg_);
}

_PyAttrs SetupFailureAttrs() {
    // The code has no default and must be given, though None is accepted; the message may be left
    // out and is then None.
    const auto code = [] { return nb::arg("errCode_").none(); };
    const auto msg = [] { return nb::arg("errMsg_").none() = nb::none(); };
    return {
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h errCode, h errMsg) {
                             // Both arguments are converted before the object is attached, so a
                             // conversion that raises leaves the instance without a C++ part.
                             _AttachCpp(self, std::make_shared<_LcSetupFailure>(_LogCodeOf(errCode), MessageOf(errMsg)));
                         },
                         code(), msg(), _PyLockSelf)},
        {"_Update", _PyMethod(
                        "_Update",
                        [](h self, h errCode, h errMsg) { SetupFailureOf(self)->_Update(_LogCodeOf(errCode), MessageOf(errMsg)); },
                        code(), msg())},
        {"_ClearLcFailure", _PyMethod("_ClearLcFailure", [](h self) { SetupFailureOf(self)->_ClearLcFailure(); })},
        {"isValid", _PyProperty([](h self) { return SetupFailureOf(self)->isValid(); })},
        {"errorCode", _PyProperty([](h self) { return SetupFailureOf(self)->errorCode(); })},
        {"errorMessage", _PyProperty([](h self) { return PyOptText(SetupFailureOf(self)->errorMessage()); })},
        {"ToString", _PyMethod("ToString", [](h self) { return PyOptText(SetupFailureOf(self)->ToString()); })},
        // A cleared one has no text form of its own: it shows as the empty text.
        {"__str__", _PyMethod("__str__", [](h self) { return SetupFailureOf(self)->ToString().value_or(std::string()); })}};
}

_PyAttrs IFImplAttrs() {
    // The lambda keeps only the pointer, so the name has to outlive the class; the string literals
    // used below do.
    const auto field = [](const char* name_) {
        return _PyProperty([name_](h self) { return nb::getattr(self, name_); });
    };
    return {{"__init__", _PyMethod("__init__", &InitIFImpl, nb::arg("lcf_").none(), nb::arg("msg_").none(),
                                   nb::arg("ec_").none())},
            {"__str__", _PyMethod("__str__", [](h self) { return nb::str(nb::getattr(self, "_LcFailureIFImpl__f")); })},
            {"errorMessage", field("_LcFailureIFImpl__m")},
            {"errorCode", field("_LcFailureIFImpl__c")}};
}

_PyAttrs RecordAttrs() {
    // Flags default to False and accept None, and their value is taken by Python truth instead of
    // requiring a bool.
    const auto flag = [](const char* name_) { return nb::arg(name_).none() = false; };
    return {
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h lcFailure, h bIgnoreHist) {
                             // A refused record is attached like a good one, so the refusal shows
                             // in isValid and in the report, not as a missing C++ part.
                             _AttachCpp(self, _LcFailure::_Create(RecordArgOf(lcFailure), _PyTruth(bIgnoreHist)));
                         },
                         nb::arg("lcFailure_").none(), flag("bIgnoreHist_"), _PyLockSelf)},
        {"isValid", _PyProperty([](h self) { return RecordOf(self)->isValid(); })},
        {"__str__", _PyMethod("__str__", [](h self) { return RecordOf(self)->ToString(); })},
        _PyStaticAttr("IsLcErrorFree", &_LcFailure::IsLcErrorFree),
        _PyStaticAttr("IsLcNotErrorFree", &_LcFailure::IsLcNotErrorFree),
        _PyStaticAttr("IsConfigPhasePassed", &_LcFailure::IsConfigPhasePassed),
        _PyStaticAttr("IsSetupPhasePassed", &_LcFailure::IsSetupPhasePassed),
        _PyStaticAttr("_GetLcFailure", &FailureObject),
        _PyStaticAttr("_GetCurrentLcFRC", &_LcFailure::_GetCurrentLcFRC),
        _PyStaticAttr("_GetCurrentLcPhase", &_LcFailure::_GetCurrentLcPhase),
        _PyStaticAttr(
            "_SetCurrentLcPhase",
            [](h curLcPhase, h lcFRC, h numFRC) {
                std::optional<std::string> phase;
                // None stays "no phase" and does not turn into the text "None" at this point;
                // other objects are stored by their text form.
                if (!curLcPhase.is_none())
                    phase = _PyStrText(curLcPhase);
                long long count = 0;  // anything but an integer counts no failure record
                if (PyLong_Check(numFRC.ptr())) {
                    int overflow = 0;
                    count = PyLong_AsLongLongAndOverflow(numFRC.ptr(), &overflow);
                    // Too large is capped at the maximum, too small becomes 0. With a failure
                    // view, 0 means that a published runtime record is dropped, or that no new one
                    // is created.
                    if (overflow != 0)
                        count = overflow > 0 ? std::numeric_limits<long long>::max() : 0;
                }
                _LcFailure::_SetCurrentLcPhase(std::move(phase), lcFRC, count);
            },
            nb::arg("curLcPhase_").none(), nb::arg("lcFRC_").none(), nb::arg("numFRC_").none() = 0),
        _PyStaticAttr("_GetLcXPhaseHistory", [] { return _LcXPhaseHistoryFace(_LcFailure::_GetLcXPhaseHistory()); }),
        _PyStaticAttr(
            "_SetLcXPhaseHistory", [](h hist) { _LcFailure::_SetLcXPhaseHistory(_LcXPhaseHistoryOf(hist)); },
            nb::arg("eExecStateHistory_").none()),
        _PyStaticAttr("_ClearInstance", &_LcFailure::_ClearInstance),
        _PyStaticAttr(
            "_DepInjection",
            [](h dinjCmd, h bSM) {
                _EDepInjCmd cmd{};
                // Anything that is not a command of the enum is ignored without an error, and the
                // flag is then not evaluated.
                if (nb::try_cast(dinjCmd, cmd, false))
                    _LcFailure::_DepInjection(cmd, _PyTruth(bSM));
            },
            nb::arg("dinjCmd_").none(), nb::arg("bSM_").none()),
        _PyStaticAttr(
            "CheckSetLcSetupFailure",
            [](h errCode, h errMsg, h bForce) {
                // Uses SetupMessageOf so that a phrase id is looked up as its text; the
                // _LcSetupFailure constructor goes through MessageOf and would keep only the id's
                // text form.
                _LcFailure::CheckSetLcSetupFailure(_LogCodeOf(errCode), SetupMessageOf(errMsg), _PyTruth(bForce));
            },
            nb::arg("errCode_").none(), nb::arg("errMsg_").none() = nb::none(), flag("bForce_")),
        _PyStaticAttr(
            "_PrintLcResult", [](h bForcePrint) { _LcFailure::_PrintLcResult(_PyTruth(bForcePrint)); },
            flag("bForcePrint_")),
        _PyStaticAttr("AsStr", &_LcFailure::AsStr)};
}

void RecordSetupFailure(_EFwErrorCode errCode_) {
    // Hands over the code alone, so the default message text is used and an earlier set-up failure
    // is not overwritten.
    _LcFailure::CheckSetLcSetupFailure(errCode_);
}

}  // namespace

void _LcFailureInjectSilentMode(nb::handle dinjCmd_, nb::handle subsysCfgIPC_) {
    _EDepInjCmd cmd{};
    // _DepInjection tests the command again, but the test is needed here as well: the attribute
    // below may be read only for an inject command and a configuration that is not None.
    if (!nb::try_cast(dinjCmd_, cmd, false) || !IsInject(cmd) || subsysCfgIPC_.is_none())
        return;
    _LcFailure::_DepInjection(cmd, _PyTruth(subsysCfgIPC_.attr("isSilentFwLogLevel")));
}

// Entry point for C++ callers. It obtains the class first, because FailureObject calls the
// reference without checking that it is filled.
nb::object _LcFailureObject() {
    (void)failureIFImplClass.GetOrImport(kLcXPhaseModule);
    return FailureObject();
}

// The module must already hold ILcFailure, the base of the failure object's class. The recorder is
// installed last, after the classes exist.
void _BindLcFailure(nb::module_& m_) {
    (void)setupFailureClass.BindOnce(
        _MakePyClass(m_, {.name = "_LcSetupFailure", .bases = nb::tuple(), .attrs = SetupFailureAttrs()}));
    (void)failureIFImplClass.BindOnce(_MakePyClass(m_, {.name = "_LcFailureIFImpl",
                                                        .bases = nb::make_tuple(m_.attr("ILcFailure")),
                                                        .attrs = IFImplAttrs(),
                                                        .slots = nb::make_tuple("__c", "__f", "__m")}));
    (void)_MakePyClass(m_, {.name = "_LcFailure", .bases = nb::tuple(), .attrs = RecordAttrs()});
    // From now on a set-up failure that the configuration meets is recorded here.
    _SetLcSetupFailureRecorder(&RecordSetupFailure);
}

}  // namespace velmor
