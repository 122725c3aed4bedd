// The Python face of vlogapi and the plain-logging system exit, which is a host
// exception raised from C++.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi_py.hpp"

#include <nanobind/stl/map.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_bindings.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/exceptions.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using namespace nb::literals;

constexpr const char* kBaseKinds = modpath::basekinds;
constexpr const char* kLogConsts = modpath::logconsts;

// In every row the first and third fields are the same, so a name keeps its spelling here. The
// enums among them must be in place before _BindVLogApiFunctions runs, because some of its default
// arguments are members of _EColorCode and _ELRType.
constexpr _ModuleImport kVlogapiBoundNames[] = {
    {"_CommonDefines", kBaseKinds, "_CommonDefines"},
    {"_SystemInfo", kBaseKinds, "_SystemInfo"},
    {"_EDepInjCmd", kBaseKinds, "_EDepInjCmd"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_ELogType", kLogConsts, "_ELogType"},
    {"_LogConfig", kLogConsts, "_LogConfig"},
    {"_LogUniqueID", kLogConsts, "_LogUniqueID"},
    {"_LogUtil", kLogConsts, "_LogUtil"},
    {"_LogErrorCode", kLogConsts, "_LogErrorCode"},
    {"_EColorCode", kLogPacketModule, "_EColorCode"},
    {"_ELRType", kLogPacketModule, "_ELRType"},
    {"_EVmoXcpType", kVmoExceptionModule, "_EVmoXcpType"},
    {"_VmoException", kVmoExceptionModule, "_VmoException"},
};

// Each reference is filled once, by BindOnce during the module's set-up. C++ code that needs a
// class goes through GetOrImport, so it may ask before any Python code has imported the module.
_PyProcessRef fatalErrorClass;
_PyProcessRef stateClass;
_PyProcessRef systemExitClass;

nb::object VlogapiStr(const std::string& text_) {
    return _PyObjectOf(_LogValue(text_));
}

// Absent text and empty text stay apart: no value becomes None, while an empty string becomes an
// empty str.
nb::object StrOrNone(const std::optional<std::string>& text_) {
    return text_ ? VlogapiStr(*text_) : nb::none();
}

// The text form of a value, with lone surrogates kept for the way back.
std::string TextOf(h obj_) {
    // This is Python's str(): 7 becomes "7" and None becomes "None", so a message passed as None
    // is stored as that word. It may run the object's own __str__, whose exception passes on to
    // the caller.
    const _LogValue text = _LogValueOf(nb::str(obj_));
    return *text.text();
}

// Keeps identity across the language border: while the Python object of a C++ object lives, each
// request returns that same object. Reading firstFatalError twice and holding the first result
// therefore gives one object, not two equal ones.
template <class T>
nb::object FaceOf(const std::shared_ptr<T>& obj_, nb::handle cls_) {
    if (!obj_)
        return nb::none();
    // AcquireRef hands over a new reference, so it is stolen here; borrowing it would leak one
    // count per call.
    if (nb::object face = nb::steal(obj_->_PyFaceLink().AcquireRef()); face.is_valid())
        return face;
    // Only __new__ runs, not __init__. The __init__ of these classes makes a fresh C++ object, and
    // that of _VLoggingImpl also installs it, which would replace the very state being wrapped.
    nb::object face = _PyChecked(PyObject_CallMethod(cls_.ptr(), "__new__", "O", cls_.ptr()));
    _AttachCpp(face, obj_);
    return face;
}

// ---- The run-state object a Python caller injects: the run state _HCLZ, asked in C++,
// or any object that answers _HMLZAJ(), asked through the host.

class _PyRunState final : public _HCSLZ {
public:
    // Inside the initialisers rs_ means the parameter, not the member, so both members are made
    // from the Python object itself. cpp_ stays null for an object that carries no C++ run state.
    explicit _PyRunState(h rs_) : rs_(_ForeignLogValueOf(rs_)), cpp_(_RunStateOf(rs_)) {}

    // Gives back the injected Python object, both for the host query below and for the two
    // _HMDivCE functions. It makes a Python reference, so the thread must be attached.
    [[nodiscard]] nb::object object() const { return _PyObjectOf(_LogValue(rs_)); }

    // Asked from a thread that runs no Python, a failure of the query cannot reach a
    // caller: it counts as a shutdown that has not stopped and is reported as unraisable.
    [[nodiscard]] bool _HMLZAJ() const override {
        // The C++ run state is asked directly, with no need to attach the thread.
        if (cpp_)
            return cpp_->_HMLZAJ();
        // Must be read before the scope below attaches the thread; afterwards the answer would be
        // true for every caller. It decides whether an exception has a Python caller to reach.
        const bool wasAttached = PyThreadState_GetUnchecked() != nullptr;
        _AttachScope attached;
        // When Python can no longer run, the object cannot be asked, and the answer is the same
        // false as for a failed query.
        if (!attached.canRun())
            return false;
        try {
            return _PyTruth(object().attr("_HMLZAJ")());
        } catch (nb::python_error& xcp) {
            // A thread that was already attached has Python frames above it, so the exception
            // travels on to them unchanged.
            if (wasAttached)
                throw;
            xcp.discard_as_unraisable("asking the run state for a plain log line");
            return false;
        }
    }

private:
    std::shared_ptr<const _ForeignLogValue> rs_;  // given back attached, whatever thread drops it
    std::shared_ptr<_HCLZ> cpp_;                  // the C++ run state it carries, if any
};

// ---- _VFatalError.

std::shared_ptr<_VFatalError> RecordOf(h self_) {
    // Null for an instance whose __init__ never ran, such as a subclass that does not call the
    // base. The accessors below then answer None instead of raising.
    return _CppOf<_VFatalError>(self_);
}

// Makes a read-only property from a function over the C++ record. f_ is moved into the closure and
// is called only when a record exists, so it needs no null check of its own.
template <class F>
_PyAttr RecordQuery(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) -> nb::object {
                const std::shared_ptr<_VFatalError> record = RecordOf(self);
                return record ? f(*record) : nb::none();
            })};
}

