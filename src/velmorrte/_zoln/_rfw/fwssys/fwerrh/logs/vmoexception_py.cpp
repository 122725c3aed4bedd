// The Python classes of vmoexception: the kinds, the root classes, the framework
// exception, the wrapper of native exceptions and the exceptions of application tasks.
// Public queries reach the protected hooks through the instance, so a subclass (in
// Python or in C++) answers them by overriding the hook alone.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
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
using K = _EVmoXcpType;

// Used twice: by the import table below and by ApiTaskXcpClass, which imports the module itself if
// the class has not been bound yet.
constexpr const char* kApiModule = "velmorrte.api";

// Names the module takes over from other modules when it loads. _BindVmoExceptionNames reads
// ITaskException back from the module right after this import, so that row has to stay.
constexpr _ModuleImport kBoundNames[] = {
    {"Enum", "enum", "Enum"},
    {"unique", "enum", "unique"},
    {"_LogErrorCode", modpath::logconsts, "_LogErrorCode"},
    {"_LogUniqueID", modpath::logconsts, "_LogUniqueID"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"ITaskException", kApiModule, "ITaskException"},
};

// The enclosed object of a _VmoException and the wrapped task exception of an
// _XTaskXcpBase live among the instance's attributes, where the collector sees them:
// a wrapper kept in the frame whose exception it wraps is a cycle.
// Queries, clean-up and equality reach other exceptions and subclass hooks, which may
// reach back: each such step counts against the host's recursion limit.
constexpr const char* kNesting = " in a framework exception";

// Both names have the form Python gives a private attribute: self.__enclXcp written inside class
// _VmoException is stored as _VmoException__enclXcp. A subclass with its own __enclXcp therefore
// gets a different attribute and cannot overwrite this one.
constexpr const char* kEnclAttr = "_VmoException__enclXcp";
constexpr const char* kXcpAttr = "_XTaskXcpBase__xcp";

// The Python classes, each filled by BindOnce in one of the _Bind functions at the end. The
// binding functions read some of them with Get while creating subclasses, so a base class has to
// be bound before the classes derived from it.
_PyProcessRef rootBaseClass;
_PyProcessRef rootImplClass;
_PyProcessRef vmoXcpClass;
_PyProcessRef baseXcpClass;
_PyProcessRef xtaskImplClass;
_PyProcessRef xtaskBaseClass;
_PyProcessRef apiTaskXcpClass;

// The host's text of a value, for report texts.
std::string Text(h obj_) {
    // Runs the value's own __str__, which may be Python code of a subclass and may raise.
    return _PyFormatted(nb::str(obj_));
}

// The length is passed along, so a text with an embedded zero character is not cut short.
nb::str PyText(const std::string& text_) {
    return nb::str(text_.data(), text_.size());
}

template <class... Args>
std::string Report(_EFwPhraseID id_, const Args&... args_) {
    return _FormatText(_FwTDbCore::GetText(id_), args_...);
}

nb::object GetAttr(h obj_, const char* name_) {
    // A missing attribute leaves this null and is no error, so it reads as none, the same as an
    // attribute set to None. An instance whose __init__ has not run thus answers as one that
    // encloses nothing. Other failures of the lookup go through the status check.
    PyObject* found = nullptr;
    _PyCheckedStatus(PyObject_GetOptionalAttrString(obj_.ptr(), name_, &found));
    return found != nullptr ? nb::steal(found) : nb::none();
}

// ---- The data the instance carries.

void Attach(h self_, std::shared_ptr<_VmoXcpRootImpl> data_) {
    _AttachCpp(self_, std::move(data_));
}

template <class T>
std::shared_ptr<T> DataOrNew(h self_) {
    // Data already attached is reused, so running __init__ a second time refills the same object
    // and holders of the shared pointer see the new values. Callers must therefore reset what an
    // earlier run may have left, as InitBaseException does with the ids.
    if (std::shared_ptr<T> data = _VmoXcpDataOf<T>(self_))
        return data;
    auto data = std::make_shared<T>();
    Attach(self_, data);
    return data;
}

std::optional<K> KindOf(h self_) {
    // The local shared pointer keeps the data alive for the length of the query. An instance
    // without data, such as one whose subclass never called the base __init__, has no kind, just
    // like a cleaned-up one.
    const std::shared_ptr<_VmoXcpRootImpl> data = _VmoXcpDataOf(self_);
    return data ? data->_eExceptionType() : std::nullopt;
}

_VmoXcpRootImpl::_Fields FieldsOf(h self_) {
    // One call copies all four fields under one lock, so they belong to the same moment. Calling
    // KindOf and then FieldsOf gives no such promise, as a cleaner may run in between.
    const std::shared_ptr<_VmoXcpRootImpl> data = _VmoXcpDataOf(self_);
    return data ? data->_GetFields() : _VmoXcpRootImpl::_Fields{};
}

nb::object KindObject(std::optional<K> kind_) {
    return kind_ ? nb::cast(*kind_) : nb::none();
}

_PyAttr NoneProperty(const char* name_) {
    return {name_, _PyProperty([](h) { return nb::none(); })};
}

// Answers false, not none, for an exception without a kind, so after clean-up these tests turn
// false. A die exception answers true to _isDieXcp until CleanUp clears its kind.
_PyAttr KindTest(const char* name_, bool (*test_)(K)) {
    return {name_, _PyProperty([test_](h self) {
                const std::optional<K> kind = KindOf(self);
                return kind.has_value() && test_(*kind);
            })};
}

// A public query answered by the instance's hook of that name.
_PyAttr HookQuery(const char* name_, const char* hook_) {
    // The closure keeps the bare pointer to the hook's name, so pass a string literal or another
    // text that lives as long as the class.
    return {name_, _PyProperty([hook_](h self) {
                const _PyRecursionScope nesting(kNesting);
                // The conversion to an object performs the lookup here. Returning the bare
                // accessor would put it off until after the recursion scope has ended, and the
                // hook would run uncounted.
                return nb::object(self.attr(hook_));
            })};
}

// The host exception part: its argument list is the one message.
void InitHostException(h self_, h xcpMsg_) {
    (void)nb::handle(PyExc_Exception).attr("__init__")(self_, xcpMsg_);
}

