// The runnable as its error handler's owner: the answers come from the Python face,
// which forwards them to the driving task.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_react.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <algorithm>

namespace nb = nanobind;

namespace velmor {
namespace {

// ask_(face) on an attached thread; neutral_ when the face is gone or the host refuses.
template <class R, class F>
R AskRunnableFace(_AbsRunnable& rbl_, F&& ask_, R neutral_ = R()) {
    // Declared first so that it is destroyed last: the reference held by owner must be given up
    // while the thread is still attached. An exception thrown by ask_ is not caught here and
    // reaches the caller.
    const _AttachScope attached;
    // Tested before any Python object is touched. Unless a caller passes its own neutral_, the
    // answer is R(): false for a bool, empty for an optional.
    if (!attached.canRun())
        return neutral_;
    // Null means that the face is gone. Otherwise the reference is ours, and owner keeps the face
    // alive for the whole of ask_.
    PyObject* face = rbl_._PyFaceLink().AcquireRef();
    if (face == nullptr)
        return neutral_;
    const nb::object owner = nb::steal(face);
    return ask_(owner);
}

// The members of the face through which the owner's answers read the driving task:
// each forwards to the task, the facade's public ones through the protected ones.
constexpr const char* kOwnerTaskQueries[] = {
    "taskEmblem", "_isInvalid", "_isInLcCeaseMode", "_lcCeaseTLB", "isRunning", "_isRunning", "isAborting", "_isAborting",
    "isFailed",   "_isFailed",  "isCanceling",      "_isCanceling", "_PcIsMonitoringLcModeChange"};

// The emblem view of the driving task task_, as the face's taskEmblem would give it.
std::optional<_PcTaskEmblemView> OwnerEmblemOfTask(const _RblTaskView& task_) {
    // The emblem comes from one of three places: no task gives none, a task without a C++ part is
    // asked through its Python attribute, and one with a part is read directly.
    if (task_.isNone())
        return std::nullopt;
    _AbsCoreTask* const part = task_.part;
    if (!part)
        return _PcTaskEmblemViewOf(_RblAttr(task_.task, "taskEmblem"));
    // The shared pointer keeps the emblem alive while its values are copied into the view, even if
    // the task lets go of it meanwhile.
    const std::shared_ptr<_TaskEmblem> emblem = part->taskEmblem();
    if (!emblem)
        return std::nullopt;
    // The name is optional: a missing one becomes an empty _LogValue, not an empty text.
    const std::optional<std::string> name = emblem->dtaskName();
    return _PcTaskEmblemView{.dtaskUID = emblem->dtaskUID(),
                             .dtaskName = name ? _LogValue(*name) : _LogValue(),
                             .hasForeignErrorListnerTaskRight = emblem->hasForeignErrorListnerTaskRight(),
                             .isFwHub = emblem->IsOfType(&IsFwHub)};
}

nb::object OwnerCallbackIDFace(_EPcFaultHandlerCBID cbID_) {
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<_EPcFaultHandlerCBID>::Get(), static_cast<long long>(cbID_)));
}

}  // namespace

bool _AbsRunnable::JudgeTaskQueries(nb::handle face_) {
    // Read before the queries are judged. If the class changes in between, the answer is filed
    // under the earlier tag and does not pass for a judgement of the changed class.
    const unsigned int tag = _PyClassVersionTag(Py_TYPE(face_.ptr()));
    // One overridden name is enough to answer false, and the search stops there. The owner's
    // answers then go through the Python attributes, so that the override is respected.
    const bool keeps = std::ranges::all_of(kOwnerTaskQueries, [face_](const char* name_) { return _PyTakesHookBody(face_, name_); });
    // Tag and answer share one word, so a reader gets both in a single atomic load: tag 5 with
    // true is stored as 11, with false as 10. The tag is widened to 64 bits before the shift so
    // that its top bit is kept. A tag of 0 is not stored, and the answer is then just returned.
    if (tag != 0)
        tq_.store((static_cast<std::uint64_t>(tag) << 1) | (keeps ? 1 : 0), std::memory_order_release);
    return keeps;
}

std::optional<_PcTaskEmblemView> _AbsRunnable::_PcOwnerTaskEmblem() {
    // While the class keeps the queries, the emblem is read from the task without a Python
    // property call. Otherwise the face's own taskEmblem decides. Without a face the result is
    // empty.
    return AskRunnableFace<std::optional<_PcTaskEmblemView>>(*this, [this](nb::handle face_) -> std::optional<_PcTaskEmblemView> {
        if (_KeepsTaskQueries(face_))
            return OwnerEmblemOfTask(_RblTaskView(face_));
        return _PcTaskEmblemViewOf(face_.attr("taskEmblem"));
    });
}