// None covers two cases: no record is attached, or the record has no text to give.
nb::object RecordText(h self_) {
    const std::shared_ptr<_VFatalError> record = RecordOf(self_);
    return record ? StrOrNone(record->ToString()) : nb::none();
}

void BindFatalError(nb::module_& m_) {
    (void)fatalErrorClass.BindOnce(_MakePyClass(
        m_, {.name = "_VFatalError",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h uniqueID, h errMsg, h errCode) {
                                            _AttachCpp(self, std::make_shared<_VFatalError>(
                                                                 _LogValueOf(uniqueID), TextOf(errMsg), _LogValueOf(errCode)));
                                        },
                                        "uniqueID_"_a.none(), "errMsg_"_a.none(), "errCode_"_a.none() = nb::none())},
                       RecordQuery("uniqueID", [](const _VFatalError& r) { return _PyObjectOf(r.uniqueID()); }),
                       RecordQuery("errorMessage", [](const _VFatalError& r) { return StrOrNone(r.errorMessage()); }),
                       RecordQuery("errorCode", [](const _VFatalError& r) { return _PyObjectOf(r.errorCode()); }),
                       {"ToString", _PyMethod("ToString", &RecordText)},
                       {"__str__", _PyMethod("__str__",
                                             [](h self) -> nb::object {
                                                 // Python demands a str from __str__ and raises
                                                 // TypeError for None, so the None that ToString may
                                                 // return becomes an empty string here.
                                                 nb::object text = RecordText(self);
                                                 return text.is_none() ? VlogapiStr(std::string()) : text;
                                             })},
                       {"CleanUp", _PyMethod("CleanUp", [](h self) {
                            if (const std::shared_ptr<_VFatalError> record = RecordOf(self))
                                record->CleanUp();
                        })}}}));
}

// ---- _VSystemExit.

std::shared_ptr<_VSystemExit> SystemExitOf(h self_) {
    return _VmoXcpDataOf<_VSystemExit>(self_);
}

// The C++ data is made on the first __init__ and reused on a later one, so a repeated call changes
// the ids in place and does not swap the object under those who hold it.
void InitSystemExit(h self_, h uniqueID_, h xcpMsg_, h errCode_) {
    std::shared_ptr<_VSystemExit> data = SystemExitOf(self_);
    if (!data)
        data = std::make_shared<_VSystemExit>();
    // The ids are stored before the base initialiser runs, so it receives data that is already
    // complete. The message is not part of this call; it goes to the base as the Python object
    // given.
    data->_SetIDs(_LogValueOf(uniqueID_), _LogValueOf(errCode_));
    _VmoExceptionInit(self_, data, nb::cast(_EVmoXcpType::eVSystemExitException), xcpMsg_);
}

