/*
 * Answers queries about one task by forwarding them to the task or its emblem. Most queries first
 * pass through _isInvalid, so a view that lacks the task, emblem or error holder gives an empty,
 * false or null answer.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"

namespace velmor {

std::shared_ptr<_TaskEmblem> _TaskInfo::Emblem() const {
    return t_ ? t_->taskEmblem() : nullptr;
}

bool _TaskInfo::_isInvalid() const {
    // The null test must come first: it shields the t_ access at the end. Emblem() copes with a
    // missing task itself.
    return !t_ || !Emblem() || !t_->taskError();
}

std::optional<long long> _TaskInfo::dtaskUID() const {
    return _isInvalid() ? std::nullopt : t_->dtaskUID();
}

std::optional<std::string> _TaskInfo::dtaskName() const {
    return _isInvalid() ? std::nullopt : t_->dtaskName();
}

_LogValue _TaskInfo::xrNumber() const {
    return _isInvalid() ? _LogValue() : t_->xrNumber();
}

std::optional<_ETaskXPhaseID> _TaskInfo::taskXPhase() const {
    return _isInvalid() ? std::nullopt : t_->taskXPhase();
}

bool _TaskInfo::isAutoEnclosed() const {
    const auto emblem = Emblem();
    // Needs the emblem only, so unlike the other queries it can still answer true for a task
    // without an error holder.
    return emblem && emblem->HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfAutoEnclPyThrd);
}

bool _TaskInfo::isInLcCeaseMode() const {
    return !_isInvalid() && t_->isInLcCeaseMode();
}

bool _TaskInfo::isDrivingXTask() const {
    const auto emblem = Emblem();
    // The validity test also guards the pointer, as a view without an emblem is invalid.
    return !_isInvalid() && emblem->isDrivingXTask();
}

bool _TaskInfo::hasForeignErrorListnerTaskRight() const {
    const auto emblem = Emblem();
    return !_isInvalid() && emblem->hasForeignErrorListnerTaskRight();
}

std::shared_ptr<_CoreTaskError> _TaskInfo::taskError() const {
    return _isInvalid() ? nullptr : t_->taskError();
}

std::shared_ptr<_IUTaskConn> _TaskInfo::utConn() const {
    return _isInvalid() ? nullptr : t_->_utConn();
}

}  // namespace velmor
