// The process agent: start, join and terminate through the connection, and the text form.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/xprocbroker.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

nb::str XPADash() {
    return nb::str(_CommonDefines::_CHAR_SIGN_DASH.data(), _CommonDefines::_CHAR_SIGN_DASH.size());
}

nb::object XPAOrDash(const nb::object& value_) {
    return value_.is_valid() && !value_.is_none() ? value_ : nb::object(XPADash());
}

}  // namespace

bool _XProcessAgent::_Start(nb::args args_, nb::kwargs kwargs_) {
    if (_isInvalid())
        return false;
    const _RLockHold hold(l_);
    const std::shared_ptr<_IXPAgentLink> link = xpc_;
    if (!link)
        return false;
    // The link registered with the process manager while it was built (agents build
    // links only with a manager injected), so this start never registers it late: that
    // would take the manager's mutexes under the agent lock, against the lock order.
    const bool res = link->_StartProcess(std::move(args_), std::move(kwargs_));
    if (!res)
        return false;
    _SetIdentity(&_XProcessAgent::pn_, link->_processName());
    _SetIdentity(&_XProcessAgent::pid_, link->_processPID());
    if (const nb::object uid = link->_xprocessUID(); !uid.is_none())
        uid_.store(nb::cast<long long>(uid), std::memory_order_release);
    return true;
}

bool _XProcessAgent::_Join(nb::handle maxWTime_) {
    if (_isInvalid())
        return false;
    std::shared_ptr<_IXPAgentLink> link;
    {
        const _RLockHold hold(l_);
        if (tst_)
            return true;
        link = xpc_;
    }
    // Waited for without the lock: the link's polls ask the agent, which takes it each time.
    if (link && link->_JoinProcess(maxWTime_))
        return true;
    // An end evaluated while the join waited lets go of the link, which then answers no:
    // the recorded end is the answer.
    const _RLockHold hold(l_);
    return tst_.has_value();
}

bool _XProcessAgent::_Terminate() {
    if (_isInvalid())
        return false;
    const _RLockHold hold(l_);
    // Dropped before the command, so it is never sent twice.
    const std::shared_ptr<_IXPAgentLink> link = std::exchange(xpc_, nullptr);
    if (!link)
        return false;
    bool res = false;
    bTerminating_ = true;
    try {
        res = link->_TerminateProcess();
    } catch (...) {
        bTerminating_ = false;
        if (link->isValid())
            link->CleanUp();
        throw;
    }
    bTerminating_ = false;
    // A process never started leaves the link holding its token: released with the link.
    if (link->isValid())
        link->CleanUp();
    return res;
}

nb::str _XProcessAgent::_ToStringText() {
    const nb::str dash = XPADash();
    if (_isInvalid())
        return _PxsFormat(_EFwPhraseID::eXProcessAgent_ToString_001, dash, dash, dash, dash, dash, dash);
    const _RLockHold hold(l_);
    const nb::object name = XPAOrDash(_xprocessName());
    const nb::object alias = XPAOrDash(_xprocessAliasName());
    const nb::object xc = pxc_.is_valid() && !pxc_.is_none() ? _ExitCodeAsStr() : nb::object(dash);
    const nb::object pid = XPAOrDash(_xprocessPID());
    const long long uidValue = uid_.load(std::memory_order_acquire);
    const nb::object uid = uidValue == 0 ? nb::none() : nb::object(nb::int_(uidValue));
    nb::object state = dash;
    if (tst_) {
        const nb::object member = _PyEPStateOf(tst_);
        state = _PxsFormat(_EFwPhraseID::eXProcessAgent_ToString_002, nb::str(nb::bool_(*tst_ == _EPState::ePDone)),
                           member.attr("compactName"));
    }
    return _PxsFormat(_EFwPhraseID::eXProcessAgent_ToString_001, uid, alias, name, pid, xc, state);
}

std::string _XProcessAgent::_ToString() {
    return _PyText(_ToStringText());
}

}  // namespace velmor