// Builds "[kind][unique id] short message": with kind X, unique id 7 and short message "disk full"
// the result is "[X][7] disk full". The id and the message are read as Python attributes, so a
// subclass that overrides them is respected, and the scope bounds the nesting if such code comes
// back here.
nb::object SystemExitToString(h self_) {
    const _PyRecursionScope nesting(" in a plain-logging system exit");
    const std::shared_ptr<_VSystemExit> data = SystemExitOf(self_);
    // No data and data without an exception type are treated alike: there is nothing to describe,
    // and the result is None rather than an empty string.
    const std::optional<_EVmoXcpType> kind = data ? data->_eExceptionType() : std::nullopt;
    if (!kind)
        return nb::none();
    const std::string_view name = CompactName(*kind);
    std::string text;
    text.append("[").append(name).append("][").append(TextOf(self_.attr("uniqueID"))).append("] ");
    text.append(TextOf(self_.attr("shortMessage")));
    return VlogapiStr(text);
}

// Makes a second exception from the public values of the first; the two share no C++ data. The
// class is the one bound here, so cloning an instance of a subclass yields a plain _VSystemExit.
nb::object SystemExitClone(h self_) {
    const _PyRecursionScope nesting(" in a plain-logging system exit");
    const std::shared_ptr<_VSystemExit> data = SystemExitOf(self_);
    if (!data || !data->_eExceptionType())
        return nb::none();
    // The arguments are positional and follow the order of __init__: unique id, message, error
    // code. The code comes from the C++ data, the other two from the Python attributes.
    nb::object clone = systemExitClass.Get()(self_.attr("uniqueID"), self_.attr("message"), _PyObjectOf(data->_errorCode()));
    const std::shared_ptr<_VSystemExit> cloneData = SystemExitOf(clone);
    // A clone that came out without an exception type is cleaned up and dropped, so a caller gets
    // either a complete exception or None.
    if (!cloneData || !cloneData->_eExceptionType()) {
        (void)clone.attr("CleanUp")();
        return nb::none();
    }
    return clone;
}

void BindSystemExit(nb::module_& m_) {
    (void)systemExitClass.BindOnce(_MakePyException(
        m_, {.name = "_VSystemExit",
             .bases = nb::make_tuple(_VmoExceptionClass()),
             .attrs = {{"__init__", _PyMethod("__init__", &InitSystemExit, "uniqueID_"_a.none(), "xcpMsg_"_a.none(),
                                              "errCode_"_a.none() = nb::none())},
                       {"CleanUp", _PyMethod("CleanUp",
                                             [](h self) {
                                                 const _PyRecursionScope nesting(" in a plain-logging system exit");
                                                 const std::shared_ptr<_VSystemExit> data = SystemExitOf(self);
                                                 // _ClearIDs doubles as the once-only guard: it
                                                 // reports whether there were ids to clear, and the
                                                 // base clean-up below runs only after a true answer.
                                                 // A second CleanUp therefore ends here.
                                                 if (!data || !data->_ClearIDs())
                                                     return;  // cleaned up before, or built without a unique id
                                                 _VmoExceptionCleanUp(self);
                                             })},
                       {"errorCode", _PyProperty([](h self) {
                            const std::shared_ptr<_VSystemExit> data = SystemExitOf(self);
                            return data ? _PyObjectOf(data->_errorCode()) : nb::none();
                        })},
                       _PyStaticAttr(
                           "RaiseException",
                           [](h uniqueID, h xcpMsg, h errCode) {
                               // May return normally: nothing is raised while the system exit is
                               // switched off, so Python code after this call can still run.
                               _VSystemExit::RaiseException(_LogValueOf(uniqueID), _LogValueOf(xcpMsg), _LogValueOf(errCode));
                           },
                           "uniqueID_"_a.none(), "xcpMsg_"_a.none(), "errCode_"_a.none() = nb::none()),
                       {"_uniqueID", _PyProperty([](h self) {
                            const std::shared_ptr<_VSystemExit> data = SystemExitOf(self);
                            return data ? _PyObjectOf(data->_uniqueID()) : nb::none();
                        })},
                       {"_ToString", _PyMethod("_ToString", &SystemExitToString)},
                       {"_Clone", _PyMethod("_Clone", &SystemExitClone)}}}));
}

