// The Python class _PcFaultHandler over the C++ handler. Its owner is the Python subclass
// (a runnable or a framework task): the carried handler reads the owner's queries from
// its face by the names the text database gives them, and runs the subclass's callback.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

// Stands ahead of the code that hands a case ID to Python, because nanobind chooses the conversion
// when that call is compiled.
VELMOR_PY_ENUM_CASTER(velmor::_EPcFaultHandlerCBID)

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Bound at the first set-up that needs it, so loading this module does not import the lock module
// for it.
_PyProcessRef mutexClass;

// Reports the code and gives false, so each check in _ProcUnhandledXcp can report and leave in one
// statement.
bool Refused(_EFwErrorCode code_) {
    vlogapi::_LogOEC(true, code_);
    return false;
}

// A null entry becomes None, the form in which the Python callback sees a case without an entry.
nb::object EntryFace(const std::shared_ptr<_LogItem>& entry_) {
    return entry_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(entry_)) : nb::none();
}

// None becomes a null entry, which the handler's filing turns down with a result and not with an
// exception.
std::shared_ptr<_LogItem> EntryOf(h obj_) {
    return obj_.is_none() ? nullptr : _FwObjectOf<_LogItem>(obj_);
}

// The handler whose owner is a Python subclass. Each owner query attaches the calling
// thread; a face already gone answers as an owner without a task.
class _PyPcFaultHandler final : public _PcFaultHandler {
public:
    // With an owner part, the hooks below go to that part; without one, as for a handler made by
    // the Python __init__, they run the C++ handler's own bodies.
    explicit _PyPcFaultHandler(std::shared_ptr<_PcOwnerPart> part_ = nullptr) : part_(std::move(part_)) {}
    [[nodiscard]] const std::shared_ptr<_PcOwnerPart>& _part() const noexcept { return part_; }

