// The Python classes of pxsfault: the exchange exceptions. Their four fields live in
// the instance dictionary under the host's mangled names, so the host's default
// exception pickling carries them to the other process.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_fit.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/exceptions.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <climits>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kPxsfaultBoundNames[] = {
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

// Written out in mangled form, since attribute access from C++ does no mangling. The keys are part
// of the pickled state, so both processes must agree on them.
constexpr const char* kMsgKey = "_PxsException__msg";
constexpr const char* kCodeKey = "_PxsException__code";
constexpr const char* kRsnKey = "_PxsException__rsn";
constexpr const char* kRsntKey = "_PxsException__rsnt";
constexpr const char* kBudgetAttr = "_PxsException__MAX_XPS";

// Room kept for the rest of the pickled exception, and the message's share with a cause.
constexpr long long kReservedSize = 256;
constexpr long long kMessageBudgetWithCause = 512;

_PyProcessRef baseClass;
_PyProcessRef psClass;
_PyProcessRef tsClass;

// An absent attribute reads as None instead of raising AttributeError; another error of the lookup
// still reaches the status check.
nb::object PxsfaultField(h self_, const char* key_) {
    PyObject* found = nullptr;
    (void)_PyCheckedStatus(PyObject_GetOptionalAttrString(self_.ptr(), key_, &found));
    return found != nullptr ? nb::steal(found) : nb::none();
}

void SetField(h self_, const char* key_, h value_) {
    nb::setattr(self_, key_, value_);
}

// A positive budget, as a number; nothing for a budget that is not a positive integer.
std::optional<long long> PositiveBudget(h budget_) {
    // Booleans are integers here: True is a budget of 1, and False counts as 0, which is no
    // budget.
    if (!PyLong_Check(budget_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(budget_, overflow);
    // A number too large for long long is still a valid budget and is capped. One too far below
    // zero gives the empty result, as 0 and -5 do.
    if (overflow > 0)
        return LLONG_MAX;
    return overflow == 0 && value > 0 ? std::optional(value) : std::nullopt;
}

// Strips the white space around a message. One that is no string, is empty or holds only white
// space gives the host's standard text instead.
nb::object MessageText(h msg_) {
    if (PyUnicode_Check(msg_.ptr())) {
        nb::object stripped = msg_.attr("strip")();
        if (PyObject_Length(stripped.ptr()) > 0)
            return stripped;
    }
    return _PxsText(_EFwPhraseID::eLogMsg_PxsException_TID_001);
}

// Leaves the type name as the only entry of args. The default exception pickling rebuilds an
// object by calling its class with args, so loading first runs the constructor with that name as
// msg_ and then lays the saved dictionary over the result.
void InitHostException(h self_) {
    (void)nb::handle(PyExc_Exception).attr("__init__")(self_, _PxsTypeName(self_));
}

// Records the parts that fit the budget. The code is kept whatever the budget, and
// with no budget at all (tracking off) message and cause are kept whole: a failure
// must not lose its description because it need not cross into a token.
void InitPxsException(h self_, h msg_, h code_, h xcp_, h maxXPS_) {
    // All four keys are written even if nothing is recorded later. Loading a pickle runs the
    // constructor first, which may set a message of its own; a saved None replaces it, whereas a
    // missing key would leave it standing.
    for (const char* key : {kMsgKey, kRsnKey, kRsntKey, kCodeKey})
        SetField(self_, key, nb::none());
    // A code that is not an integer is dropped and reads as None.
    if (PyLong_Check(code_.ptr()))
        SetField(self_, kCodeKey, code_);
    const bool hasCause = PyExceptionInstance_Check(xcp_.ptr()) != 0;
    // The class-wide budget is read from _PxsException itself, so a value set on a subclass has no
    // effect. _PxsPSException always comes this way, as it passes None.
    const nb::object budgetObj = maxXPS_.is_none() ? nb::getattr(_PxsExceptionClass(), kBudgetAttr, nb::none()) : nb::borrow(maxXPS_);
    const std::optional<long long> budget = PositiveBudget(budgetObj);
    if (!budget) {
        SetField(self_, kMsgKey, MessageText(msg_));
        if (hasCause) {
            // Without a budget the reason is the cause's text; the budgeted path below may keep
            // the exception object itself.
            SetField(self_, kRsnKey, _PxsCauseText(xcp_));
            SetField(self_, kRsntKey, nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(xcp_.ptr()))));
        }
        InitHostException(self_);
        return;
    }
    // A budget of 9728 leaves 9472 bytes. A message without a cause may use them all, one with a
    // cause only 512 of them.
    const long long working = *budget - kReservedSize;
    const long long msgBudget = hasCause ? kMessageBudgetWithCause : working;
    // With a cause, 768 is the smallest budget that records a message, since 768 - 256 is just
    // 512; without a cause it is 257. Below that only the code is kept, and isCausedByException
    // reads false even if a cause was given.
    if (working <= 0 || msgBudget > working) {
        InitHostException(self_);
        return;
    }
    const _PxsFitted msg = _PxsFitText(MessageText(msg_), msgBudget, nb::handle());
    SetField(self_, kMsgKey, msg.text);
    // What the message leaves unused goes to the cause: with a budget of 9728 and a message of 100
    // pickled bytes, the cause gets 9372.
    const long long reasonBudget = working - static_cast<long long>(msg.size);
    // At a budget of 768 a message of 512 pickled bytes leaves nothing. The cause is then left out
    // together with its type, so the two fields stay None together.
    if (hasCause && reasonBudget > 0) {
        // The type is not measured against reasonBudget; its pickled form comes out of the 256
        // reserved bytes.
        SetField(self_, kRsntKey, nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(xcp_.ptr()))));
        SetField(self_, kRsnKey, _PxsFitCause(xcp_, reasonBudget));
    }
    InitHostException(self_);
}

