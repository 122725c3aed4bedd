// The Python class _LogItem over the C++ entry, and the faces of C++-made entries.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kTaskKitModule = modpath::taskkit;

// Filled by _BindLogItem. MakeFace and ArgsOf read it with a plain Get because both run later: the
// first is registered after the binding, the second is reached from __init__ of the bound class.
_PyProcessRef logItemClass;
// Stays empty until TaskXPhaseClass finds the enumeration; a failed lookup is not stored, so a
// later call tries again.
_PyProcessRef taskXPhaseClass;

// The shared pointer keeps the C++ entry alive for the length of the call, whatever happens to the
// face meanwhile. An object that carries no _LogItem, such as an instance made by __new__ without
// __init__, raises instead.
std::shared_ptr<_LogItem> ItemOf(nb::handle self_) {
    return _FwObjectOrRaise<_LogItem>(self_, "_LogItem");
}

// A text of the entry; what it kept of a host's string comes back unchanged.
nb::object TextObject(const std::optional<std::string>& text_) {
    // Tests presence and not content, so an empty text still goes out through _LogValue and does
    // not turn into None.
    return text_ ? _PyObjectOf(_LogValue(*text_)) : nb::none();
}

// The phase enumeration of the task support, once it is there.
nb::object TaskXPhaseClass() {
    if (nb::handle known = taskXPhaseClass.Get(); known.is_valid())
        return nb::borrow(known);
    // The None default covers a module that is loaded but lacks the name so far, for instance
    // midway through a circular import. A failing import still throws.
    const nb::object cls = nb::getattr(nb::module_::import_(kTaskKitModule), "_ETaskXPhaseID", nb::none());
    if (cls.is_none())
        return {};
    return nb::borrow(taskXPhaseClass.BindOnce(cls));
}

// The phase as it was given; an entry without one is in eNA (0).
nb::object PhaseObject(const std::optional<_LogTaskXPhase>& xph_) {
    // A member kept as a foreign object goes back as it was given, without a lookup of the
    // enumeration.
    if (xph_ && xph_->member.foreign() != nullptr)
        return _PyObjectOf(xph_->member);
    // Example: no phase gives 0, which becomes the enumeration's member for 0, or the plain int 0
    // while the enumeration cannot be found.
    const int value = xph_ ? xph_->value : 0;
    if (const nb::object cls = TaskXPhaseClass(); cls.is_valid())
        return cls(value);
    return nb::int_(value);
}

// A phase member (or its integer): the member as given, with its integer value.
std::optional<_LogTaskXPhase> PhaseOf(nb::handle phase_) {
    if (phase_.is_none())
        return std::nullopt;
    // An int is its own number, and so is a member of an int-based enumeration, since PyLong_Check
    // accepts subclasses; other objects are asked for their value attribute. One without it raises
    // AttributeError, and a number too large for an int fails in the cast.
    const nb::object value = PyLong_Check(phase_.ptr()) ? nb::borrow(phase_) : nb::object(phase_.attr("value"));
    return _LogTaskXPhase(_LogValueOf(phase_), nb::cast<int>(value));
}

nb::object FaceOf(const std::shared_ptr<_LogItem>& item_) {
    return item_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(item_)) : nb::none();
}

// The face of a C++-made entry of the base kind: a new instance carrying it.
nb::object MakeFace(const std::shared_ptr<_IRDLogRP>& provider_) {
    std::shared_ptr<_LogItem> item = std::dynamic_pointer_cast<_LogItem>(provider_);
    if (!item)
        return {};
    const nb::handle cls = logItemClass.Get();
    // __init__ must not run here: Init would create and attach a second entry instead of the one
    // to be carried. __new__ is a static method, so the class has to be passed as an argument too.
    nb::object face = _PyChecked(PyObject_CallMethod(cls.ptr(), "__new__", "O", cls.ptr()));
    _AttachFwObject(face, std::move(item));
    return face;
}