    std::string _ToString() override { return part_ ? part_->_OwnerToString() : _PcFaultHandler::_ToString(); }
    // The part takes over the whole clean-up, and the C++ body does not run from here. A part that
    // wants the fields released has to reach the base body by a qualified call, as the bindings at
    // the end do.
    void _CleanUp() override {
        if (part_)
            part_->_OwnerCleanUp();
        else
            _PcFaultHandler::_CleanUp();
    }
    _ETaskSelfCheckResultID _PcSelfCheck() override {
        return part_ ? part_->_OwnerSelfCheck() : _PcFaultHandler::_PcSelfCheck();
    }
    using _PcFaultHandler::_PcSetLcDelegate;
    void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_) override {
        if (part_)
            part_->_OwnerSetLcDelegate(std::move(lcPxy_), bForceUnset_);
        else
            _PcFaultHandler::_PcSetLcDelegate(std::move(lcPxy_), bForceUnset_);
    }
    // Asks the Python owner anew at each call and keeps no copy. What the query raises passes
    // through to the caller, which is why the booking of a keyboard interrupt guards its own
    // reading of the emblem.
    std::optional<_PcTaskEmblemView> _PcOwnerTaskEmblem() override {
        return Ask<std::optional<_PcTaskEmblemView>>([](h face_) -> std::optional<_PcTaskEmblemView> {
            return _PcTaskEmblemViewOf(OwnerQuery(face_, _EFwPhraseID::ePreDefinedMethod_TaskEmblem));
        });
    }
    bool _PcOwnerHasTaskError() override {
        return Ask<bool>([](h face_) { return !OwnerQuery(face_, _EFwPhraseID::ePreDefinedMethod_TaskError).is_none(); });
    }
    // Only None counts as missing: an owner whose number is 0 still has one. The task error is
    // judged the same way.
    bool _PcOwnerHasXrNumber() override {
        return Ask<bool>([](h face_) { return !OwnerQuery(face_, _EFwPhraseID::ePreDefinedMethod_XRNumber).is_none(); });
    }
    // An owner without this attribute is read as None and so as not aborting.
    bool _PcOwnerIsAborting() override {
        return Ask<bool>([](h face_) { return _PyTruth(nb::getattr(face_, "isAborting", nb::none())); });
    }
    _EExecutionCmdID _PcOwnerStateCommand() override {
        // The neutral answer is given explicitly: the default R() would be the enumeration's zero
        // value, while an owner that cannot be asked has to abort.
        return Ask<_EExecutionCmdID>([](h face_) { return MapPyExecState2ExecCmdID(face_); }, _EExecutionCmdID::eAbortOrFailed);
    }
    std::string _PcOwnerClassName() override {
        return Ask<std::string>([](h face_) { return nb::cast<std::string>(face_.type().attr("__name__")); },
                                _PcFaultHandler::_PcOwnerClassName());
    }
    // None and an empty list stay apart, because the processing aborts on the first and goes on
    // with the second. The entries are copied, so the caller's list survives a later clearing; a
    // None item becomes a null entry, which the comparison with the pending ones skips.
    std::optional<_PcErrorList> _GetStoredFFEsList() override {
        return Ask<std::optional<_PcErrorList>>([](h face_) -> std::optional<_PcErrorList> {
            const nb::object stored = StoredList(face_);
            if (stored.is_none())
                return std::nullopt;
            _PcErrorList entries;
            for (h item : stored)
                entries.push_back(EntryOf(item));
            return entries;
        });
    }
    void _ClearStoredFFEsList() override {
        Ask<bool>([](h face_) {
            const nb::object stored = StoredList(face_);
            // Clears the very object the getter returned, so a getter that hands out a copy would
            // leave the stored entries in place.
            if (!stored.is_none())
                (void)stored.attr("clear")();
            return true;
        });
    }
    void _UpdateSFFEsPS() override {
        // The method is optional and its result is dropped; the true below only gives Ask a value
        // to return.
        Ask<bool>([](h face_) {
            const nb::object update = nb::getattr(face_, "_UpdateSFFEsPS", nb::none());
            if (!update.is_none())
                (void)update();
            return true;
        });
    }
    _EExecutionCmdID _ProcErrorHandlerCallback(_EPcFaultHandlerCBID cbID_, std::shared_ptr<_LogItem> curFE_,
                                               std::optional<_PcErrorList> lstFFE_) override {
        // Without an override the C++ default answers directly, and no Python call is made for it.
        if (!_PyHasOverride(_PyFaceLink(), "_ProcErrorHandlerCallback"))
            return _PcFaultHandler::_ProcErrorHandlerCallback(cbID_, std::move(curFE_), std::move(lstFFE_));
        return Ask<_EExecutionCmdID>(
            [&](h face_) {
                const nb::object callback = face_.attr("_ProcErrorHandlerCallback");
                // The case decides the keyword: foreign errors come as lstFFE_, every other case
                // as curFE_. An override must keep both parameter names, or the call fails with a
                // TypeError.
                if (cbID_ == _EPcFaultHandlerCBID::eProcessObservedForeignFatalErrors) {
                    nb::object lst = nb::none();
                    // None and a list mean different things to the owner: None says that stored
                    // errors are no longer pending, a list carries those that are.
                    if (lstFFE_) {
                        nb::list faces;
                        for (const auto& e : *lstFFE_)
                            faces.append(EntryFace(e));
                        lst = std::move(faces);
                    }
                    return ExecCmdConvertFrom(callback(cbID_, nb::arg("lstFFE_") = lst));
                }
                return ExecCmdConvertFrom(callback(cbID_, nb::arg("curFE_") = EntryFace(curFE_)));
            },
            _EExecutionCmdID::eAbortOrFailed);
    }

private:
    const std::shared_ptr<_PcOwnerPart> part_;

    // The owner's query of that name; a missing query answers none, like one that does.
    // A missing query reads as None; any other failure of the owner's query passes on.
    static nb::object OwnerQuery(h face_, _EFwPhraseID name_) {
        return _PyGetAttrOr(face_, _FwTDbCore::GetText(name_).c_str(), nb::none());
    }
    // An owner without the getter reads like one whose getter returns None: it has no stored list.
    static nb::object StoredList(h face_) {
        const nb::object get = nb::getattr(face_, "_GetStoredFFEsList", nb::none());
        return get.is_none() ? nb::none() : get();
    }

    // Runs a query on the owner's face and returns neutral_ when the interpreter cannot be used or
    // the face is gone. Exceptions from the query are not caught here.
    template <class R, class F>
    R Ask(F&& ask_, R neutral_ = R()) {
        // Declared before the owner reference, so it is destroyed after it: the reference must be
        // dropped while the thread is still attached.
        const _AttachScope attached;
        if (!attached.canRun())
            return neutral_;
        PyObject* face = _PyFaceLink().AcquireRef();
        if (face == nullptr)
            return neutral_;
        // Takes over the reference just acquired, which keeps the owner alive during the query and
        // releases it also when the query raises.
        const nb::object owner = nb::steal(face);
        return ask_(owner);
    }
};

