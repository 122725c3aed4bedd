// The lifecycle manager: construction, release, private queries and creation.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"

namespace nb = nanobind;

namespace velmor {

std::atomic<std::shared_ptr<_LcManager>> _LcManager::sgltn_;

_LcManager::_LcManager(_Token, long long ppass_)
    : _FwApiDirector(ppass_), pp_(ppass_), xd_(std::make_shared<_LcXPhaseDriver>(ppass_)), rs_(_HCLZ::_Create()) {}

std::shared_ptr<_LcManager> _LcManager::_Create(std::optional<long long> ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                nb::handle startOptions_,
                                                const std::function<void(const std::shared_ptr<_LcManager>&)>& made_) {
    (void)suPolicy_;
    (void)startOptions_;
    auto mgr = std::make_shared<_LcManager>(_Token{}, ppass_.value_or(0));
    if (made_)
        made_(mgr);
    return mgr;
}

std::shared_ptr<_FwStartupRules> _LcManager::_CreateStartupPolicy(std::optional<long long> ppass_) {
    (void)ppass_;
    return nullptr;
}

std::shared_ptr<_LcManager::_FwApiReturnRecord> _LcManager::_CreateLcDirector(std::shared_ptr<_FwStartupRules> startupPolicy_,
                                                                             nb::handle startOptions_) {
    (void)startupPolicy_;
    (void)startOptions_;
    return nullptr;
}

const std::string& _LcManager::_MSG_PREFIX() {
    static const std::string prefix;
    return prefix;
}

nb::object _LcManager::_IsLcErrorFree() { return nb::bool_(_IsLcErrorFreeNow()); }
bool _LcManager::_IsLcErrorFreeNow() { return _LcFailure::IsLcErrorFree(); }
nb::object _LcManager::_IsXTaskRunning(nb::handle xtUID_) {
    (void)xtUID_;
    return nb::bool_(false);
}
nb::object _LcManager::_GetLcFailure() { return nb::none(); }
nb::object _LcManager::_GetXTask(nb::handle xtUID_) {
    (void)xtUID_;
    return nb::none();
}
nb::object _LcManager::_GetCurXTaskAs(bool bRcTask_) {
    (void)bRcTask_;
    return nb::make_tuple(nb::none(), nb::none());
}
nb::object _LcManager::_GetCurRcTask() { return nb::none(); }

void _LcManager::_HMBS(_ILcWardenRunner& runner_) { (void)runner_; }
bool _LcManager::_HMBSWith(std::optional<long long> ppass_, const _LogValue& startOptions_, const _LogValue& mainXT_) {
    (void)ppass_;
    (void)startOptions_;
    (void)mainXT_;
    return false;
}

std::optional<std::string> _LcManager::_Render() { return std::nullopt; }
void _LcManager::_CleanUpByOwnerRequest() {}
std::optional<_ELcScope> _LcManager::_ts() const noexcept { return std::nullopt; }
_LogValue _LcManager::_m() const { return {}; }
void _LcManager::_SetThreadMaker(_LcWardenThreadMaker maker_) { (void)maker_; }

}  // namespace velmor