// A text operation's answer as the string form: the empty text for none.
nb::object AsStr(h text_) {
    if (text_.is_none())
        return nb::str(_CommonDefines::_STR_EMPTY.data(), _CommonDefines::_STR_EMPTY.size());
    // Python demands a str from __str__, while a hook may answer with some other object; that one
    // is converted, and a str passes through as it is.
    return PyUnicode_Check(text_.ptr()) ? nb::borrow(text_) : nb::object(nb::str(text_));
}

// ---- _VmoException.

nb::object EnclosedObject(h self_) {
    return GetAttr(self_, kEnclAttr);
}

void SetEnclosed(h self_, h enclXcp_) {
    nb::setattr(self_, kEnclAttr, enclXcp_);
}

// A refused construction leaves a blank exception: kind eBaseException, nothing else.
void Refuse(h self_, _VmoXcpRootImpl& data_, const std::string& text_) {
    // The blank state is written before the raise, since nothing after a raise would run. In
    // release mode the raise returns instead, and the caller has to return as well, or it would go
    // on to fill in the refused values.
    data_._InitRoot(std::nullopt, {}, {}, {});
    InitHostException(self_, nb::none());
    _VmoRaiseSystemExit(text_);
}

// A query that may write: it drops the reference it finds stale. The test goes through the
// uniqueID property and so through the enclosed object's _uniqueID hook. Code that needs the
// stored object regardless of its state reads EnclosedObject instead.
nb::object EnclosedXcp(h self_) {
    const _PyRecursionScope nesting(kNesting);
    nb::object encl = EnclosedObject(self_);
    // A framework exception that lost its unique id (cleaned up, or a log exception
    // whose entry is gone) is forgotten for good.
    if (_IsVmoException(encl) && nb::object(encl.attr("uniqueID")).is_none()) {
        SetEnclosed(self_, nb::none());
        return nb::none();
    }
    return encl;
}

nb::object EnclosedLogXcp(h self_) {
    const _PyRecursionScope nesting(kNesting);
    // Goes through the property rather than the raw attribute, so an enclosed framework exception
    // that lost its unique id comes out as none here too. Native exceptions are filtered out in
    // the next line.
    nb::object encl = self_.attr("_enclosedXcp");
    return _IsVmoException(encl) ? encl : nb::none();
}

// Finds the error code by following the enclosed exceptions. A die exception asks its enclosed log
// exception for errorCode; that one runs this function again and reads the code from its fatal
// entry. Any other kind has no code, and neither has an exception without a unique id, which
// covers one already cleaned up.
nb::object ErrorCode(h self_) {
    const _PyRecursionScope nesting(kNesting);
    if (nb::object(self_.attr("uniqueID")).is_none())
        return nb::none();
    if (_PyTruth(self_.attr("_isLogXcp"))) {
        // Read once into a local, because the entry may vanish between a test and a second lookup.
        nb::object entry = self_.attr("_enclosedFatalEntry");
        return entry.is_none() ? nb::none() : nb::object(entry.attr("errorCode"));
    }
    if (!_PyTruth(self_.attr("_isDieXcp")))
        return nb::none();
    nb::object logXcp = self_.attr("_enclosedLogXcp");
    return logXcp.is_none() ? nb::none() : nb::object(logXcp.attr("errorCode"));
}

nb::object Equality(h self_, h rhs_) {
    const _PyRecursionScope nesting(kNesting);
    // The hook's name comes from the phrase table, so equality can be overridden per class without
    // touching __eq__. Its answer is handed back unchanged. Without a name or a hook of that name,
    // two exceptions are equal only when they are the same object.
    const std::string hookName = _FwTDbCore::GetText(_EFwPhraseID::ePreDefinedMethod_IsEqual);
    if (!hookName.empty()) {
        nb::object hook = GetAttr(self_, hookName.c_str());
        if (!hook.is_none())
            return hook(rhs_);
    }
    return nb::bool_(self_.is(rhs_));
}

void SetEnclosedLogXcp(h self_, h enclXcp_) {
    const _PyRecursionScope nesting(kNesting);
    // The enclosed exception can be set once. The raw attribute is tested, so one that has lost
    // its unique id but was not yet forgotten by EnclosedXcp still blocks a new one. In release
    // mode the refusal is silent and the old reference stays.
    if (!EnclosedObject(self_).is_none()) {
        _VmoRaiseSystemExit(Report(_EFwPhraseID::eLogMsg_VmoException_TID_006, Text(AsStr(self_.attr("ToString")()))));
        return;
    }
    if (_IsVmoException(enclXcp_) && _PyTruth(enclXcp_.attr("_isLogXcp"))) {
        SetEnclosed(self_, enclXcp_);
        return;
    }
    // Reached when the argument is no log exception; nothing has been changed by then. The kind is
    // fetched for the report and may be missing if this exception was cleaned up.
    const std::optional<K> kind = KindOf(self_);
    const std::string kindName = kind ? std::string(CompactName(*kind)) : std::string(_CommonDefines::_STR_NONE);
    _VmoRaiseSystemExit(Report(_EFwPhraseID::eLogMsg_VmoException_TID_007, kindName, Text(enclXcp_)));
}

void RaiseHostSystemExit(h msg_) {
    // Returns normally in release mode, so a call of this function or of _VmoRaiseSystemExit does
    // not end the caller. Callers with code after it need their own return.
    if (_VmoException::_IsReleaseMode())
        return;
    _PyRaise(PyExc_SystemExit, msg_);
}

// ---- _VmoBaseException.

K NativeKind(h baseXcp_) {
    // The first matching row wins, so a subclass must stand above its base: PermissionError and
    // FileNotFoundError derive from OSError and would be reported as eBaseExceptionOSError if that
    // row came first. A ConnectionError has no row of its own and matches OSError; a ValueError
    // matches none and gets eBaseException.
    const std::pair<PyObject*, K> table[] = {
        {PyExc_AssertionError, K::eBaseExceptionAssertionErrorr},
        {PyExc_AttributeError, K::eBaseExceptionAttributeError},
        {PyExc_PermissionError, K::eBaseExceptionPermissionError},
        {PyExc_NameError, K::eBaseExceptionNameError},
        {PyExc_FileNotFoundError, K::eBaseExceptionFileNotFoundError},
        {PyExc_OSError, K::eBaseExceptionOSError},
        {PyExc_SyntaxError, K::eBaseExceptionSyntaxError},
        {PyExc_SystemError, K::eBaseExceptionSystemError},
        {PyExc_SystemExit, K::eBaseExceptionSystemExit},
        {PyExc_TypeError, K::eBaseExceptionTypeError},
        {PyExc_KeyboardInterrupt, K::eBaseExceptionKeyboardInterrupt},
    };
    for (const auto& [cls, kind] : table) {
        if (_PyIsInstance(baseXcp_, cls))
            return kind;
    }
    return K::eBaseException;
}