// ---- _VLoggingImpl.

std::shared_ptr<_VLoggingImpl> StateOrRaise(h self_) {
    // Stricter than RecordOf's callers: using a state whose __init__ never ran raises TypeError in
    // Python, so the members below can use the result without a null check.
    std::shared_ptr<_VLoggingImpl> state = _CppOf<_VLoggingImpl>(self_);
    if (!state)
        throw nb::type_error("_VLoggingImpl: the object was never initialised");
    return state;
}

// The argument is ignored because the function serves two properties: through the metaclass it
// receives the class, through the class it receives an instance. The prefix is the same for both.
nb::object VLogPfx(h) {
    const std::optional<std::string_view> pfx = _VLoggingImpl::_VLogPfx();
    return pfx ? VlogapiStr(std::string(*pfx)) : nb::none();
}

// The cast builds a new dict on each read, so changing the returned dict does not change the
// counts; _UpdateCounter is the way to do that. Without a counter the result is None, not an empty
// dict.
nb::object Counter(h self_) {
    const std::optional<std::map<int, long long>> counter = StateOrRaise(self_)->_counter();
    return counter ? nb::cast(*counter) : nb::none();
}

// _VLOG_PFX is bound twice on purpose. Reading it on the class finds the metaclass property, which
// wins over the class's own entry; reading it on an instance never looks at the metaclass and
// needs the second one. The metaclass's name is removed from the module after use, and the class
// keeps the type alive.
void BindState(nb::module_& m_) {
    // The vanilla prefix reads as a class attribute, answered from C++ at each read.
    const nb::object meta = _MakePyClass(m_, {.name = "_VLoggingImplType",
                                              .bases = nb::make_tuple(nb::handle(reinterpret_cast<PyObject*>(&PyType_Type))),
                                              .attrs = {{"_VLOG_PFX", _PyProperty(&VLogPfx)}},
                                              .slots = nb::none()});
    (void)nb::delattr(m_, "_VLoggingImplType");
    (void)stateClass.BindOnce(_MakePyClass(
        m_,
        {.name = "_VLoggingImpl",
         .bases = nb::tuple(),
         .attrs = {{"__init__", _PyMethod("__init__",
                                          [](h self) {
                                              // Creating the object from Python also installs it
                                              // as the logging state. Attaching comes first, so
                                              // the state already knows its Python object when
                                              // others can reach it, and a failed attach installs
                                              // nothing.
                                              auto state = std::make_shared<_VLoggingImpl>();
                                              _AttachCpp(self, state);
                                              _VLoggingImpl::_Install(state);
                                          })},
                   {"_VLOG_PFX", _PyProperty(&VLogPfx)},
                   {"firstFatalError", _PyProperty([](h self) {
                        return _PyVFatalErrorOf(StateOrRaise(self)->firstFatalError());
                    })},
                   {"_isVSystemExistEnabled", _PyProperty([](h self) { return StateOrRaise(self)->_isVSystemExistEnabled(); })},
                   {"_counter", _PyProperty(&Counter)},
                   {"_UpdateCounter", _PyMethod(
                                          "_UpdateCounter",
                                          [](h self, _ELogType logTypeGrpID) { StateOrRaise(self)->_UpdateCounter(logTypeGrpID); },
                                          "logTypeGrpID_"_a)},
                   {"_SetFirstFatalError", _PyMethod(
                                               "_SetFirstFatalError",
                                               [](h self, h uniqueID, h errMsg, h errCode) {
                                                   StateOrRaise(self)->_SetFirstFatalError(
                                                       _LogValueOf(uniqueID), TextOf(errMsg), _LogValueOf(errCode));
                                               },
                                               "uniqueID_"_a.none(), "errMsg_"_a.none(), "errCode_"_a.none() = nb::none())},
                   {"_SetVSystemExitStatus", _PyMethod(
                                                 "_SetVSystemExitStatus",
                                                 [](h self, h bVSysExitEnabled) {
                                                     // Three inputs are told apart: None is passed as "no
                                                     // value", while anything else is judged by its
                                                     // truth, so 0 and False both switch the exit off
                                                     // explicitly.
                                                     StateOrRaise(self)->_SetVSystemExitStatus(
                                                         bVSysExitEnabled.is_none() ? std::nullopt
                                                                                    : std::optional(_PyTruth(bVSysExitEnabled)));
                                                 },
                                                 "bVSysExitEnabled_"_a.none())},
                   {"_ClearLogHistory", _PyMethod("_ClearLogHistory",
                                                  [](h self) { return StateOrRaise(self)->_ClearLogHistory(); })},
                   {"CleanUp", _PyMethod("CleanUp", [](h self) { StateOrRaise(self)->CleanUp(); })},
                   _PyStaticAttr(
                       "_GetInstance", [](h bCreate) { return _PyVLoggingImplOf(_VLoggingImpl::_GetInstance(_PyTruth(bCreate))); },
                       "bCreate_"_a.none() = true),
                   _PyStaticAttr("_IsReleaseModeEnabled", [] { return _VLoggingImpl::_IsReleaseModeEnabled(); }),
                   _PyStaticAttr(
                       "_IsLogLevelEnabled", [](_ELogType logType) { return _VLoggingImpl::_IsLogLevelEnabled(logType); },
                       "logType_"_a),
                   _PyStaticAttr("_IsSilentFwLogLevel", [] { return _VLoggingImpl::_IsSilentFwLogLevel(); }),
                   _PyStaticAttr(
                       "_HMDivCG",
                       [](h rs) {
                           // None removes the injected run state by passing null. Any other object
                           // is wrapped without a check of its methods, so one that lacks _HMLZAJ
                           // shows up only when it is asked.
                           _VLoggingImpl::_HMDivCG(rs.is_none() ? nullptr : std::make_shared<_PyRunState>(rs));
                       },
                       "rs_"_a.none()),
                   _PyStaticAttr("_HMDivCE",
                                 [] {
                                     // Only a run state injected through Python can be given back
                                     // as an object. One of another C++ type fails the cast and
                                     // reads as None, although it is set.
                                     const auto rs = std::dynamic_pointer_cast<_PyRunState>(_VLoggingImpl::_HMDivCE());
                                     return rs ? rs->object() : nb::none();
                                 }),
                   _PyStaticAttr(
                       "_DepInjection",
                       [](_EDepInjCmd dinjCmd, h bSM) { _VLoggingImpl::_DepInjection(dinjCmd, _PyTruth(bSM)); },
                       "dinjCmd_"_a, "bSM_"_a.none())},
         .metaclass = meta}));
}