namespace {

// Whether task_ has an emblem, told by a plain framework task's C++ part, of the final class:
// no virtual call; none: the emblem's view must be made.
std::optional<bool> OwnerTaskHasEmblem(const _RblTaskView& task_) {
    // The result has three states: true or false is a final answer, while an empty optional tells
    // the caller to take the slower way. Test has_value() first, since an optional holding false
    // is not an empty one.
    if (task_.part)
        return task_.PlainPart()->_holdsTaskEmblem();
    if (task_.isNone())
        return false;
    return std::nullopt;
}

}  // namespace

bool _AbsRunnable::_PcOwnerHasTaskEmblem() {
    // The neutral value is an optional holding false, not an empty one. A missing face thus means
    // "no emblem" at once, while an empty result stands for an overridden query or a task known by
    // its Python face alone.
    const std::optional<bool> plain = AskRunnableFace<std::optional<bool>>(
        *this,
        [this](nb::handle face_) -> std::optional<bool> {
            if (!_KeepsTaskQueries(face_))
                return std::nullopt;
            return OwnerTaskHasEmblem(_RblTaskView(face_));
        },
        std::optional<bool>(false));
    // The slower way attaches again and makes the whole emblem view just to see whether there is
    // one.
    return plain.has_value() ? *plain : _PcOwnerTaskEmblem().has_value();
}

_EExecutionCmdID _AbsRunnable::_ProcErrorsOn(nb::handle face_, const _RblTaskView& task_, std::uint64_t modeWord_, bool bCalm_) {
    // A short cut around _ProcErrors: nothing may be filed, the class must keep the task queries,
    // the emblem must be known without making its view, and _CommandWhileNothingFiled must give a
    // command. If one of these fails, the full processing below runs. The cheap test of this
    // object's own state stands first. With bCalm_ the task is not asked whether it is aborting,
    // and false is passed on.
    if (_NothingFiled() && _KeepsTaskQueries(face_))
        if (const std::optional<bool> hasEmblem = OwnerTaskHasEmblem(task_))
            if (const std::optional<_EExecutionCmdID> res = _CommandWhileNothingFiled(
                    {*hasEmblem, !bCalm_ && task_.Is(_ERblTaskPredicate::eIsAborting), _RblStateCommand(this, task_, bCalm_)}, modeWord_))
                return *res;
    return _ProcErrors();
}

_PcFaultHandler::_PcOwnerStanding _AbsRunnable::_PcOwnerEmblemAndAborting() {
    // All three from one view of the driving task while the face keeps the task queries;
    // the command mapped on this very object, as _PcOwnerStateCommand maps it.
    const std::optional<_PcOwnerStanding> plain = AskRunnableFace<std::optional<_PcOwnerStanding>>(
        *this,
        [this](nb::handle face_) -> std::optional<_PcOwnerStanding> {
            if (!_KeepsTaskQueries(face_))
                return std::nullopt;
            const _RblTaskView task(face_);
            // Emblem, aborting flag and command all come from the one view made above, so they
            // speak of the same task even if the binding changes during the call.
            const std::optional<bool> hasEmblem = OwnerTaskHasEmblem(task);
            if (!hasEmblem)
                return std::nullopt;
            return _PcOwnerStanding{*hasEmblem, task.Is(_ERblTaskPredicate::eIsAborting), _RblStateCommand(this, task)};
        },
        std::optional<_PcOwnerStanding>(_PcOwnerStanding{.hasTaskEmblem = false, .isAborting = false}));
    // Empty when a query is overridden or the task has no C++ part. The base class is named
    // outright because a plain call would come back to this override without end. A missing face
    // does not lead here: it already gave "no emblem, not aborting".
    return plain ? *plain : _PcFaultHandler::_PcOwnerEmblemAndAborting();
}

bool _AbsRunnable::_PcOwnerHasTaskError() {
    return AskRunnableFace<bool>(*this, [](nb::handle face_) {
        // A subclass with its own taskError is asked by name; otherwise the task is read directly
        // and the property call is saved.
        if (!_PyTakesHookBody(face_, "taskError"))
            return !face_.attr("taskError").is_none();
        const _RblTaskView task(face_);
        if (task.part)
            return task.part->taskError() != nullptr;
        return !task.isNone() && !_RblAttr(task.task, "taskError").is_none();
    });
}