// Callers use the result without a null check, relying on the exception for an object that carries
// no handler.
std::shared_ptr<_PcFaultHandler> HandlerOf(h self_) {
    return _FwObjectOrRaise<_PcFaultHandler>(self_, "_PcFaultHandler");
}

void SetUp(h self_, h ma_) {
    const std::shared_ptr<_PcFaultHandler> eh = HandlerOf(self_);
    const h cls = mutexClass.GetOrBind([] { return nb::module_::import_(modpath::lockres).attr("_Mutex"); });
    // The type is checked before the C++ set-up is entered. Another object, None included, leaves
    // the handler as it was and raises nothing.
    if (!_BaseKit::_IsInstance(ma_, cls, true)) {
        if (eh->_isSetUp())
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00498);  // the check comes after this report
        return;
    }
    eh->_SetUpPcEH(std::dynamic_pointer_cast<_Mutex>(_LockResOf(ma_)));
}

// Takes self and the three callback arguments without looking at them. It gives the same report
// and command as the C++ default, for a Python caller that reaches the base method.
nb::object DefaultCallback(h, h, h, h) {
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00487);
    return nb::cast(_EExecutionCmdID::eAbortOrFailed);
}

}  // namespace

void _PyPcSetUp(nb::handle self_, nb::handle ma_) {
    // Runs the body directly where the object uses this class's own hook; otherwise the call goes
    // through the attribute, so that a subclass's override is honoured.
    if (_PyTakesHookBody(self_, "_SetUpPcEH"))
        SetUp(self_, ma_);
    else
        (void)self_.attr("_SetUpPcEH")(ma_);
}

// Tells only whether the answer is known, not what it is: a handler that is set up but no listener
// gives true.
bool _PyPcIsForeignListenerKnown(nb::handle self_) {
    if (_PyTakesHookBody(self_, "_isForeignErrorListener"))
        return HandlerOf(self_)->_isForeignErrorListener().has_value();
    return !self_.attr("_isForeignErrorListener").is_none();
}

std::optional<_PcTaskEmblemView> _PcTaskEmblemViewOf(nb::handle emblem_) {
    if (emblem_.is_none())
        return std::nullopt;
    // Attributes the emblem lacks are read as None, so a partial emblem gives empty values and
    // false flags instead of an error.
    return _PcTaskEmblemView{
        .dtaskUID = _LogValueOf(_PyGetAttrOr(emblem_, "dtaskUID", nb::none())),
        .dtaskName = _LogValueOf(_PyGetAttrOr(emblem_, "dtaskName", nb::none())),
        .hasForeignErrorListnerTaskRight = _PyTruth(_PyGetAttrOr(emblem_, "hasForeignErrorListnerTaskRight", nb::none())),
        .isFwHub = _PyTruth(_PyGetAttrOr(emblem_, "isFwHub", nb::none()))};
}

std::shared_ptr<_PcFaultHandler> _MakePyPcFaultHandler(std::shared_ptr<_PcOwnerPart> part_) {
    return std::make_shared<_PyPcFaultHandler>(std::move(part_));
}

// Null has two meanings here: the handler is not of the Python-owned kind, or it is but was made
// without a part.
std::shared_ptr<_PcOwnerPart> _PcOwnerPartOf(const _PcFaultHandler& eh_) noexcept {
    const auto* py = dynamic_cast<const _PyPcFaultHandler*>(&eh_);
    return py != nullptr ? py->_part() : nullptr;
}