// None stands for a failed pickle, so a caller has to test the result before using it as bytes.
// Errors that _PxsIsOrdinaryError turns down are passed on.
nb::object Serialize(h self_) {
    try {
        return _PxsPickle(self_);
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        return nb::none();
    }
}

// A missing code is shown as a dash. The part about the cause is added only when a type was
// recorded, so a cause dropped for lack of budget does not appear in the text.
nb::str ToString(h self_) {
    nb::object code = PxsfaultField(self_, kCodeKey);
    nb::object codePart = code.is_none() ? nb::object(nb::str(_CommonDefines::_CHAR_SIGN_DASH.data(),
                                                              _CommonDefines::_CHAR_SIGN_DASH.size()))
                                         : code;
    nb::object className = _PxsWithoutFirstChar(_PxsTypeName(self_));
    nb::str text = _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_002, className, codePart, PxsfaultField(self_, kMsgKey));
    nb::object rsnt = PxsfaultField(self_, kRsntKey);
    if (rsnt.is_none())
        return text;
    nb::object suffix = _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_003, rsnt.attr("__name__"), PxsfaultField(self_, kRsnKey));
    return nb::str(text + suffix);
}

// The getter keeps only the pointer key_, so the key must outlive the class, as the string
// constants above do.
_PyAttr PxsfaultFieldProperty(const char* name_, const char* key_) {
    return {name_, _PyProperty([key_](h self) { return PxsfaultField(self, key_); })};
}

// The constructor of _PxsPSException has no maxXPS_ parameter and would reject the keyword with a
// TypeError, so the flag leaves it out.
nb::object New(h cls_, const _PxsXcpArgs& args_, bool withBudget_) {
    nb::dict kwargs;
    kwargs["msg_"] = args_.msg;
    kwargs["code_"] = args_.code;
    kwargs["xcp_"] = args_.xcp;
    if (withBudget_)
        kwargs["maxXPS_"] = args_.maxXPS;
    return cls_(**kwargs);
}

}  // namespace