bool _AbsRunnable::_PcOwnerHasXrNumber() {
    return AskRunnableFace<bool>(*this, [](nb::handle face_) {
        // Both names are checked because the public property forwards to the protected one:
        // overriding either of them changes what a Python caller would see.
        if (!_PyTakesHookBody(face_, "xrNumber") || !_PyTakesHookBody(face_, "_xrNumber"))
            return !face_.attr("xrNumber").is_none();
        // Without a task the runnable's number is 0, not None.
        const _RblTaskView task(face_);
        // A bound task whose number is still unset answers false, whereas a runnable without a
        // task answers true.
        if (task.part)
            return task.part->_xrNumber().has_value();
        return task.isNone() || !_RblAttr(task.task, "xrNumber").is_none();
    });
}

bool _AbsRunnable::_PcOwnerIsAborting() {
    return AskRunnableFace<bool>(*this, [this](nb::handle face_) {
        // The direct way needs the whole set of queries to be kept, not just _isAborting, because
        // JudgeTaskQueries gives one answer for all of them.
        return _KeepsTaskQueries(face_) ? _RblTaskIs(face_, _ERblTaskPredicate::eIsAborting) : _PyTruth(face_.attr("_isAborting"));
    });
}

_EExecutionCmdID _AbsRunnable::_PcOwnerStateCommand() {
    // Without a face the command is eAbortOrFailed, so a runnable that has lost its Python side is
    // not told to go on.
    return AskRunnableFace<_EExecutionCmdID>(
        // Mapped on this very object: its face carries it, and a clean-up invalidates it.
        *this, [this](nb::handle face_) { return _KeepsTaskQueries(face_) ? _RblStateCommand(face_, this) : MapPyExecState2ExecCmdID(face_); },
        _EExecutionCmdID::eAbortOrFailed);
}

std::string _AbsRunnable::_PcOwnerClassName() {
    // The name is that of the face's actual class, so a Python subclass shows up under its own
    // name.
    return AskRunnableFace<std::string>(
        *this, [](nb::handle face_) { return nb::cast<std::string>(face_.type().attr("__name__")); }, "_AbsRunnable");
}

_EExecutionCmdID _AbsRunnable::_ProcErrorHandlerCallback(_EPcFaultHandlerCBID cbID_, std::shared_ptr<_LogItem> curFE_,
                                                         std::optional<_PcErrorList> lstFFE_) {
    return AskRunnableFace<_EExecutionCmdID>(
        *this,
        [&](nb::handle face_) {
            // Python can tell the two cases apart: no list at all is passed as None, a list
            // without entries as an empty list.
            nb::object lst = nb::none();
            if (lstFFE_) {
                nb::list faces;
                for (const std::shared_ptr<_LogItem>& e : *lstFFE_)
                    faces.append(_PyOfLogItem(e));
                lst = std::move(faces);
            }
            // The callback's answer is a Python value and is converted back to a command. The
            // conversion stays inside the lambda because it needs the attached thread.
            return ExecCmdConvertFrom(_RblErrorHandlerCallback(face_, OwnerCallbackIDFace(cbID_), _PyOfLogItem(curFE_), lst));
        },
        _EExecutionCmdID::eAbortOrFailed);
}

_EExecutionCmdID _AbsRunnable::_HMPKME(std::optional<_ELcOperationModeID> nm_) {
    // A missing mode is passed on as None. Without a face the reaction counts as eAbortOrFailed.
    return AskRunnableFace<_EExecutionCmdID>(
        *this, [&](nb::handle face_) { return _RblReactToLcMode(face_, nm_ ? nb::cast(*nm_) : nb::none()); },
        _EExecutionCmdID::eAbortOrFailed);
}

bool _AbsRunnable::_PcIsMonitoringLcModeChange() {
    return AskRunnableFace<bool>(*this, [](nb::handle face_) { return _RblIsMonitoringLcModeChange(face_); });
}

_ETaskSelfCheckResultID _AbsRunnable::_PcSelfCheck() {
    return AskRunnableFace<_ETaskSelfCheckResultID>(
        *this,
        [](nb::handle face_) {
            _ETaskSelfCheckResultID res = _ETaskSelfCheckResultID::eScrStop;
            // Implicit conversions are turned off and a failed cast does not throw: an answer that
            // is not a member of the result type counts as eScrStop. The value in res is used just
            // when the cast succeeded.
            return nb::try_cast(_RblSelfCheck(face_), res, false) ? res : _ETaskSelfCheckResultID::eScrStop;
        },
        _ETaskSelfCheckResultID::eScrStop);
}

std::string _AbsRunnable::_PcClientName() {
    // Read by name from the face, so an overridden _runnableName is respected. The fixed text
    // answers when the face is gone.
    return AskRunnableFace<std::string>(
        *this, [](nb::handle face_) { return _PyStrText(face_.attr("_runnableName")); }, "_AbsRunnable");
}

}  // namespace velmor
