// The Python classes of the log exception and its kinds, over the C++ data they carry.
#include <nanobind/nanobind.h>

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/loganomaly.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/exceptions.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <array>
#include <utility>

namespace nb = nanobind;

namespace velmor {

void _BindLogAnomaly(nb::module_& m_);

namespace {

using h = nb::handle;
using T = _ELogType;

_PyProcessRef anomalyClass;

// The kind queries and the type names, by the entry's log type. An API fatal type is
// named as its framework twin, so its exception has a text form too.
struct _KindRow {
    const char* query;
    T logType;
    _EFwPhraseID typeName;
};
// One row serves two uses: AnomalyAttrs makes a query property from it and ToString takes the type
// name from it. A log type without a row has no text form and is reported there.
constexpr std::array<_KindRow, 7> kKinds{{
    {"isFatalException", T::FTL, _EFwPhraseID::eLogAnomaly_TypeName_Fatal},
    {"isBadUseException", T::FTL_BU, _EFwPhraseID::eLogAnomaly_TypeName_BadUse},
    {"isImplErrorException", T::FTL_IE, _EFwPhraseID::eLogAnomaly_TypeName_ImplError},
    {"isNotImplementedException", T::FTL_NIY, _EFwPhraseID::eLogAnomaly_TypeName_NotImplemented},
    {"isSystemOperationErrorException", T::FTL_SOE, _EFwPhraseID::eLogAnomaly_TypeName_SystemOpERR},
    {"isSystemOperationRaisedException", T::FTL_SOX, _EFwPhraseID::eLogAnomaly_TypeName_SystemOpXCP},
    {"isNestedErrorException", T::FTL_NERR, _EFwPhraseID::eLogAnomaly_TypeName_NestedError},
}};

// The kinds: class name, framework type, API type (the framework type when none).
struct _KindClass {
    const char* name;
    T logType;
    T apiLogType;
};
// Only the first kind has a separate API type. The system-operation-exception and nested-error
// kinds are not listed because their constructors take other arguments.
constexpr std::array<_KindClass, 5> kPlainKinds{{
    {"_LogAnomalyFatal", T::FTL, T::XFTL},
    {"_LogAnomalyBadUse", T::FTL_BU, T::FTL_BU},
    {"_LogAnomalyImplError", T::FTL_IE, T::FTL_IE},
    {"_LogAnomalyNotImplemented", T::FTL_NIY, T::FTL_NIY},
    {"_LogAnomalySystemOpERR", T::FTL_SOE, T::FTL_SOE},
}};

// Doubles as the type test for arbitrary arguments: callers take null to mean that the object is
// no log exception.
std::shared_ptr<_LogAnomaly> DataOf(h self_) {
    return _VmoXcpDataOf<_LogAnomaly>(self_);
}

// Reading has a side effect: an entry found invalid is forgotten, and from then on the exception
// answers as one without an entry. Each operation should therefore call this once and work on the
// pointer it got.
std::shared_ptr<_FatalLog> Entry(h self_) {
    const auto data = DataOf(self_);
    return data ? data->_enclosedFatalEntry() : nullptr;
}

nb::object LoganomalyFaceOf(const std::shared_ptr<_FatalLog>& entry_) {
    return entry_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(entry_)) : nb::none();
}

std::string ClassName(h obj_) {
    return _PyStrText(obj_.type().attr("__name__"));
}

// Callers go on after this call, so each must be in a state that works without the entry it asked
// for.
void Report(const std::string& text_) {
    _VmoRaiseSystemExit(text_);
}

// The construction of every kind: an adopted entry stays its giver's; one built here
// is this exception's own.
void LoganomalyInit(h self_, h logType_, h errCode_, h taskName_, h taskID_, h shortMsg_, h longMsg_, h sysOpXcp_,
          h xcpTraceback_, h initByFE_, h xrn_) {
    auto data = std::make_shared<_LogAnomaly>();
    // No log type means FTL. A value that is not a member leaves the optional empty, and that is
    // passed on to the new entry as it is.
    const std::optional<T> logType = logType_.is_none() ? std::optional(T::FTL) : _MemberOf<T>(logType_);
    std::shared_ptr<_FatalLog> given;
    bool checksPassed = true;
    if (!initByFE_.is_none()) {
        given = _FwObjectOf<_FatalLog>(initByFE_);
        if (!given) {
            checksPassed = false;
            Report(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_001), ClassName(initByFE_)));
        } else if (given->isInvalid()) {
            checksPassed = false;
            Report(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_002));
        }
    }
    std::shared_ptr<_FatalLog> entry;
    bool owned = false;
    // This test comes before adoption, so an FTL_SOX exception needs sysOpXcp_ even when initByFE_
    // brings a valid entry. CloneBase depends on this and passes both.
    if (logType == T::FTL_SOX && sysOpXcp_.is_none()) {
        Report(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_003));
    } else if (checksPassed && given) {
        // The remaining arguments are ignored for an adopted entry, and its log type is not
        // compared with logType_. The kind queries read the entry, so they follow its type and not
        // the class of the exception.
        entry = given;
    } else if (checksPassed) {
        const nb::object wrapped = _WrappedSysOpXcp(sysOpXcp_, xcpTraceback_, taskID_);
        _FatalLogArgs args{.ej = _ErrorJournalArgsOf(logType_, errCode_, taskName_, taskID_, shortMsg_, longMsg_,
                                                     nb::none(), nb::bool_(false), xrn_),
                           .vmoBaseXcp = _LogValueOf(wrapped)};
        // The conversion above saw logType_ as given, possibly None; the resolved type replaces
        // it, so that None builds an FTL entry.
        args.ej.errLogType = logType;
        entry = _FatalLog::Create(args);
        // An entry that comes out of its set-up invalid is released here and never enclosed. The
        // exception is still constructed, with a dash as its message.
        if (entry->isInvalid()) {
            entry->CleanUp();
            entry.reset();
        }
        owned = entry != nullptr;
    }
    const nb::object message = entry ? _PyObjectOf(entry->message())
                                     : nb::object(nb::str(_CommonDefines::_CHAR_SIGN_DASH.data(),
                                                          _CommonDefines::_CHAR_SIGN_DASH.size()));
    // The data is complete before the base part receives it. The back reference is set last, once
    // self_ is an initialised exception; for an adopted entry it replaces the reference to the
    // exception that carried the entry before.
    data->_Enclose(entry, owned);
    _VmoExceptionInit(self_, data, nb::cast(_EVmoXcpType::eLogAnomaly), message);
    if (entry)
        entry->_SetLogAnomaly(_LogValueOf(self_));
}