// ---- Module functions.

std::optional<_ELogType> LogTypeOrNone(h logType_) {
    // None is a legal log type and is passed on as "no value"; it must be sorted out before the
    // cast, which would refuse it. Everything else that is not a member raises TypeError.
    if (logType_.is_none())
        return std::nullopt;
    _ELogType logType{};
    if (!nb::try_cast(logType_, logType))
        throw nb::type_error("_VPrint: logType_ must be an _ELogType member or None");
    return logType;
}

// The third argument has two meanings, chosen by the log type. With a free type, _VPrint(type,
// "x", True) becomes _LogFree("x", true), and bForce_ and bECSM_ are not read. With another type
// or None it is an error code.
void VPrint(h logType_, h msg_, h errCode_, h bForce_, h bECSM_) {
    const std::optional<_ELogType> logType = LogTypeOrNone(logType_);
    if (logType && IsFree(*logType)) {
        vlogapi::_LogFree(_LogValueOf(msg_), _PyTruth(errCode_));  // the third argument is the prefix flag
        return;
    }
    vlogapi::_VPrint(logType, _LogValueOf(msg_), _LogCodeOf(errCode_), _PyTruth(bForce_), _PyTruth(bECSM_));
}

// A log packet is passed on as it is, and the colour and type arguments are then ignored. Any
// other value is printed as plain content with the two arguments applied.
void PutLR(h lrec_, h color_, h logType_) {
    if (const std::shared_ptr<_LogPacket> packet = _LogPacketOf(lrec_)) {
        vlogapi::_PutLR(packet);
        return;
    }
    // Unlike _VPrint, this call does not reject a wrong enum: a colour or type that is no member,
    // None included, falls back to NONE or LR_FREE.
    vlogapi::_PutLR(_LogValueOf(lrec_), _MemberOf<_EColorCode>(color_).value_or(_EColorCode::NONE),
                    _MemberOf<_ELRType>(logType_).value_or(_ELRType::LR_FREE));
}