// Wraps a native exception, or a framework exception of the eVSystemExitException kind. Other
// framework exceptions and objects that are no exception instances are refused, None and exception
// classes among them. A refusal here happens before the kind is set, so a new instance stays
// without one; BaseClone recognises a failed construction by that.
void InitBaseException(h self_, h baseXcp_, h tb_, h taskID_) {
    const _PyRecursionScope nesting(kNesting);
    const auto data = DataOrNew<_VmoBaseException>(self_);
    // Ids of an earlier __init__ are dropped before the checks, so a refused call leaves none
    // behind and a later CleanUp finds nothing to do.
    data->_SetIDs(std::nullopt, {});
    const bool framework = _IsVmoException(baseXcp_);
    if (framework && !_PyTruth(baseXcp_.attr("_isVSystemExitXcp"))) {
        _VmoRaiseSystemExit(Report(_EFwPhraseID::eLogMsg_VmoException_TID_008, Text(baseXcp_)));
        return;
    }
    if (!framework && PyExceptionInstance_Check(baseXcp_.ptr()) == 0) {
        _VmoRaiseSystemExit(Report(_EFwPhraseID::eLogMsg_VmoException_TID_009, Text(baseXcp_)));
        return;
    }
    // The id is drawn after the checks, so arguments refused above use up no number. It is set
    // before the kind, so a reader that sees the kind of a new instance also finds its id.
    data->_SetIDs(_LogUniqueID::_GetNextUniqueID(), _LogValueOf(taskID_));
    const K kind = framework ? K::eBaseExceptionVSystemExit : NativeKind(baseXcp_);
    // The message is passed as none on purpose: _VmoExceptionInit then takes it from the wrapped
    // exception.
    _VmoExceptionInit(self_, data, nb::cast(kind), nb::none(), tb_, baseXcp_);
}

// Equal when both hold the same kind, message, traceback and enclosed object. An
// exception without a kind (blank or cleaned up) equals only another without one.
bool BaseIsEqual(h self_, h rhs_) {
    const _PyRecursionScope nesting(kNesting);
    // The remaining comparison reads properties that framework exceptions have, so other objects
    // are ruled out first and compare as unequal instead of failing on a missing attribute.
    if (rhs_.is_none() || !_IsVmoException(rhs_))
        return false;
    nb::object rhsKind = rhs_.attr("xcpType");
    if (rhsKind.is_none())
        return !KindOf(self_).has_value();
    // The ids are left out, as is the call stack. Enclosed native exceptions compare as Python
    // does by default, by identity: two wrappers of one ValueError object with the same traceback
    // are equal, wrappers of two separate ValueError("x") objects are not. An enclosed framework
    // exception is compared by its own __eq__.
    return _PyEquals(self_.attr("xcpType"), rhsKind) && _PyEquals(self_.attr("message"), rhs_.attr("message")) &&
           _PyEquals(self_.attr("traceback"), rhs_.attr("traceback")) &&
           _PyEquals(self_.attr("_enclosedXcp"), rhs_.attr("_enclosedXcp"));
}

// Builds a second wrapper around the same enclosed exception instead of copying fields, so kind
// and message are derived anew. The enclosed object is shared, not cloned. An exception that was
// cleaned up or never completed has no clone.
nb::object BaseClone(h self_) {
    const _PyRecursionScope nesting(kNesting);
    const auto data = _VmoXcpDataOf<_VmoBaseException>(self_);
    if (!data || !data->_eExceptionType())
        return nb::none();
    nb::object clone = _NewVmoBaseException(self_.attr("_enclosedXcp"), self_.attr("traceback"), self_.attr("dtaskUID"));
    const auto cloneData = _VmoXcpDataOf<_VmoBaseException>(clone);
    // The construction can fail without raising in release mode, for instance when the enclosed
    // exception was forgotten and none was passed on. The half-made clone has no kind then and is
    // given up.
    if (!cloneData || !cloneData->_eExceptionType()) {
        (void)clone.attr("CleanUp")();
        return nb::none();
    }
    // Replaces the id the constructor has just drawn, so the clone carries the original's unique
    // id and task id.
    cloneData->_SetIDs(data->_uniqueID(), data->_taskID());
    return clone;
}

// Puts together the unique id, the task id if there is one, the type name, the message and the
// traceback or a dash. Values are read through the instance's properties, so hooks overridden in a
// subclass show up in the text.
nb::str BaseToString(h self_) {
    const _PyRecursionScope nesting(kNesting);
    const std::string_view none = _CommonDefines::_STR_NONE;
    std::string text = Report(_EFwPhraseID::eMisc_Shared_FmtStr_010, Text(self_.attr("uniqueID")));
    if (nb::object taskID = self_.attr("dtaskUID"); !taskID.is_none())
        text += Report(_EFwPhraseID::eMisc_Shared_FmtStr_010, Text(taskID));
    std::string typeName;
    if (nb::object encl = self_.attr("_enclosedXcp"); !encl.is_none()) {
        // The class name of the enclosed object says more than the kind: a wrapped ValueError
        // prints as ValueError, while its kind eBaseException would give BaseException. The kind
        // serves when the enclosed object is gone.
        typeName = Text(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(encl.ptr()))).attr("__name__"));
    } else {
        const std::optional<K> kind = KindOf(self_);
        typeName = kind ? std::string(CompactName(*kind)) : std::string(none);
    }
    nb::object tb = self_.attr("traceback");
    text += Report(_EFwPhraseID::eVmoException_VmoBaseException_ToString_01, typeName, Text(self_.attr("message")),
                   tb.is_none() ? std::string(_CommonDefines::_CHAR_SIGN_DASH) : Text(tb));
    return PyText(text);
}