std::optional<T> EntryType(h self_) {
    const auto entry = Entry(self_);
    return entry ? entry->logType() : std::nullopt;
}

// Without a valid entry the type is empty and equals no row, so every kind query answers False
// instead of raising.
_PyAttr KindQuery(const _KindRow& row_) {
    return {row_.query, _PyProperty([t = row_.logType](h self) { return EntryType(self) == t; })};
}

// A query the entry answers; none without a valid entry.
_PyAttr EntryQuery(const char* name_, _LogValue (_LogItem::*get_)() const) {
    return {name_, _PyProperty([get_](h self) {
                // The local shared pointer keeps the entry alive during the getter, even if
                // another thread detaches or releases it meanwhile.
                const auto entry = Entry(self);
                return entry ? _PyObjectOf(((*entry).*get_)()) : nb::none();
            })};
}

// The entry's clone for a log exception: through a Python subclass's _Clone when it has one.
std::shared_ptr<_FatalLog> CloneForLogXcp(_FatalLog& entry_) {
    // The argument true tells the clone that a log exception is asking. Otherwise the entry would
    // clone its carrying exception, which would lead back here without end. An override that
    // returns something other than a fatal entry gives null, and CloneBase then returns None.
    if (std::optional<std::shared_ptr<_LogItem>> viaFace = _RunCloneOverride(entry_._PyFaceLink(), true))
        return std::dynamic_pointer_cast<_FatalLog>(*viaFace);
    return entry_._CloneFL(true);
}