// Turns the Python arguments into _LogItemArgs without touching the entry being made. cloneby ends
// in one of four states: monostate for None, the source entry, a fresh empty entry, or
// _NotALogItem.
_LogItemArgs ArgsOf(nb::handle logType_, nb::handle taskName_, nb::handle taskID_, nb::handle shortMsg_,
                    nb::handle longMsg_, nb::handle cloneby_, nb::handle doSkipSetup_, nb::handle xrn_,
                    nb::handle bXTaskTask_) {
    // bXTaskTask keeps three states, with None as unset and apart from False; doSkipSetup has just
    // two.
    _LogItemArgs args{.logType = _MemberOf<_ELogType>(logType_),
                      .taskName = _LogValueOf(taskName_),
                      .taskID = _LogValueOf(taskID_),
                      .shortMsg = _LogValueOf(shortMsg_),
                      .longMsg = _LogValueOf(longMsg_),
                      .cloneby = std::monostate(),
                      .doSkipSetup = _PyTruth(doSkipSetup_),
                      .xrn = _LogValueOf(xrn_),
                      .bXTaskTask = bXTaskTask_.is_none() ? std::nullopt : std::optional(_PyTruth(bXTaskTask_))};
    if (cloneby_.is_none())
        return args;
    // The order of the tests matters: an instance of the class that carries no C++ entry fails the
    // first one but passes the isinstance test, and a fresh entry then stands for it. A str passes
    // neither and becomes _NotALogItem, which leaves the judgement to _SetUp. PyObject_IsInstance
    // can also answer -1 for an error, hence the status check.
    if (std::shared_ptr<_LogItem> source = _FwObjectOf<_LogItem>(cloneby_))
        args.cloneby = std::shared_ptr<const _LogItem>(std::move(source));
    else if (_PyCheckedStatus(PyObject_IsInstance(cloneby_.ptr(), logItemClass.Get().ptr())) == 1)
        args.cloneby = std::shared_ptr<const _LogItem>(std::make_shared<_LogItem>());  // never set up: invalid
    else
        args.cloneby = _NotALogItem{};
    return args;
}

// The callable is stored in the property and called as const. It gets a non-const entry, which the
// getter of _recStr needs, and has to return by value, because the pointer from ItemOf is released
// when the getter ends.
template <class F>
_PyAttr ItemProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](nb::handle self) { return f(*ItemOf(self)); })};
}

// A property of a log value of the entry.
_PyAttr ValueProperty(const char* name_, _LogValue (_LogItem::*get_)() const) {
    return {name_, _PyProperty([get_](nb::handle self) { return _PyObjectOf(((*ItemOf(self)).*get_)()); })};
}

_PyAttr FlagProperty(const char* name_, bool (_LogItem::*get_)() const) {
    return {name_, _PyProperty([get_](nb::handle self) { return ((*ItemOf(self)).*get_)(); })};
}

// Converts the arguments, attaches a new entry to self_, then sets it up. Conversion comes first
// so that an argument that throws leaves self_ as it was.
void Init(nb::handle self_, nb::handle logType_, nb::handle taskName_, nb::handle taskID_, nb::handle shortMsg_,
          nb::handle longMsg_, nb::handle cloneby_, nb::handle doSkipSetup_, nb::handle xrn_, nb::handle bXTaskTask_) {
    const _LogItemArgs args =
        ArgsOf(logType_, taskName_, taskID_, shortMsg_, longMsg_, cloneby_, doSkipSetup_, xrn_, bXTaskTask_);
    auto item = std::make_shared<_LogItem>();
    _AttachFwObject(self_, item);  // first: a rejected set-up cleans up through the face's own hooks
    // What _SetUp throws goes on to the Python caller, with the entry already attached.
    item->_SetUp(args);
}