// True only when the exception was logged here as an unhandled native one. False comes silently
// when the handler is not set up or the task's own error already accounts for the exception, and
// after a report when a check fails. The checks run from the exception's kind to its ID and then
// its task, so the reported code names the first one that failed.
bool _ProcUnhandledXcp(_PcFaultHandler& eh_, nb::handle xcp_) {
    if (!eh_._isSetUp())
        return false;
    if (!_IsVmoXcpRoot(xcp_))
        return Refused(_EFwErrorCode::VFE_00491);
    const bool isXT = _IsXTXcp(xcp_);
    // Left empty for an XT exception, so the tests on vx below apply only to the other kind.
    const h vx = !isXT && _IsVmoException(xcp_) ? xcp_ : h();
    if (!isXT && !vx)
        return Refused(_EFwErrorCode::VFE_00492);
    const bool wrapsNative = vx && _PyTruth(vx.attr("isVmoBaseXcp"));
    if (vx && !wrapsNative && !_PyTruth(vx.attr("_isLogXcp")) && !_PyTruth(vx.attr("_isDieXcp")))
        return Refused(_EFwErrorCode::VFE_00493);
    _LogValue uid;
    if (isXT) {
        // An XT exception is matched through the logged entry its ID leads to, and it is that
        // entry's ID which is compared with the own error below.
        const _LogValue te = logapi::_GetCurrentXTaskErrorEntry(_LogValueOf(xcp_.attr("uniqueID")));
        if (te.isNone())
            return Refused(_EFwErrorCode::VFE_00494);
        uid = _LogValueOf(_PyObjectOf(te).attr("uniqueID"));
    } else {
        uid = _LogValueOf(vx.attr("uniqueID"));
    }
    // Decided before the own error is read: a wrapped native exception needs no filed entry to be
    // logged.
    if (wrapsNative) {
        logapi::_LogUnhandledVmoBaseXcpEC(_EFwErrorCode::FE_00018, _LogValueOf(vx));
        return true;
    }
    const std::shared_ptr<_LogItem> cur = eh_._curOwnError();
    const std::optional<_PcTaskEmblemView> emblem = eh_._myTaskEmblem();
    // Only this kind is tested for its task. Without an emblem the exception's task is compared
    // with an empty value.
    if (vx && !(_LogValueOf(vx.attr("dtaskUID")) == (emblem ? emblem->dtaskUID : _LogValue())))
        return Refused(_EFwErrorCode::VFE_00495);
    if (!cur)
        return Refused(_EFwErrorCode::VFE_00496);
    // With exception ID 41, a current error 41 is the same error, and a fatal 57 outranks it: both
    // end silently. A current 57 that is not fatal matches neither test and is reported as
    // VFE_00497.
    if (cur->uniqueID() == uid || cur->isFatalError())
        return false;
    return Refused(_EFwErrorCode::VFE_00497);
}

_EExecutionCmdID _PyPcProcErrors(h self_, bool bCheckForFEOnly_) { return HandlerOf(self_)->_ProcErrors(bCheckForFEOnly_); }

void _BindPcFaultHandler(nb::module_& m_) {
    // Makes an argument that may be left out or given as None, so an override's caller can pass
    // just the keyword its case needs.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    (void)_BindPyEnum<_EPcFaultHandlerCBID>(m_, {.name = "_EPcFaultHandlerCBID",
                                                 .base = _FwIntEnumClass(),
                                                 .members = _EnumTable<_EPcFaultHandlerCBID>::entries,
                                                 .unique = true});
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self) { _AttachFwObject(self, std::make_shared<_PyPcFaultHandler>()); })},
        _PyHookAttr("_ProcErrorHandlerCallback", &DefaultCallback, nb::arg("cbID_").none(), optional("curFE_"),
                    optional("lstFFE_")),
        _PyHookProperty("_isForeignErrorListener", [](h self) { return HandlerOf(self)->_isForeignErrorListener(); }),
        {"_curOwnError", _PyProperty([](h self) { return EntryFace(HandlerOf(self)->_curOwnError()); })},
        {"_AddError", _PyMethod("_AddError", [](h self, h e) { return HandlerOf(self)->_AddError(EntryOf(e)); },
                                nb::arg("euEEntry_").none())},
        _PyHookAttr("_ProcErrors", [](h self, h feOnly) { return _PyPcProcErrors(self, _PyTruth(feOnly)); },
                    nb::arg("bCheckForFEOnly_").none() = false),
        {"_ProcUnhandledXcp", _PyMethod("_ProcUnhandledXcp", [](h self, h xcp) { return _ProcUnhandledXcp(*HandlerOf(self), xcp); },
                                        nb::arg("xcp_").none())},
        _PyHookAttr("_SetUpPcEH", &SetUp, nb::arg("ma_").none()),
        _PyHookAttr("_ToString",
                    [](h self) -> nb::object {
                        const std::shared_ptr<_PcFaultHandler> eh = HandlerOf(self);
                        // The qualified call runs the C++ body itself. A virtual call would land
                        // in the override, which hands over to the owner part when there is one.
                        const std::string text = eh->_PcFaultHandler::_ToString();
                        // A handler not set up yields an empty text, which Python sees as None and
                        // not as an empty string.
                        return text.empty() ? nb::none() : nb::object(nb::str(text.data(), text.size()));
                    }),
        _PyHookAttr("_CleanUp", [](h self) { HandlerOf(self)->_PcFaultHandler::_CleanUp(); }),
    };
    (void)_MakePyClass(m_, {.name = "_PcFaultHandler",
                            .bases = nb::make_tuple(nb::module_::import_(kLcDelegateClientModule).attr("_LcDelegateClient")),
                            .attrs = std::move(attrs)});
}

}  // namespace velmor