void BaseCleanUpHook(h self_) {
    const _PyRecursionScope nesting(kNesting);
    const auto data = _VmoXcpDataOf<_VmoBaseException>(self_);
    // The unique id decides who cleans up. _ClearIDs tests and clears it under one lock, so of two
    // threads one gets true and goes on to the shared clean-up, and the other leaves here.
    if (!data || !data->_ClearIDs())
        return;  // cleaned up before, or never completed
    _VmoExceptionCleanUpHook(self_);
}

// ---- _XTaskXcpImpl and _XTaskXcpBase.

bool IsAnonymousCode(h errCode_) {
    // Rules out none and foreign objects before the conversion below. A bool passes, being an int
    // in Python.
    if (!PyLong_Check(errCode_.ptr()))
        return false;
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(errCode_, overflow);
    // An integer beyond the range of long long, such as 2**70, sets overflow. It cannot be the
    // anonymous code, and value must not be relied on then.
    return overflow == 0 && value == _LogErrorCode::_GetAnonymousErrorCode();
}

// Fills the exception of an application task from single values or from another exception. With
// clone_ given, the other arguments are ignored, bDieXcp_ included. The values are kept as they
// come, without the type checks _VmoExceptionInit makes.
void InitXTaskImpl(h self_, h uid_, h xm_, h ec_, h tb_, h cst_, h bDieXcp_, h clone_) {
    const _PyRecursionScope nesting(kNesting);
    const auto data = DataOrNew<_XTaskXcpImpl>(self_);
    // The attribute lookups below can raise. Clearing first makes sure that ids of an earlier
    // __init__ do not survive such a failure.
    data->_SetIDs({}, {});
    nb::object uid = nb::borrow(uid_), msg = nb::borrow(xm_), code = nb::borrow(ec_), tb = nb::borrow(tb_),
               cst = nb::borrow(cst_);
    bool die = false;
    if (clone_.is_none()) {
        die = _PyTruth(bDieXcp_);
    } else {
        msg = clone_.attr("_message");
        code = clone_.attr("errorCode");
        tb = clone_.attr("_traceback");
        cst = clone_.attr("_callstack");
        uid = clone_.attr("uniqueID");
        die = _PyTruth(clone_.attr("_isXTaskDieException"));
    }
    // The ids go in before the kind. These are two separate locks, so a reader in between may see
    // new ids with the old kind, or with no kind on a new instance.
    data->_SetIDs(_LogValueOf(uid), _LogValueOf(code));
    data->_InitRoot(die ? K::eXTaskDieException : K::eXTaskException, _LogValueOf(msg), _LogValueOf(tb),
                    _LogValueOf(cst));
    InitHostException(self_, msg);
}

nb::str XTaskImplToString(h self_) {
    const _PyRecursionScope nesting(kNesting);
    const auto data = _VmoXcpDataOf<_XTaskXcpImpl>(self_);
    // Message and call stack come from one snapshot and belong together. The ids are read under
    // locks of their own. Without data each part prints as none rather than failing.
    const _VmoXcpRootImpl::_Fields fields = data ? data->_GetFields() : _VmoXcpRootImpl::_Fields{};
    const nb::object uid = data ? _PyObjectOf(data->_uniqueID()) : nb::none();
    const nb::object code = data ? _PyObjectOf(data->_errorCode()) : nb::none();
    std::string text = Report(_EFwPhraseID::eVmoException_XTaskExceptionBase_ToString_01, Text(uid));
    // The code appears in brackets only when it tells something: none and the anonymous code are
    // left out.
    if (!code.is_none() && !IsAnonymousCode(code))
        text.append(_CommonDefines::_CHAR_SIGN_LEFT_SQUARED_BRACKET)
            .append(Text(code))
            .append(_CommonDefines::_CHAR_SIGN_RIGHT_SQUARED_BRACKET);
    text.append(_CommonDefines::_CHAR_SIGN_SPACE).append(Text(_PyObjectOf(fields.xcpMsg)));
    // The call stack is optional; its trailing white space is stripped so that the text does not
    // end in blank lines.
    if (!fields.cst.isNone())
        text += Report(_EFwPhraseID::eLogItem_ToString_01, Text(nb::str(_PyObjectOf(fields.cst)).attr("rstrip")()));
    return PyText(text);
}

nb::object WrappedXcp(h self_) {
    return GetAttr(self_, kXcpAttr);
}

void InitXTaskBase(h self_, h xcp_) {
    const _PyRecursionScope nesting(kNesting);
    nb::object xcp = nb::borrow(xcp_);
    // Anything that is no _XTaskXcpImpl becomes the message of a new one, with kind
    // eXTaskException and neither id nor error code. A str is taken as it is, other values by
    // their str(): None gives the message "None", ValueError("bad") gives "bad".
    if (!_PyIsInstance(xcp_, _XTaskXcpImplClass())) {
        nb::object msg = PyUnicode_Check(xcp_.ptr()) != 0 ? nb::borrow(xcp_) : nb::object(nb::str(xcp_));
        nb::dict kwargs;
        kwargs["xm_"] = msg;
        xcp = _XTaskXcpImplClass()(**kwargs);
    }
    nb::setattr(self_, kXcpAttr, xcp);
    // The host part receives no message, since the wrapped object holds it and __str__ asks that
    // object for the text.
    InitHostException(self_, nb::none());
}

// A query of _XTaskXcpBase: the wrapped object's attribute; none without one.
_PyAttr WrappedQuery(const char* name_, const char* attr_) {
    // The two names differ because the wrapped class keeps its values under underscored names:
    // uniqueID here reads _uniqueID there, and the plain uniqueID of the wrapped object is the
    // constant none of the root base. The closure keeps the pointer, so pass a literal.
    return {name_, _PyProperty([attr_](h self) {
                const _PyRecursionScope nesting(kNesting);
                nb::object xcp = WrappedXcp(self);
                return xcp.is_none() ? nb::none() : nb::object(xcp.attr(attr_));
            })};
}

nb::handle ApiTaskXcpClass() {
    // The class is normally bound by _BindVmoExceptionNames; the import is for a call that comes
    // before that.
    return apiTaskXcpClass.GetOrBind([] { return nb::module_::import_(kApiModule).attr("ITaskException"); });
}

}  // namespace