// Sets class-level switches from Python. The command argument is accepted but not read: the C++
// side gets eDontCare whatever was passed. The defaults of the other arguments stand in ItemAttrs.
void ClsDepInjection(nb::handle, nb::handle bHLMode_, nb::handle bUserFmt_, nb::handle includeUniqueID_,
                     nb::handle includeTimestamp_, nb::handle includeTaskName_, nb::handle includeTaskID_,
                     nb::handle includeFuncName_, nb::handle includeFileName_, nb::handle includeLineNo_,
                     nb::handle includeCallstack_, nb::handle includeRaisedByInfo_, nb::handle includeEuNum_,
                     nb::handle includeErrImp_, nb::handle includeExecPhase_) {
    // Four fields keep None apart from False: bHLMode, includeEuNum, includeErrImp and
    // includeExecPhase. With just a command given, bHLMode arrives unset, includeUniqueID true and
    // includeTaskName false.
    _LogItem::_ClsDepInjection(_EDepInjCmd::eDontCare,
                               {.bHLMode = _PyTruthOrNone(bHLMode_),
                                .bUserFmt = _PyTruth(bUserFmt_),
                                .includeUniqueID = _PyTruth(includeUniqueID_),
                                .includeTimestamp = _PyTruth(includeTimestamp_),
                                .includeTaskName = _PyTruth(includeTaskName_),
                                .includeTaskID = _PyTruth(includeTaskID_),
                                .includeFuncName = _PyTruth(includeFuncName_),
                                .includeFileName = _PyTruth(includeFileName_),
                                .includeLineNo = _PyTruth(includeLineNo_),
                                .includeCallstack = _PyTruth(includeCallstack_),
                                .includeRaisedByInfo = _PyTruth(includeRaisedByInfo_),
                                .includeEuNum = _PyTruthOrNone(includeEuNum_),
                                .includeErrImp = _PyTruthOrNone(includeErrImp_),
                                .includeExecPhase = _PyTruthOrNone(includeExecPhase_)});
}

void Adapt(nb::handle self_, nb::handle logType_, nb::handle shortMsg_, nb::handle uniqueID_,
           nb::handle bCleanupPermitted_, nb::handle eTaskExecPhaseID_, nb::handle taskName_, nb::handle taskID_) {
    std::optional<_ELogType> logType;
    // The assignment inside the condition runs only for a value other than None. None leaves
    // logType unset and passes, a member sets it, and a value that is no member leaves it empty
    // and raises TypeError before the entry is touched.
    if (!logType_.is_none() && !(logType = _MemberOf<_ELogType>(logType_)))
        throw nb::type_error("_LogItem._Adapt: logType_ must be None or an _ELogType member");
    // The conversions, PhaseOf among them, finish before _Adapt is entered, so one that throws
    // leaves the entry unchanged.
    ItemOf(self_)->_Adapt({.logType = logType,
                           .shortMsg = _LogValueOf(shortMsg_),
                           .uniqueID = _LogValueOf(uniqueID_),
                           .bCleanupPermitted = _PyTruthOrNone(bCleanupPermitted_),
                           .eTaskExecPhaseID = PhaseOf(eTaskExecPhaseID_),
                           .taskName = _LogValueOf(taskName_),
                           .taskID = _LogValueOf(taskID_)});
}