// A new exception of cls_ around a clone of self_'s entry, owning that clone.
nb::object CloneBase(h cls_, h self_) {
    // From the cloning of the entry until _TakeOwnership at the end, no exception is responsible
    // for the clone. A return in between must release it here, as the failure branch does.
    const auto entry = Entry(self_);
    if (!entry)
        return nb::none();
    const std::shared_ptr<_FatalLog> clone = CloneForLogXcp(*entry);
    if (!clone)
        return nb::none();
    const nb::object cloneFace = LoganomalyFaceOf(clone);
    nb::object result;
    if (entry->logType() == T::FTL_NERR) {
        // Assembled directly: the nested kind's constructor would re-stamp the clone.
        const nb::object nested = nb::getattr(self_, "_nestedLogXcp", nb::none());
        // __new__ creates the object without running InitNested, which expects two exceptions and
        // not an entry. LoganomalyInit then adopts the clone with its type and message unchanged.
        result = cls_.attr("__new__")(cls_);
        LoganomalyInit(result, nb::cast(T::FTL_NERR), nb::none(), nb::none(), nb::none(), nb::none(), nb::none(), nb::none(),
             nb::none(), cloneFace, nb::none());
        if (!nested.is_none()) {
            // The nested exception is cloned as well, so that source and result do not share one.
            // If its clone is None, the result simply encloses no nested exception.
            const nb::object nestedClone = nested.attr("Clone")();
            if (!nestedClone.is_none())
                result.attr("_SetEnclosedLogXcp")(nestedClone);
        }
    } else if (entry->logType() == T::FTL_SOX) {
        // The adopted clone keeps its own wrapped exception; this argument only satisfies the
        // constructor's test for FTL_SOX. If the source has none, None is passed, the constructor
        // reports it and adopts nothing, and the branch below releases the clone.
        const nb::object sysXcp = _PyObjectOf(entry->_causedBySystemException());
        result = cls_(sysXcp.is_none() ? nb::none() : nb::object(sysXcp.attr("Clone")()), nb::none(),
                      nb::arg("initByFE_") = cloneFace);
    } else {
        // cls_ is the type of the source, so a Python subclass must keep accepting initByFE_ in
        // its constructor to be clonable.
        result = cls_(nb::arg("initByFE_") = cloneFace);
    }
    const auto data = DataOf(result);
    // The constructor treated the clone as handed in and did not take ownership, so cleaning up
    // the result does not release it. Hence the second, separate clean-up.
    if (!data || !data->_enclosedFatalEntry()) {
        (void)result.attr("CleanUp")();
        clone->CleanUp();
        return nb::none();
    }
    // Only now does the result own the clone and release it with itself.
    data->_TakeOwnership();
    return result;
}

bool LoganomalyIsEqual(h self_, h rhs_) {
    const auto rhs = DataOf(rhs_);
    if (!rhs)
        return false;
    // Identity is tested after the type of rhs_ and before the entries, so an exception equals
    // itself whatever has become of its entry.
    if (self_.is(rhs_))
        return true;
    const auto data = DataOf(self_);
    // The held entry is read instead of the enclosed one, so a comparison never makes an exception
    // forget an invalid entry. Two exceptions without entries are equal. With an entry on the left
    // only, a null pointer goes to the entry's comparison.
    const auto mine = data ? data->_heldEntry() : nullptr;
    const auto theirs = rhs->_heldEntry();
    if (!mine)
        return !theirs;
    return mine->_IsEqual(theirs.get());
}

nb::object ToString(h self_) {
    const auto entry = Entry(self_);
    // Checked again because the entry can become invalid on another thread after Entry has looked
    // at it.
    if (!entry || entry->isInvalid())
        return nb::none();
    // The table holds framework types only. An entry of type XFTL, for example, is looked up as
    // FTL and gets the name of the fatal kind.
    const T t = FwTwin(*entry->logType());
    for (const _KindRow& row : kKinds) {
        if (row.logType == t) {
            const std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_009),
                                                 _FwTDbCore::GetText(row.typeName), entry->ToString());
            return nb::str(text.data(), text.size());
        }
    }
    Report(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_004), std::string(_EnumName(t))));
    return nb::none();
}

// The owned entry is released, an adopted one only forgotten; then the base part.
void CleanUpHook(h self_) {
    // _ReleaseEntry empties the pointer and the flag before it releases, so a repeated clean-up
    // finds nothing and cannot release the entry twice.
    if (const auto data = DataOf(self_))
        (void)data->_ReleaseEntry();
    _VmoExceptionCleanUpHook(self_);
}