// ---- The C++ entries.

nb::handle _VmoXcpRootBaseClass() {
    // This and the next four functions give C++ code the classes even if it runs before Python
    // code has imported the module.
    return rootBaseClass.GetOrImport(kVmoExceptionModule);
}

nb::handle _VmoExceptionClass() {
    return vmoXcpClass.GetOrImport(kVmoExceptionModule);
}

nb::handle _VmoBaseExceptionClass() {
    return baseXcpClass.GetOrImport(kVmoExceptionModule);
}

nb::handle _XTaskXcpImplClass() {
    return xtaskImplClass.GetOrImport(kVmoExceptionModule);
}

nb::handle _XTaskXcpBaseClass() {
    return xtaskBaseClass.GetOrImport(kVmoExceptionModule);
}

bool _IsVmoXcpRoot(h obj_) {
    // The wider test: it also holds for _XTaskXcpImpl and _XTaskXcpBase, which are no framework
    // exceptions in the sense of _IsVmoException.
    return _PyIsInstance(obj_, _VmoXcpRootBaseClass());
}

bool _IsVmoException(h obj_) {
    return _PyIsInstance(obj_, _VmoExceptionClass());
}

bool _IsApiTaskException(h obj_) {
    return _PyIsInstance(obj_, ApiTaskXcpClass());
}

// Calls the Python class, so construction takes the same path as from Python, InitBaseException
// with its checks included. In release mode a refused argument still gives back an object, but one
// without a kind.
nb::object _NewVmoBaseException(h baseXcp_, h tb_, h taskID_) {
    nb::dict kwargs;
    kwargs["tb_"] = tb_;
    kwargs["taskID_"] = taskID_;
    return _VmoBaseExceptionClass()(baseXcp_, **kwargs);
}

nb::object _WrappedSysOpXcp(h sysOpXcp_, h tb_, h taskID_) {
    // Wrapping twice changes nothing: a wrapper comes back as the same object, and tb_ and taskID_
    // are then ignored, as they are for none.
    if (sysOpXcp_.is_none() || _PyIsInstance(sysOpXcp_, _VmoBaseExceptionClass()))
        return nb::borrow(sysOpXcp_);
    return _NewVmoBaseException(sysOpXcp_, tb_, taskID_);
}

// True for an API task exception whose class has the expected outermost name. The qualified name
// of a nested class lists its enclosing classes, so "Outer.Inner" is judged by "Outer"; a name
// without a dot is judged whole, since find then returns npos and substr takes everything.
bool _HMETA(h xcp_) {
    if (!_IsApiTaskException(xcp_))
        return false;
    const nb::str qualName(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(xcp_.ptr()))).attr("__qualname__"));
    // This local has to stay: the view in the next line points into it.
    const std::string name = _PyFormatted(qualName);
    const std::string_view first = std::string_view(name).substr(0, name.find(_CommonDefines::_CHAR_SIGN_DOT));
    return first == _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_VmoException_TID_010);
}

bool _IsLogXcp(h xx_) {
    // The class test comes first because other objects need not have the attribute; any object can
    // be passed, None included.
    return _IsVmoException(xx_) && _PyTruth(xx_.attr("_isLogXcp"));
}

bool _IsXTXcp(h xx_) {
    return _HMETA(xx_) || _PyIsInstance(xx_, _XTaskXcpBaseClass());
}

// An API task exception counts only when it says it is a die exception.
bool _IsXTDieXcp(h xx_) {
    // The two families answer differently: an API task exception by its method isDieException, a
    // wrapper by the property that reads the kind of its wrapped object. A wrapper without a
    // wrapped object answers none, which counts as false.
    if (_HMETA(xx_))
        return _PyTruth(xx_.attr("isDieException")());
    return _PyIsInstance(xx_, _XTaskXcpBaseClass()) && _PyTruth(xx_.attr("_isDieXcp"));
}

// The common constructor of framework exceptions. The arguments are checked in turn: kind,
// message, traceback, enclosed object. The first bad one ends the call through Refuse, and none of
// the given values is stored until all have passed. Callers bring the data object, so a subclass
// can supply its own type of it.
void _VmoExceptionInit(h self_, const std::shared_ptr<_VmoException>& data_, h eXcpType_, h xcpMsg_, h tb_, h enclXcp_) {
    const _PyRecursionScope nesting(kNesting);
    // InitBaseException has attached its data already, so nothing is done for it here; other
    // callers may hand in data the instance does not carry yet.
    if (_CppOf<_VmoXcpRootImpl>(self_) != data_)
        Attach(self_, data_);
    // Done before the checks, so that a refused second __init__ does not keep the object enclosed
    // by the first.
    SetEnclosed(self_, nb::none());
    // None and values outside the enumeration give no member and are refused, whereas the __init__
    // of _VmoXcpRootImpl takes them as eBaseException.
    const std::optional<K> kind = _MemberOf<K>(eXcpType_);
    if (!kind) {
        Refuse(self_, *data_, Report(_EFwPhraseID::eLogMsg_VmoException_TID_001, Text(eXcpType_)));
        return;
    }
    const std::string kindName(_EnumName(*kind));
    if (!xcpMsg_.is_none() && PyUnicode_Check(xcpMsg_.ptr()) == 0) {
        Refuse(self_, *data_, Report(_EFwPhraseID::eLogMsg_VmoException_TID_002, kindName, Text(xcpMsg_)));
        return;
    }
    if (!tb_.is_none() && PyUnicode_Check(tb_.ptr()) == 0) {
        Refuse(self_, *data_, Report(_EFwPhraseID::eLogMsg_VmoException_TID_003, kindName, Text(tb_)));
        return;
    }
    const bool enclosesFramework = !enclXcp_.is_none() && _IsVmoException(enclXcp_);
    // Wants an instance: the class ValueError itself is refused, ValueError() is accepted.
    if (!enclXcp_.is_none() && PyExceptionInstance_Check(enclXcp_.ptr()) == 0) {
        Refuse(self_, *data_, Report(_EFwPhraseID::eLogMsg_VmoException_TID_004, kindName, Text(enclXcp_)));
        return;
    }
    // Of the framework's own exceptions only the log and the VSystemExit kind may be enclosed; a
    // die exception inside another is refused, for example. The test asks the instance, so one
    // that was cleaned up has lost its kind and is refused as well.
    if (enclosesFramework && !_PyTruth(enclXcp_.attr("_isLogXcp")) && !_PyTruth(enclXcp_.attr("_isVSystemExitXcp"))) {
        Refuse(self_, *data_, Report(_EFwPhraseID::eLogMsg_VmoException_TID_005, kindName, Text(enclXcp_)));
        return;
    }
    // The enclosed object supplies the message only when none was given: with ValueError("bad")
    // enclosed the message is "bad". An empty text becomes a dash, whether it was passed in or
    // came from ValueError(). From a framework exception shortMessage is taken, which reads the
    // stored message and not the _message hook a subclass may have extended.
    nb::object msg = nb::borrow(xcpMsg_);
    if (msg.is_none() && !enclXcp_.is_none())
        msg = nb::str(enclosesFramework ? nb::object(enclXcp_.attr("shortMessage")) : nb::borrow(enclXcp_));
    if (msg.is_none() || PyUnicode_GET_LENGTH(msg.ptr()) == 0)
        msg = nb::str(_CommonDefines::_CHAR_SIGN_DASH.data(), _CommonDefines::_CHAR_SIGN_DASH.size());
    // Stored before the kind, because a cleaner clears the kind first and then takes the enclosed
    // object. In the reverse order a cleaner running in between would miss it and the reference
    // would remain.
    SetEnclosed(self_, enclXcp_);
    data_->_InitRoot(*kind, _LogValueOf(msg), _LogValueOf(tb_), {});
    InitHostException(self_, msg);
}