_PyAttrs ItemAttrs() {
    using I = _LogItem;
    using h = nb::handle;
    const auto none = nb::none();
    // Clone calls self._Clone through Python, so an override in a subclass is honoured, while the
    // _Clone entry itself goes to the C++ method. The names _Clone and _SetCleanUpPermission are
    // repeated as strings in the two override runners below and must change together with them.
    return {
        _CarriedCleanedUpFlag(),
        {"__init__",
         _PyMethod("__init__", &Init, _PyAnyArg("logType_"), _PyAnyArg("taskName_") = none, _PyAnyArg("taskID_") = none,
                   _PyAnyArg("shortMsg_") = none, _PyAnyArg("longMsg_") = none, _PyAnyArg("cloneby_") = none,
                   _PyAnyArg("doSkipSetup_") = false, _PyAnyArg("xrn_") = none, _PyAnyArg("bXTaskTask_") = none)},
        FlagProperty("isValid", &I::isValid),
        FlagProperty("isInvalid", &I::isInvalid),
        FlagProperty("isFwApiLog", &I::isFwApiLog),
        FlagProperty("isError", &I::isError),
        FlagProperty("isUserError", &I::isUserError),
        FlagProperty("isFatalError", &I::isFatalError),
        FlagProperty("isKPI", &I::isKPI),
        FlagProperty("isWarning", &I::isWarning),
        FlagProperty("isFreeLog", &I::isFreeLog),
        FlagProperty("isClone", &I::isClone),
        FlagProperty("isPendingResolution", &I::isPendingResolution),
        FlagProperty("hasErrorImpact", &I::hasErrorImpact),
        FlagProperty("hasNoErrorImpact", &I::hasNoErrorImpact),
        FlagProperty("hasNoImpactByFrcLinkage", &I::hasNoImpactByFrcLinkage),
        ValueProperty("uniqueID", &I::uniqueID),
        ItemProperty("logType", [](const I& e) { return e.logType(); }),
        ItemProperty("errorImpact", [](const I& e) { return e.errorImpact(); }),
        ItemProperty("header", [](const I& e) { return TextObject(e.header()); }),
        ValueProperty("message", &I::message),
        ValueProperty("shortMessage", &I::shortMessage),
        ValueProperty("longMessage", &I::longMessage),
        ValueProperty("dtaskName", &I::dtaskName),
        ValueProperty("dtaskUID", &I::dtaskUID),
        ValueProperty("lineNo", &I::lineNo),
        ItemProperty("fileName", [](const I& e) { return TextObject(e.fileName()); }),
        ValueProperty("filePath", &I::filePath),
        ValueProperty("functionName", &I::functionName),
        ItemProperty("timestampMS", [](const I& e) { return e.timestampMS(); }),
        ValueProperty("errorCode", &I::errorCode),
        ValueProperty("xrNumber", &I::xrNumber),
        ItemProperty("taskXPhase", [](const I& e) { return PhaseObject(e.taskXPhase()); }),
        ItemProperty("callstack", [](const I& e) { return TextObject(e.callstack()); }),
        {"IsMyTaskError", _PyMethod(
                              "IsMyTaskError",
                              [](h self, h myTID) { return ItemOf(self)->IsMyTaskError(_LogValueOf(myTID)); },
                              _PyAnyArg("myTID_"))},
        {"IsForeignTaskError", _PyMethod(
                                   "IsForeignTaskError",
                                   [](h self, h myTID) { return ItemOf(self)->IsForeignTaskError(_LogValueOf(myTID)); },
                                   _PyAnyArg("myTID_"))},
        {"Clone", _PyMethod("Clone", [](h self) { return self.attr("_Clone")(); })},
        ItemProperty("_recStr", [](I& e) { return TextObject(e._recStr()); }),
        ItemProperty("_logPacket", [](const I& e) { return _PyLogPacketOf(e._logPacket()); }),
        {"_CleanUpLE", _PyMethod("_CleanUpLE", [](h self) { ItemOf(self)->_CleanUpLE(); })},
        _PyStaticAttr("_IsCompactOutputFormatEnabled", &I::_IsCompactOutputFormatEnabled),
        _PyStaticAttr("_ClsDepInjection", &ClsDepInjection, _PyAnyArg("dinjCmd_"), _PyAnyArg("bHLMode_") = none,
                      _PyAnyArg("bUserFmt_") = false, _PyAnyArg("includeUniqueID_") = true, _PyAnyArg("includeTimestamp_") = true,
                      _PyAnyArg("includeTaskName_") = false, _PyAnyArg("includeTaskID_") = false, _PyAnyArg("includeFuncName_") = true,
                      _PyAnyArg("includeFileName_") = true, _PyAnyArg("includeLineNo_") = true, _PyAnyArg("includeCallstack_") = true,
                      _PyAnyArg("includeRaisedByInfo_") = true, _PyAnyArg("includeEuNum_") = none, _PyAnyArg("includeErrImp_") = none,
                      _PyAnyArg("includeExecPhase_") = none),
        FlagProperty("_isClone", &I::_isClone),
        FlagProperty("_isPendingResolution", &I::_isPendingResolution),
        ItemProperty("_logTypeGrpID", [](const I& e) { return e._logTypeGrpID(); }),
        ValueProperty("_xrNumber", &I::_xrNumber),
        ItemProperty("_errorCode2String", [](const I& e) { return TextObject(e._errorCode2String()); }),
        ValueProperty("_causedBySystemException", &I::_causedBySystemException),
        ValueProperty("_nestedLogXcp", &I::_nestedLogXcp),
        ValueProperty("_taskInstance", &I::_taskInstance),
        _PyHookAttr("_Clone", [](h self) { return FaceOf(ItemOf(self)->_Clone()); }),
        _PyHookAttr("_SetCleanUpPermission",
                    [](h self, h bCleanupPermitted) { ItemOf(self)->_SetCleanUpPermission(_PyTruth(bCleanupPermitted)); },
                    _PyAnyArg("bCleanupPermitted_")),
        {"_ForceCleanUp", _PyMethod("_ForceCleanUp", [](h self) { ItemOf(self)->_ForceCleanUp(); })},
        {"_Adapt", _PyMethod("_Adapt", &Adapt, _PyAnyArg("logType_") = none, _PyAnyArg("shortMsg_") = none,
                             _PyAnyArg("uniqueID_") = none, _PyAnyArg("bCleanupPermitted_") = none,
                             _PyAnyArg("eTaskExecPhaseID_") = none, _PyAnyArg("taskName_") = none, _PyAnyArg("taskID_") = none)},
        _PyHookAttr("_ToString", [](h self) { return TextObject(ItemOf(self)->_ToString()); }),
        _PyHookAttr("_CleanUp", [](h self) { ItemOf(self)->_CleanUp(); })};
}

}  // namespace