// The reporting function is a template argument, so the lambda captures nothing and each function
// gets its own binding. The flag is taken as any object and judged by its truth, so callers need
// not pass a real bool.
template <void (*Report)(const _LogValue&, bool)>
void DefFlagLine(nb::module_& m_, const char* name_, const char* flag_, bool default_) {
    m_.def(name_, [](h msg, h flag) { Report(_LogValueOf(msg), _PyTruth(flag)); }, "msg_"_a.none(),
           nb::arg(flag_).none() = default_);
}

// Here the error code comes first and has to be given, though None is accepted, while the message
// may be left out.
template <void (*Report)(const _LogCode&, const _LogValue&, bool)>
void DefStrictReport(nb::module_& m_, const char* name_) {
    m_.def(name_, [](h errCode, h msg, h bECSM) { Report(_LogCodeOf(errCode), _LogValueOf(msg), _PyTruth(bECSM)); },
           "errCode_"_a.none(), "msg_"_a.none() = nb::none(), "bECSM_"_a.none() = false);
}

}  // namespace

// Raises only when the exit is enabled and a Python caller exists; otherwise it returns, so C++
// callers must be ready to continue. On the raising path it leaves by exception and does not come
// back.
void _VSystemExit::RaiseException(const _LogValue& uniqueID_, const _LogValue& xcpMsg_, const _LogValue& errCode_) {
    if (!_VLoggingImpl::_GetInstance()->_isVSystemExistEnabled())
        return;
    // The unchecked query returns null on a thread without Python, where PyThreadState_Get would
    // end the process. It has to come before the first Python object is made below.
    if (PyThreadState_GetUnchecked() == nullptr)
        return;  // no Python caller to end: the line is printed and recorded
    const nb::handle cls = systemExitClass.GetOrImport(kVLogApiModule);
    nb::dict kwargs;
    // The key must match the parameter name given to __init__ in BindSystemExit; renaming only one
    // of them makes the call fail with TypeError.
    kwargs["errCode_"] = _PyObjectOf(errCode_);
    const nb::object xcp = cls(_PyObjectOf(uniqueID_), _PyObjectOf(xcpMsg_), **kwargs);
    _PyRaise(xcp);
}

nb::object _PyVFatalErrorOf(const std::shared_ptr<_VFatalError>& record_) {
    return FaceOf(record_, fatalErrorClass.GetOrImport(kVLogApiModule));
}

nb::object _PyVLoggingImplOf(const std::shared_ptr<_VLoggingImpl>& state_) {
    return FaceOf(state_, stateClass.GetOrImport(kVLogApiModule));
}

void _BindVLogApiNames(nb::module_& m_) {
    _BindModuleImports(m_, kVlogapiBoundNames);
}

void _BindVLogApiClasses(nb::module_& m_) {
    BindFatalError(m_);
    BindSystemExit(m_);
    BindState(m_);
}