// The shared part of the clean-up: clears the data, detaches the enclosed object and cleans that
// up if it belongs to the framework. A subclass hook that overrides _CleanUp calls this function
// and not _VmoExceptionCleanUp, which would lead back to the hook.
void _VmoExceptionCleanUpHook(h self_) {
    const _PyRecursionScope nesting(kNesting);
    const std::shared_ptr<_VmoXcpRootImpl> data = _VmoXcpDataOf(self_);
    if (!data)
        return;
    // Clearing the kind is the one step that decides: two cleaners never both pass.
    const std::optional<_VmoXcpRootImpl::_Fields> cleared = data->_ClearRoot();
    if (!cleared)
        return;
    // Read from the raw attribute: the _enclosedXcp property would drop a framework exception
    // without a unique id, and its CleanUp would never be called.
    nb::object encl = EnclosedObject(self_);
    // Detached before the call below, so a chain that leads back to this exception finds nothing
    // more to follow. The local keeps the object alive until then.
    SetEnclosed(self_, nb::none());
    if (_IsVmoException(encl))
        (void)encl.attr("CleanUp")();
}

void _VmoExceptionCleanUp(h self_) {
    // The call goes through the instance, so the most derived _CleanUp runs: for a
    // _VmoBaseException that is BaseCleanUpHook, which clears the ids and then calls
    // _VmoExceptionCleanUpHook.
    const _PyRecursionScope nesting(kNesting);
    (void)self_.attr("_CleanUp")();
}

void _VmoRaiseSystemExit(const std::string& msg_) {
    RaiseHostSystemExit(PyText(msg_));
}

// ---- The module.

void _BindVmoExceptionNames(nb::module_& m_) {
    // Comes first, since the next line reads ITaskException from the module.
    _BindModuleImports(m_, kBoundNames);
    (void)apiTaskXcpClass.BindOnce(m_.attr("ITaskException"));
}

void _BindVmoExceptionKinds(nb::module_& m_) {
    (void)_BindPyEnum<K>(
        m_, {.name = "_EVmoXcpType",
             .base = _HostEnumBase("Enum"),
             .members = _EnumTable<K>::entries,
             .attrs = {{"compactName", _PyProperty([](K self) {
                            // A view into the enumeration's name table, not a text of its own, so
                            // its length goes along to the Python string.
                            const std::string_view name = CompactName(self);
                            return nb::str(name.data(), name.size());
                        })},
                       {"_isXTaskException", _PyProperty([](K self) { return IsXTaskException(self); })},
                       {"_isXTaskDieException", _PyProperty([](K self) { return IsXTaskDieException(self); })},
                       {"_isLogXcp", _PyProperty([](K self) { return IsLogXcp(self); })},
                       {"_isDieXcp", _PyProperty([](K self) { return IsDieXcp(self); })},
                       {"_isInternalErrorXcp", _PyProperty([](K self) { return IsInternalErrorXcp(self); })},
                       {"_isVSystemExitXcp", _PyProperty([](K self) { return IsVSystemExitXcp(self); })},
                       {"_isBaseException", _PyProperty([](K self) { return IsBaseException(self); })},
                       {"_isBaseExceptionAtrributeError",
                        _PyProperty([](K self) { return IsBaseExceptionAttributeError(self); })}},
             .unique = true});
}