// Lets C++ run a Python subclass's override. The result tells whether one ran; what the override
// returns is dropped.
bool _RunSetCleanUpPermissionOverride(const _PyFace& face_, bool bCleanupPermitted_) {
    return _PyWithOverride(face_, "_SetCleanUpPermission", [&](const nb::object& hook_) {
               (void)hook_(nb::bool_(bCleanupPermitted_));
               return true;
           }).has_value();
}

// There are three outcomes: an empty optional when no override ran, a null pointer when it ran but
// gave None or an object without a _LogItem, and otherwise the entry of the clone. Test the
// optional before the pointer.
std::optional<std::shared_ptr<_LogItem>> _RunCloneOverride(const _PyFace& face_, std::optional<bool> bCalledByLogXcp_) {
    return _PyWithOverride(face_, "_Clone", [&](const nb::object& hook_) -> std::shared_ptr<_LogItem> {
        // The flag is tested for presence, not truth: unset calls _Clone() without an argument,
        // while false calls _Clone(False), which the override must then accept.
        const nb::object clone = bCalledByLogXcp_ ? hook_(nb::bool_(*bCalledByLogXcp_)) : hook_();
        return clone.is_none() ? nullptr : _FwObjectOf<_LogItem>(clone);
    });
}

nb::handle _LogItemClass() {
    return logItemClass.GetOrImport(kLogItemModule);
}

void _BindLogItem(nb::module_& m_) {
    // Comes first because _IRDLogRP is a base of the new class; if the import fails, nothing has
    // been bound or registered yet.
    const nb::handle provider = nb::module_::import_(kLogPacketModule).attr("_IRDLogRP");
    (void)logItemClass.BindOnce(_MakePyClass(
        m_, {.name = "_LogItem", .bases = nb::make_tuple(_AbsSlotsObjectClass(), provider), .attrs = ItemAttrs()}));
    // Comes last, since MakeFace calls __new__ on the class in logItemClass and needs that slot
    // filled.
    _RegisterRDLogRPFace(&MakeFace);
}

}  // namespace velmor
