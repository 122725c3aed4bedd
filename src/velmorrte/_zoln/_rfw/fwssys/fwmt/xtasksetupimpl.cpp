/*
 * Forwards the C++ interface of the task configuration to the one profile in b_, turning C++
 * values into host objects on the way in and host integers into long long on the way out. The
 * bridges that use the macro attach first; where that fails, a query returns its neutral value and
 * a setter leaves the profile as it was. The setters for the privileged, setup and teardown flags
 * forward without attaching.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl.hpp"

#include "velmorrte/support/detach_scope.hpp"

#include <climits>

namespace nb = nanobind;

namespace velmor {

namespace {

// A host integer as C++ reads it: saturated beyond 64 bits, none for anything else.
std::optional<long long> XtsiMillisOf(nb::handle value_) {
    // A host float such as 2.5 is no int and gives none, while a bool passes as the int subclass
    // it is.
    if (!PyLong_Check(value_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long ms = PyLong_AsLongLongAndOverflow(value_.ptr(), &overflow);
    // Must come before ms is used, since ms is -1 on overflow as well: 2**63 gives LLONG_MAX,
    // while a real -1 leaves overflow at 0 and is returned as it is.
    if (overflow != 0)
        return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return ms;
}

}  // namespace

// Each bridge attaches for its scope: C++ callers may run on threads that hold no
// interpreter state, and the profile's values are the host's.
#define VELMOR_XTSI_ATTACHED_OR(neutral_) \
    _AttachScope attached;                \
    if (!attached.canRun())               \
        return neutral_;

void _XTaskSetupImpl::SetPrivilegedTask(bool vv_) {
    b_->_SetPrivilegedTask(vv_);
}

void _XTaskSetupImpl::SetSyncTask(bool vv_) {
    VELMOR_XTSI_ATTACHED_OR()
    b_->_SetSyncTask(vv_);
}

// No value becomes None, whereas an empty string stays a string.
void _XTaskSetupImpl::SetAliasName(std::optional<std::string> vv_) {
    VELMOR_XTSI_ATTACHED_OR()
    b_->_SetAliasName(vv_ ? nb::object(nb::str(vv_->data(), vv_->size())) : nb::none());
}

void _XTaskSetupImpl::SetSetupPhaseEnabled(bool vv_) {
    b_->_SetSetupPhaseEnabled(vv_);
}

void _XTaskSetupImpl::SetTeardownPhaseEnabled(bool vv_) {
    b_->_SetTeardownPhaseEnabled(vv_);
}

void _XTaskSetupImpl::SetExternalQueueEnabled(bool vv_) {
    VELMOR_XTSI_ATTACHED_OR()
    b_->_SetExternalQueueEnabled(vv_);
}

void _XTaskSetupImpl::SetExternalQueueBlocking(bool vv_) {
    VELMOR_XTSI_ATTACHED_OR()
    b_->_SetExternalQueueBlocking(vv_);
}

// False also when the thread cannot attach, as with isSingleCycleRunPhase, so false from one does
// not prove the other.
bool _XTaskSetupImpl::isCyclicRunPhase() const {
    VELMOR_XTSI_ATTACHED_OR(false)
    return !b_->_isSingleCycleRunPhase();
}

bool _XTaskSetupImpl::isSingleCycleRunPhase() const {
    VELMOR_XTSI_ATTACHED_OR(false)
    return b_->_isSingleCycleRunPhase();
}

std::optional<long long> _XTaskSetupImpl::runPhaseFrequencyMS() const {
    VELMOR_XTSI_ATTACHED_OR(std::nullopt)
    return XtsiMillisOf(b_->_runPhaseFrequencyMS());
}

void _XTaskSetupImpl::SetRunPhaseFrequencyMS(long long vv_) {
    VELMOR_XTSI_ATTACHED_OR()
    b_->_SetRunPhaseFrequencyMS(nb::int_(vv_));
}

std::optional<long long> _XTaskSetupImpl::runPhaseMaxProcessingTimeMS() const {
    VELMOR_XTSI_ATTACHED_OR(std::nullopt)
    return XtsiMillisOf(b_->_runPhaseMaxProcessingTimeMS());
}

void _XTaskSetupImpl::SetRunPhaseMaxProcessingTimeMS(long long vv_) {
    VELMOR_XTSI_ATTACHED_OR()
    b_->_SetRunPhaseMaxProcessingTimeMS(nb::int_(vv_));
}

std::string _XTaskSetupImpl::ToString() {
    VELMOR_XTSI_ATTACHED_OR(std::string())
    return b_->_ToString();
}

void _XTaskSetupImpl::_AssignProfile(const _ITaskConfig& rhs_) {
    const auto* ours = dynamic_cast<const _XTaskSetupImpl*>(&rhs_);
    if (ours == nullptr)
        return;
    // The address of source selects the overload that takes a copy source, so this call does not
    // recurse.
    VELMOR_XTSI_ATTACHED_OR()
    const _ProfileCfgSource source(*ours->_profile());
    (void)_AssignProfile(&source);  // the caller reads the outcome from isValid
}

#undef VELMOR_XTSI_ATTACHED_OR

}  // namespace velmor