// Creates the two base classes and has to run before _BindVmoException and _BindXTaskExceptions,
// which derive from them.
void _BindVmoExceptionRoots(nb::module_& m_) {
    // The root base answers its queries with none, so code that catches any of these exceptions
    // can ask for uniqueID or errorCode without testing the class first. Subclasses override what
    // they can answer.
    const nb::object rootBase = _MakePyException(
        m_, {.name = "_VmoXcpRootBase",
             .bases = nb::make_tuple(nb::handle(PyExc_Exception)),
             .attrs = {{"__init__", _PyMethod("__init__", &InitHostException, nb::arg("xcpMsg_").none() = nb::none())},
                       NoneProperty("_isDieXcp"),
                       NoneProperty("uniqueID"),
                       NoneProperty("message"),
                       NoneProperty("errorCode"),
                       NoneProperty("callstack"),
                       NoneProperty("traceback")}});
    (void)rootBaseClass.BindOnce(rootBase);

    const auto init = [](h self, h eXcpType, h xcpMsg, h tb, h cst) {
        const auto data = DataOrNew<_VmoXcpRootImpl>(self);
        // No argument is refused here: an unknown or missing kind becomes eBaseException inside
        // _InitRoot, and the message is kept even if it is no text.
        data->_InitRoot(_MemberOf<K>(eXcpType), _LogValueOf(xcpMsg), _LogValueOf(tb), _LogValueOf(cst));
        InitHostException(self, xcpMsg);
    };
    (void)rootImplClass.BindOnce(_MakePyException(
        m_, {.name = "_VmoXcpRootImpl",
             .bases = nb::make_tuple(rootBase),
             .attrs = {{"__init__", _PyMethod("__init__", init, nb::arg("eXcpType_").none() = nb::none(),
                                              nb::arg("xcpMsg_").none() = nb::none(), nb::arg("tb_").none() = nb::none(),
                                              nb::arg("cst_").none() = nb::none())},
                       {"_isXTaskException", _PyProperty([](h self) {
                            const std::optional<K> kind = KindOf(self);
                            // Wider than the property of the same name on the kind itself: here a
                            // die exception of a task counts as a task exception too, there it
                            // does not.
                            return kind.has_value() && (IsXTaskException(*kind) || IsXTaskDieException(*kind));
                        })},
                       KindTest("_isXTaskDieException", &IsXTaskDieException),
                       {"_message", _PyProperty([](h self) { return _PyObjectOf(FieldsOf(self).xcpMsg); })},
                       {"_callstack", _PyProperty([](h self) { return _PyObjectOf(FieldsOf(self).cst); })},
                       {"_traceback", _PyProperty([](h self) { return _PyObjectOf(FieldsOf(self).tb); })},
                       {"_exceptionTypeName", _PyProperty([](h self) -> nb::object {
                            const std::optional<K> kind = KindOf(self);
                            // After clean-up there is no kind and hence no type name, so callers
                            // must expect none.
                            if (!kind)
                                return nb::none();
                            const std::string_view name = CompactName(*kind);
                            return nb::str(name.data(), name.size());
                        })},
                       {"_eExceptionType", _PyProperty([](h self) { return KindObject(KindOf(self)); })}}}));
}

void _BindVmoException(nb::module_& m_) {
    const auto init = [](h self, h eXcpType, h xcpMsg, h tb, h enclXcp) {
        // The data is created before the checks, so even a refused instance has data to hold its
        // blank state.
        _VmoExceptionInit(self, DataOrNew<_VmoException>(self), eXcpType, xcpMsg, tb, enclXcp);
    };
    // Public names such as uniqueID or message look up the underscored hook on the instance, and
    // the hooks here mostly answer none. A subclass therefore overrides _uniqueID, not uniqueID;
    // the errorCode query and the enclosed-exception test then follow by themselves.
    const nb::object vmoXcp = _MakePyException(
        m_,
        {.name = "_VmoException",
         .bases = nb::make_tuple(rootImplClass.Get()),
         .attrs = {{"__init__", _PyMethod("__init__", init, nb::arg("eXcpType_").none() = nb::none(),
                                          nb::arg("xcpMsg_").none() = nb::none(), nb::arg("tb_").none() = nb::none(),
                                          nb::arg("enclXcp_").none() = nb::none())},
                   {"__str__", _PyMethod("__str__",
                                         [](h self) {
                                             const _PyRecursionScope nesting(kNesting);
                                             // The path is __str__, ToString, then the _ToString
                                             // hook; AsStr turns an answer that is none or no text
                                             // into a str.
                                             return AsStr(self.attr("ToString")());
                                         })},
                   {"__eq__", _PyMethod("__eq__", &Equality, nb::arg("rhs_").none())},
                   KindTest("isVmoBaseXcp", &IsBaseException),
                   HookQuery("isClone", "_isClone"),
                   HookQuery("uniqueID", "_uniqueID"),
                   HookQuery("dtaskUID", "_taskID"),
                   HookQuery("dtaskName", "_taskName"),
                   HookQuery("xcpTypeName", "_exceptionTypeName"),
                   HookQuery("xcpType", "_eExceptionType"),
                   HookQuery("message", "_message"),
                   {"shortMessage", _PyProperty([](h self) { return _PyObjectOf(FieldsOf(self).xcpMsg); })},
                   HookQuery("traceback", "_traceback"),
                   HookQuery("callstack", "_callstack"),
                   {"errorCode", _PyProperty(&ErrorCode)},
                   {"Clone", _PyMethod("Clone",
                                       [](h self) {
                                           const _PyRecursionScope nesting(kNesting);
                                           return nb::object(self.attr("_Clone")());
                                       })},
                   {"ToString", _PyMethod("ToString",
                                          [](h self) {
                                              const _PyRecursionScope nesting(kNesting);
                                              return nb::object(self.attr("_ToString")());
                                          })},
                   {"CleanUp", _PyMethod("CleanUp", &_VmoExceptionCleanUp)},
                   _PyStaticAttr("_RaiseSystemExit", &RaiseHostSystemExit, nb::arg("msg_").none()),
                   _PyStaticAttr(
                       "_DepInjection", [](h, h bRelMode) { _VmoException::_DepInjection(_PyTruth(bRelMode)); },
                       nb::arg("dinjCmd_").none(), nb::arg("bRelMode_").none()),
                   KindTest("_isLogXcp", &IsLogXcp),
                   KindTest("_isDieXcp", &IsDieXcp),
                   KindTest("_isInternalErrorXcp", &IsInternalErrorXcp),
                   KindTest("_isVSystemExitXcp", &IsVSystemExitXcp),
                   {"_isClone", _PyProperty([](h) { return false; })},
                   NoneProperty("_uniqueID"),
                   NoneProperty("_taskID"),
                   NoneProperty("_taskName"),
                   {"_enclosedFatalEntry", _PyProperty([](h self) {
                        const _PyRecursionScope nesting(kNesting);
                        // By default the entry is that of the enclosed exception, asked in turn,
                        // so the search moves inwards until a class answers with its own entry or
                        // nothing more is enclosed.
                        nb::object logXcp = self.attr("_enclosedLogXcp");
                        return logXcp.is_none() ? nb::none() : nb::object(logXcp.attr("_enclosedFatalEntry"));
                    })},
                   {"_enclosedXcp", _PyProperty(&EnclosedXcp)},
                   {"_enclosedLogXcp", _PyProperty(&EnclosedLogXcp)},
                   NoneProperty("_nestedLogXcp"),
                   {"_ToString", _PyMethod("_ToString",
                                           [](h self) {
                                               const _PyRecursionScope nesting(kNesting);
                                               // Uses the message query and not the stored field,
                                               // so a subclass that overrides _message changes its
                                               // text form as well.
                                               return nb::object(self.attr("message"));
                                           })},
                   {"_CleanUp", _PyMethod("_CleanUp", &_VmoExceptionCleanUpHook)},
                   {"_Clone", _PyMethod("_Clone", [](h) { return nb::none(); })},
                   {"_SetEnclosedLogXcp", _PyMethod("_SetEnclosedLogXcp", &SetEnclosedLogXcp, nb::arg("enclXcp_").none())}}});
    (void)vmoXcpClass.BindOnce(vmoXcp);

    (void)baseXcpClass.BindOnce(_MakePyException(
        m_, {.name = "_VmoBaseException",
             .bases = nb::make_tuple(vmoXcp),
             .attrs = {{"__init__", _PyMethod("__init__", &InitBaseException, nb::arg("baseXcp_").none(),
                                              nb::arg("tb_").none() = nb::none(), nb::arg("taskID_").none() = nb::none())},
                       {"_uniqueID", _PyProperty([](h self) -> nb::object {
                            const auto data = _VmoXcpDataOf<_VmoBaseException>(self);
                            // No number both before a successful __init__ and after clean-up.
                            // EnclosedXcp of an outer exception takes that as the sign to forget
                            // this one.
                            const std::optional<long long> uid = data ? data->_uniqueID() : std::nullopt;
                            return uid ? nb::object(nb::int_(*uid)) : nb::none();
                        })},
                       {"_taskID", _PyProperty([](h self) {
                            const auto data = _VmoXcpDataOf<_VmoBaseException>(self);
                            return data ? _PyObjectOf(data->_taskID()) : nb::none();
                        })},
                       {"_IsEqual", _PyMethod("_IsEqual", &BaseIsEqual, nb::arg("rhs_").none())},
                       {"_SetTaskID", _PyMethod(
                                          "_SetTaskID",
                                          [](h self, h taskID) {
                                              // Without data the call does nothing; it does not
                                              // create any, as that would make an unfinished
                                              // instance look initialised.
                                              if (const auto data = _VmoXcpDataOf<_VmoBaseException>(self))
                                                  data->_SetTaskID(_LogValueOf(taskID));
                                          },
                                          nb::arg("taskID_").none())},
                       {"_Clone", _PyMethod("_Clone", &BaseClone)},
                       {"_ToString", _PyMethod("_ToString", &BaseToString)},
                       {"_CleanUp", _PyMethod("_CleanUp", &BaseCleanUpHook)}}}));
}