_PyAttrs AnomalyAttrs() {
    const auto none = nb::none();
    _PyAttrs attrs{
        {"__init__", _PyMethod("__init__", &LoganomalyInit, _PyAnyArg("logType_") = none, _PyAnyArg("errCode_") = none,
                               _PyAnyArg("taskName_") = none, _PyAnyArg("taskID_") = none, _PyAnyArg("shortMsg_") = none,
                               _PyAnyArg("longMsg_") = none, _PyAnyArg("sysOpXcp_") = none, _PyAnyArg("xcpTraceback_") = none,
                               _PyAnyArg("initByFE_") = none, _PyAnyArg("xrn_") = none)},
    };
    for (const _KindRow& row : kKinds)
        attrs.push_back(KindQuery(row));
    attrs.push_back(EntryQuery("errorCode", &_LogItem::errorCode));
    attrs.push_back(EntryQuery("shortMessage", &_LogItem::shortMessage));
    attrs.push_back({"_CloneBase", _PyClassMethod("_CloneBase", &CloneBase, _PyAnyArg("cls_"), _PyAnyArg("self_"))});
    attrs.push_back({"_enclosedFatalEntry", _PyProperty([](h self) { return LoganomalyFaceOf(Entry(self)); })});
    attrs.push_back({"_isClone", _PyProperty([](h self) {
                         const auto entry = Entry(self);
                         return entry && entry->isClone();
                     })});
    attrs.push_back(EntryQuery("_uniqueID", &_LogItem::uniqueID));
    attrs.push_back(EntryQuery("_taskID", &_LogItem::dtaskUID));
    attrs.push_back(EntryQuery("_taskName", &_LogItem::dtaskName));
    attrs.push_back({"_callstack", _PyProperty([](h self) -> nb::object {
                         const auto entry = Entry(self);
                         // A missing call stack becomes None, while an empty one stays an empty
                         // string.
                         const auto cs = entry ? entry->callstack() : std::nullopt;
                         return cs ? nb::object(nb::str(cs->data(), cs->size())) : nb::none();
                     })});
    attrs.push_back({"_IsEqual", _PyMethod("_IsEqual", &LoganomalyIsEqual, _PyAnyArg("rhs_"))});
    attrs.push_back({"_DetachEnclosedFatalEntry", _PyMethod("_DetachEnclosedFatalEntry", [](h self) {
                         const auto data = DataOf(self);
                         // The entry is handed out whether valid or not. The exception no longer
                         // releases it, so whoever receives the face has to.
                         return LoganomalyFaceOf(data ? data->_Detach() : nullptr);
                     })});
    attrs.push_back({"_ToString", _PyMethod("_ToString", &ToString)});
    attrs.push_back({"_CleanUp", _PyMethod("_CleanUp", &CleanUpHook)});
    return attrs;
}

nb::object CloneAs(h self_) {
    // _CloneBase is a class method and would always bind _LogAnomaly as cls_. Taking __func__
    // gives the plain function, so the actual type of self_ can be passed and the clone of a
    // subclass is of that subclass.
    return anomalyClass.Get().attr("_CloneBase").attr("__func__")(self_.type(), self_);
}

// The constructor of a plain kind: its type, the API flavour where it has one.
_PyAttrs PlainKindAttrs(const _KindClass& kind_) {
    const auto none = nb::none();
    // kind_ is captured by value because the constructor outlives this call.
    auto init = [kind_](h self, h errCode, h taskName, h taskID, h shortMsg, h longMsg, h xrn, h initByFE,
                        h bFwApiLog) {
        // The flag matters only for _LogAnomalyFatal, where it turns FTL into XFTL; the other rows
        // name the same type twice.
        const T t = _PyTruth(bFwApiLog) ? kind_.apiLogType : kind_.logType;
        // Python callers give xrn_ before initByFE_, but LoganomalyInit takes them the other way
        // round. All are plain handles, so the compiler would not notice a swap.
        LoganomalyInit(self, nb::cast(t), errCode, taskName, taskID, shortMsg, longMsg, nb::none(), nb::none(), initByFE, xrn);
    };
    return {{"__init__", _PyMethod("__init__", init, _PyAnyArg("errCode_") = none, _PyAnyArg("taskName_") = none,
                                   _PyAnyArg("taskID_") = none, _PyAnyArg("shortMsg_") = none, _PyAnyArg("longMsg_") = none,
                                   _PyAnyArg("xrn_") = none, _PyAnyArg("initByFE_") = none, _PyAnyArg("bFwApiLog_") = false)},
            {"_Clone", _PyMethod("_Clone", &CloneAs)}};
}

_PyAttrs SysOpXcpAttrs() {
    const auto none = nb::none();
    auto init = [](h self, h sysOpXcp, h xcpTraceback, h errCode, h taskName, h taskID, h shortMsg, h longMsg, h xrn,
                   h initByFE, h bFwApiLog) {
        const T t = _PyTruth(bFwApiLog) ? T::XFTL_SOX : T::FTL_SOX;
        // The order differs from the Python signature here too: sysOpXcp_ and xcpTraceback_ lead
        // there but follow the messages here.
        LoganomalyInit(self, nb::cast(t), errCode, taskName, taskID, shortMsg, longMsg, sysOpXcp, xcpTraceback, initByFE, xrn);
    };
    return {{"__init__", _PyMethod("__init__", init, _PyAnyArg("sysOpXcp_"), _PyAnyArg("xcpTraceback_") = none,
                                   _PyAnyArg("errCode_") = none, _PyAnyArg("taskName_") = none, _PyAnyArg("taskID_") = none,
                                   _PyAnyArg("shortMsg_") = none, _PyAnyArg("longMsg_") = none, _PyAnyArg("xrn_") = none,
                                   _PyAnyArg("initByFE_") = none, _PyAnyArg("bFwApiLog_") = false)},
            {"_causedBySystemException", _PyProperty([](h self) {
                 const auto entry = Entry(self);
                 return entry ? _PyObjectOf(entry->_causedBySystemException()) : nb::none();
             })},
            {"_Clone", _PyMethod("_Clone", &CloneAs)}};
}