void _BindVLogApiFunctions(nb::module_& m_) {
    using namespace vlogapi;
    // Default values are converted to Python objects while the function is being defined, not at
    // the call, so the enum types must already be known. That is why the names are bound before
    // the functions.
    m_.def("_PutLR", &PutLR, "lrec_"_a.none(), "color_"_a.none() = _EColorCode::NONE,
           "logType_"_a.none() = _ELRType::LR_FREE);
    m_.def("_GetColor", &vlogapi::_GetColor, "logType_"_a);
    // The first three arguments have no default, so Python callers must spell out even a None
    // error code.
    m_.def("_VPrint", &VPrint, "logType_"_a.none(), "msg_"_a.none(), "errCode_"_a.none(), "bForce_"_a.none() = false,
           "bECSM_"_a.none() = false);

    _DefCheckReport(m_, "_LogOEC", &vlogapi::_LogOEC);
    m_.def("_HMDivCE", [] {
        // The same narrowing as in the class's static method: a run state that did not come from
        // Python reads as None.
        const auto rs = std::dynamic_pointer_cast<_PyRunState>(vlogapi::_HMDivCE());
        return rs ? rs->object() : nb::none();
    });
    m_.def(
        "_SetVSystemExitStatus",
        [](h bVSysExitEnabled) {
            // As in the method of the class, None means "no value" and is not the same as False.
            vlogapi::_SetVSystemExitStatus(bVSysExitEnabled.is_none() ? std::nullopt
                                                                      : std::optional(_PyTruth(bVSysExitEnabled)));
        },
        "bVSysExitEnabled_"_a.none());
    m_.def("_ClearLogHistory", &vlogapi::_ClearLogHistory);

    _DefLineReport(m_, "_XLogTrace", &vlogapi::_XLogTrace);
    _DefLineReport(m_, "_XLogDebug", &vlogapi::_XLogDebug);
    _DefLineReport(m_, "_LogInfo", &vlogapi::_LogInfo);
    // The keyword of the flag is part of the Python interface and differs by function: bAC_ for
    // _XLogInfo and _XLogWarning, bForce_ for _LogKPI, _LogUrgentWarning and _LogWarning.
    DefFlagLine<&vlogapi::_XLogInfo>(m_, "_XLogInfo", "bAC_", false);
    DefFlagLine<&vlogapi::_LogKPI>(m_, "_LogKPI", "bForce_", false);
    DefFlagLine<&vlogapi::_LogUrgentWarning>(m_, "_LogUrgentWarning", "bForce_", false);
    DefFlagLine<&vlogapi::_LogWarning>(m_, "_LogWarning", "bForce_", false);
    DefFlagLine<&vlogapi::_XLogWarning>(m_, "_XLogWarning", "bAC_", false);
    DefStrictReport<&vlogapi::_XLogErrorEC>(m_, "_XLogErrorEC");
    _DefCodeReport(m_, "_XLogNotSupportedEC", &vlogapi::_XLogNotSupportedEC);
    DefStrictReport<&vlogapi::_XLogFatalEC>(m_, "_XLogFatalEC");
    m_.def(
        "_PrintException", [](h anyXcp, h bForce) { vlogapi::_PrintException(_LogValueOf(anyXcp), _PyTruth(bForce)); },
        "anyXcp_"_a.none(), "bForce_"_a.none() = false);

    _DefCodeReport(m_, "_LogErrorEC", &vlogapi::_LogErrorEC);
    _DefCodeReport(m_, "_LogNotSupportedEC", &vlogapi::_LogNotSupportedEC);
    _DefCodeReport(m_, "_LogFatalEC", &vlogapi::_LogFatalEC);
    _DefCodeReport(m_, "_LogBadUseEC", &vlogapi::_LogBadUseEC);
    _DefCodeReport(m_, "_LogImplErrorEC", &vlogapi::_LogImplErrorEC);
    _DefCodeReport(m_, "_LogNotImplementedEC", &vlogapi::_LogNotImplementedEC);
    _DefCodeReport(m_, "_LogSysErrorEC", &vlogapi::_LogSysErrorEC);
    DefStrictReport<&vlogapi::_LogSysExceptionEC>(m_, "_LogSysExceptionEC");

    m_.def("_LogNewline", &vlogapi::_LogNewline);
    // The one flag here that defaults to true. The default counts only when the argument is left
    // out: an explicit None is false and drops the prefix.
    DefFlagLine<&vlogapi::_LogFree>(m_, "_LogFree", "bPFX_", true);

    m_.def("_IsReleaseModeEnabled", &vlogapi::_IsReleaseModeEnabled);
    m_.def("_GetFormattedTraceback", &_LogUtil::_GetFormattedTraceback);
    // Goes through the face function, so Python gets the record's existing object if it has one,
    // and None when no fatal error is recorded.
    m_.def("_GetFirstFatalError", [] { return _PyVFatalErrorOf(vlogapi::_GetFirstFatalError()); });
    m_.def("_IsVSystemExitEnabled", &vlogapi::_IsVSystemExitEnabled);
}

}  // namespace velmor