// Both base classes must be bound by now. _XTaskXcpImpl carries C++ data; _XTaskXcpBase derives
// from the root base instead and carries none, just a reference to the object it wraps.
void _BindXTaskExceptions(nb::module_& m_) {
    (void)xtaskImplClass.BindOnce(_MakePyException(
        m_,
        {.name = "_XTaskXcpImpl",
         .bases = nb::make_tuple(rootImplClass.Get()),
         .attrs = {{"__init__", _PyMethod("__init__", &InitXTaskImpl, nb::kw_only(), nb::arg("uid_").none() = nb::none(),
                                          nb::arg("xm_").none() = nb::none(), nb::arg("ec_").none() = nb::none(),
                                          nb::arg("tb_").none() = nb::none(), nb::arg("cst_").none() = nb::none(),
                                          nb::arg("bDieXcp_").none() = false, nb::arg("clone_").none() = nb::none())},
                   {"__str__", _PyMethod("__str__", &XTaskImplToString)},
                   KindTest("_isDieXcp", &IsXTaskDieException),
                   {"_uniqueID", _PyProperty([](h self) {
                        const auto data = _VmoXcpDataOf<_XTaskXcpImpl>(self);
                        return data ? _PyObjectOf(data->_uniqueID()) : nb::none();
                    })},
                   {"_errorCode", _PyProperty([](h self) {
                        const auto data = _VmoXcpDataOf<_XTaskXcpImpl>(self);
                        return data ? _PyObjectOf(data->_errorCode()) : nb::none();
                    })}}}));

    (void)xtaskBaseClass.BindOnce(_MakePyException(
        m_, {.name = "_XTaskXcpBase",
             .bases = nb::make_tuple(rootBaseClass.Get()),
             .attrs = {{"__init__", _PyMethod("__init__", &InitXTaskBase, nb::arg("xcp_").none())},
                       {"__str__", _PyMethod("__str__",
                                             [](h self) {
                                                 const _PyRecursionScope nesting(kNesting);
                                                 // Uses the wrapped object's own text, that is
                                                 // XTaskImplToString; without a wrapped object the
                                                 // result is "None".
                                                 return nb::str(WrappedXcp(self));
                                             })},
                       WrappedQuery("_isDieXcp", "_isDieXcp"),
                       WrappedQuery("uniqueID", "_uniqueID"),
                       {"message", _PyProperty([](h self) -> nb::object {
                            const _PyRecursionScope nesting(kNesting);
                            nb::object xcp = WrappedXcp(self);
                            nb::object msg = xcp.is_none() ? nb::none() : nb::object(xcp.attr("_message"));
                            // Unlike the other queries of this class, message does not answer
                            // none: a missing wrapped object or message gives the text for none.
                            if (msg.is_none())
                                return nb::str(_CommonDefines::_STR_NONE.data(), _CommonDefines::_STR_NONE.size());
                            return msg;
                        })},
                       WrappedQuery("errorCode", "_errorCode"),
                       WrappedQuery("callstack", "_callstack"),
                       WrappedQuery("traceback", "_traceback")}}));

    // The predicates accept any object, None included, and answer false for one that is no
    // exception of theirs, so an except block can call them without a test of its own.
    m_.def("_HMETA", &_HMETA, nb::arg("xcp_").none());
    m_.def("_IsLogXcp", &_IsLogXcp, nb::arg("xx_").none());
    m_.def("_IsXTXcp", &_IsXTXcp, nb::arg("xx_").none());
    m_.def("_IsXTDieXcp", &_IsXTDieXcp, nb::arg("xx_").none());
}

}  // namespace velmor