nb::handle _PxsExceptionClass() {
    return baseClass.GetOrImport(kPxsFaultModule);
}

nb::handle _PxsPSExceptionClass() {
    return psClass.GetOrImport(kPxsFaultModule);
}

nb::handle _PxsTSExceptionClass() {
    return tsClass.GetOrImport(kPxsFaultModule);
}

// _PxsPSException and _PxsTSException derive from _PxsException, so their instances count as well.
bool _IsPxsException(h obj_) {
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), _PxsExceptionClass().ptr())) == 1;
}

nb::object _NewPxsException(const _PxsXcpArgs& args_) {
    return New(_PxsExceptionClass(), args_, true);
}

nb::object _NewPxsPSException(const _PxsXcpArgs& args_) {
    return New(_PxsPSExceptionClass(), args_, false);
}

nb::object _NewPxsTSException(const _PxsXcpArgs& args_) {
    return New(_PxsTSExceptionClass(), args_, true);
}

// Affects exceptions constructed afterwards; fields already fitted stay as they are. None, 0 or a
// negative number turns the fitting off for those that bring no budget of their own.
void _PxsExceptionDepInjection(h maxXPS_) {
    nb::setattr(_PxsExceptionClass(), kBudgetAttr, maxXPS_);
}

void _BindPxsFaultNames(nb::module_& m_) {
    _BindModuleImports(m_, kPxsfaultBoundNames);
}

// The base is made first because both subclasses name it in their bases; they replace only the
// constructor and inherit the rest. The setter of code stores the value as given, without the
// constructor's integer test.
void _BindPxsExceptions(nb::module_& m_) {
    const nb::object base = _MakePyException(
        m_, {.name = "_PxsException",
             .bases = nb::make_tuple(nb::handle(PyExc_Exception)),
             .attrs = {{kBudgetAttr, nb::none()},
                       {"__init__", _PyMethod("__init__", &InitPxsException, nb::arg("msg_").none() = nb::none(),
                                              nb::arg("code_").none() = nb::none(), nb::arg("xcp_").none() = nb::none(),
                                              nb::arg("maxXPS_").none() = nb::none())},
                       PxsfaultFieldProperty("message", kMsgKey),
                       {"code", _PySettableProperty([](h self) { return PxsfaultField(self, kCodeKey); },
                                                    [](h self, h value) { SetField(self, kCodeKey, value); })},
                       PxsfaultFieldProperty("reason", kRsnKey),
                       PxsfaultFieldProperty("reasonType", kRsntKey),
                       {"isCausedByException", _PyProperty([](h self) { return !PxsfaultField(self, kRsntKey).is_none(); })},
                       {"_Serialize", _PyMethod("_Serialize", &Serialize)},
                       _PyStaticAttr("_DepInjection", &_PxsExceptionDepInjection, nb::arg("maxXPS_").none()),
                       {"__str__", _PyMethod("__str__", &ToString)}}});
    (void)baseClass.BindOnce(base);
    (void)psClass.BindOnce(_MakePyException(
        m_, {.name = "_PxsPSException",
             .bases = nb::make_tuple(base),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h msg, h code, h xcp) { InitPxsException(self, msg, code, xcp, nb::none()); },
                                        nb::arg("msg_").none() = nb::none(), nb::arg("code_").none() = nb::none(),
                                        nb::arg("xcp_").none() = nb::none())}}}));
    (void)tsClass.BindOnce(_MakePyException(
        m_, {.name = "_PxsTSException",
             .bases = nb::make_tuple(base),
             .attrs = {{"__init__", _PyMethod("__init__", &InitPxsException, nb::arg("msg_").none() = nb::none(),
                                              nb::arg("code_").none() = nb::none(), nb::arg("xcp_").none() = nb::none(),
                                              nb::arg("maxXPS_").none() = nb::none())}}}));
}

}  // namespace velmor