// The nested-error kind takes over the main exception's entry (which stays the main
// exception's to release) and encloses the nested exception.
void InitNested(h self_, h mainXcp_, h nestedXcp_) {
    // Stays set only if both exceptions pass their checks. If it is null, LoganomalyInit adopts
    // nothing and builds a new FTL_NERR entry, which this exception then owns, so self_ is
    // initialised in either case.
    std::shared_ptr<_FatalLog> mainEntry;
    const auto mainData = DataOf(mainXcp_);
    if (!mainData) {
        Report(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_005), ClassName(mainXcp_)));
    } else if (!(mainEntry = mainData->_enclosedFatalEntry())) {
        Report(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_006), ClassName(mainXcp_)));
    } else if (const auto nestedData = DataOf(nestedXcp_); !nestedData) {
        // The condition before has already assigned the main entry. Without the reset it would be
        // adopted and restamped although there is no usable nested exception to go with it.
        mainEntry.reset();
        Report(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_007), ClassName(nestedXcp_)));
    } else if (!nestedData->_enclosedFatalEntry()) {
        mainEntry.reset();
        Report(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LogAnomaly_TID_008));
    }
    LoganomalyInit(self_, nb::cast(T::FTL_NERR), nb::none(), nb::none(), nb::none(), nb::none(), nb::none(), nb::none(),
         nb::none(), mainEntry ? LoganomalyFaceOf(mainEntry) : nb::none(), nb::none());
    // Ends before the main entry's type and message are touched when there is nothing adopted or
    // the exception has no type.
    if (!mainEntry || _VmoXcpDataOf(self_)->_eExceptionType() == std::nullopt)
        return;
    // Has to be built before _Adapt, which replaces the short message it includes.
    const std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_009),
                                         ClassName(self_), mainEntry->shortMessage());
    // The main exception still holds this same entry, so the change shows there as well: an FTL_BU
    // main exception answers isNestedErrorException with True afterwards and isBadUseException
    // with False. This is the stamping that CloneBase must not repeat.
    mainEntry->_Adapt({.logType = T::FTL_NERR, .shortMsg = text});
    (void)self_.attr("_SetEnclosedLogXcp")(nestedXcp_);
    if (const auto ei = mainEntry->errorImpact())
        mainEntry->_SetErrorImpact(ei);
}

_PyAttrs NestedAttrs() {
    return {{"__init__", _PyMethod("__init__", &InitNested, _PyAnyArg("mainXcp_"), _PyAnyArg("nestedXcp_"))},
            {"_nestedLogXcp", _PyProperty([](h self) { return nb::object(self.attr("_enclosedLogXcp")); })},
            {"_Clone", _PyMethod("_Clone", &CloneAs)}};
}

}  // namespace

void _BindLogAnomaly(nb::module_& m_) {
    // The base comes first because each kind derives from it, and it is stored before a kind
    // exists because CloneAs looks it up. The kinds add a constructor and _Clone and inherit the
    // rest; the base gets only _CloneBase here.
    const nb::object base = _MakePyException(
        m_, {.name = "_LogAnomaly", .bases = nb::make_tuple(_VmoExceptionClass()), .attrs = AnomalyAttrs()});
    (void)anomalyClass.BindOnce(base);
    for (const _KindClass& kind : kPlainKinds)
        (void)_MakePyException(m_, {.name = kind.name, .bases = nb::make_tuple(base), .attrs = PlainKindAttrs(kind)});
    (void)_MakePyException(m_, {.name = "_LogAnomalySystemOpXCP", .bases = nb::make_tuple(base), .attrs = SysOpXcpAttrs()});
    (void)_MakePyException(m_, {.name = "_LogAnomalyNestedError", .bases = nb::make_tuple(base), .attrs = NestedAttrs()});
}

}  // namespace velmor
