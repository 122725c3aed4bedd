#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zolna/_rfwa/fwrtesetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {

std::atomic<std::shared_ptr<_FwRteSetup>>& _FwRteSetup::sgltn_ = *new std::atomic<std::shared_ptr<_FwRteSetup>>();

namespace {

using F = _EFwRtePolicyID;

constexpr std::uint32_t Bit(F flag_) {
    return static_cast<std::uint32_t>(flag_);
}

std::string PhraseOf(_EFwPhraseID id_) {
    return _FwTDbCore::GetText(id_);
}

// The policy of an ERtePolicyID member, by equality with the nine in their order; none
// for a member the configuration does not handle.
std::optional<_ERtePolicy> PolicyOf(nb::handle item_) {
    const nb::handle policyIDs = _ERtePolicyIDClass();
    for (const _EnumEntry& entry : _EnumTable<_ERtePolicy>::entries)
        if (_PyEquals(item_, policyIDs.attr(entry.name)))
            return static_cast<_ERtePolicy>(entry.value);
    return std::nullopt;
}

bool IsPolicyID(nb::handle item_) {
    return _PyIsInstance(item_, _ERtePolicyIDClass());
}

// The policy argument as a list of items: None none, a list its own, anything else one.
std::vector<nb::object> ItemsOf(nb::handle fwrtePolicy_) {
    std::vector<nb::object> items;
    if (fwrtePolicy_.is_none())
        return items;
    if (!PyList_Check(fwrtePolicy_.ptr())) {
        items.push_back(nb::borrow(fwrtePolicy_));
        return items;
    }
    for (nb::handle item : nb::borrow<nb::list>(fwrtePolicy_))
        items.push_back(nb::borrow(item));
    return items;
}

// The terminator of a line ending: NOLE none, LF and CR themselves, any other CR LF.
std::string TerminatorOf(nb::handle lineEnding_) {
    const nb::handle endings = _ELineEndingClass();
    if (_PyEquals(lineEnding_, endings.attr("NOLE")))
        return std::string(_CommonDefines::_STR_EMPTY);
    if (_PyEquals(lineEnding_, endings.attr("LF")))
        return std::string(_CommonDefines::_CHAR_SIGN_LF);
    if (_PyEquals(lineEnding_, endings.attr("CR")))
        return std::string(_CommonDefines::_CHAR_SIGN_CR);
    return std::string(_CommonDefines::_CHAR_SIGN_CR) + std::string(_CommonDefines::_CHAR_SIGN_LF);
}

}  // namespace

_FwRteSetup::_FwRteSetup() : l_(std::make_shared<_PyRLock>()) {}

std::shared_ptr<_FwRteSetup> _FwRteSetup::_New() {
    auto cfg = std::make_shared<_FwRteSetup>();
    std::shared_ptr<_FwRteSetup> none;
    (void)sgltn_.compare_exchange_strong(none, cfg, std::memory_order_acq_rel);  // only the first is the process's
    return cfg;
}

std::shared_ptr<_FwRteSetup> _FwRteSetup::_GetInstance(bool bFreeze_) {
    std::shared_ptr<_FwRteSetup> cfg = sgltn_.load(std::memory_order_acquire);
    if (!cfg) {
        (void)_New();
        cfg = sgltn_.load(std::memory_order_acquire);
    }
    if (bFreeze_ && !cfg->_isFrozen())
        cfg->bF_.store(true, std::memory_order_release);
    return cfg;
}

// ---- Queries

bool _FwRteSetup::_HasFailure() const {
    const std::shared_ptr<_PyRLock> lock = _lock();
    if (!lock)
        return false;
    _RLockHold hold(*lock);
    return m_.has_value();
}

bool _FwRteSetup::_isValid() const {
    return bMask_.load(std::memory_order_acquire) && !_HasFailure();
}

bool _FwRteSetup::_isFrozen() const {
    return bMask_.load(std::memory_order_acquire) && !_HasFailure() && bF_.load(std::memory_order_acquire);
}

bool _FwRteSetup::_isAutoStopEnabled() const {
    return _IsSet(_ERtePolicy::eEnableAutoStop) || _isAutoStopEnabledByDefault();
}

bool _FwRteSetup::_IsRtePolicySet(_EFwRtePolicyID flag_) const {
    const std::shared_ptr<_PyRLock> lock = _lock();
    if (!bMask_.load(std::memory_order_acquire) || !lock)
        return false;
    _RLockHold hold(*lock);
    return (bm_.load(std::memory_order_acquire) & Bit(flag_)) != 0;
}

std::optional<std::string> _FwRteSetup::_Text() const {
    const std::shared_ptr<_PyRLock> lock = _lock();
    if (!bMask_.load(std::memory_order_acquire) || !lock)
        return std::nullopt;
    _RLockHold hold(*lock);
    const auto truth = [](bool value_) { return std::string(value_ ? "True" : "False"); };
    std::string autoStop = truth(_isAutoStopEnabled());
    if (_isAutoStopEnabledByDefault())
        autoStop += std::string(_CommonDefines::_CHAR_SIGN_SPACE) + PhraseOf(_EFwPhraseID::eFwRteSetup_ToString_07);
    const std::string line = PhraseOf(_EFwPhraseID::eFwRteSetup_ToString_11);
    const std::pair<_EFwPhraseID, std::string> lines[] = {
        {_EFwPhraseID::eFwRteSetup_ToString_02, autoStop},
        {_EFwPhraseID::eFwRteSetup_ToString_06, truth(_isForcedAutoStopEnabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_03, truth(_isTerminalModeEnabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_08, truth(_isSubSystemMessagingDisabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_09, truth(_isSubSystemMultiProcessingDisabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_10, truth(_isExceptionTrackingOfChildProcessesDisabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_12, truth(_isLogRDConsoleSinkDisabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_13, truth(_isLogRDFileSinkEnabled())},
        {_EFwPhraseID::eFwRteSetup_ToString_14, truth(_isLogRDTcpSinkEnabled())},
    };
    std::string text = PhraseOf(_EFwPhraseID::eFwRteSetup_ToString_01);
    for (const auto& [label, value] : lines)
        text += _FormatText(line, PhraseOf(label), value);
    if (m_)
        text += _FormatText(PhraseOf(_EFwPhraseID::eFwRteSetup_ToString_05), *m_);
    return text;
}

void _FwRteSetup::_CleanUp() {
    if (sgltn_.load(std::memory_order_acquire))
        sgltn_.store(nullptr, std::memory_order_release);  // whichever instance it holds
    const std::shared_ptr<_PyRLock> lock = l_.exchange(nullptr, std::memory_order_acq_rel);
    std::optional<_RLockHold> hold;
    if (lock)
        hold.emplace(*lock);
    bMask_.store(false, std::memory_order_release);
    bF_.store(false, std::memory_order_release);
    fc_.store(nullptr, std::memory_order_release);
    tc_.store(nullptr, std::memory_order_release);
    m_.reset();
    fileHandler_ = nb::object();  // dropped, not closed: the logger keeps writing through it
}

// ---- Configuration

void _FwRteSetup::_Refuse(_EFwErrorCode errCode_, const std::string& msg_) {
    if (const std::shared_ptr<_PyRLock> lock = _lock()) {
        _RLockHold hold(*lock);
        m_ = msg_;
    }
    rlogapi::_XLogErrorEC(errCode_, msg_);
}

std::shared_ptr<_FwRteSetup> _FwRteSetup::_ConfigureRtePolicy(nb::handle fwrtePolicy_, const _RDSinkArgs& args_) {
    std::shared_ptr<_FwRteSetup> cfg = _GetInstance();
    if (cfg->_isFrozen()) {
        const bool bAsked = IsPolicyID(fwrtePolicy_) || (PyList_Check(fwrtePolicy_.ptr()) && nb::len(fwrtePolicy_) > 0);
        if (bAsked)
            rlogapi::_XLogWarning(PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_001));
        return cfg;
    }
    const std::shared_ptr<_PyRLock> lock = cfg->_lock();
    if (!lock)
        return cfg;  // cleaned up meanwhile: nothing left to configure
    _RLockHold hold(*lock);
    std::uint32_t working = cfg->bm_.load(std::memory_order_acquire);
    std::vector<_ESink> configured;  // by this request, forgotten again when it is refused
    const auto refused = [&] {
        for (const _ESink sink : configured)
            cfg->_DropSink(sink);
        return cfg;
    };
    for (const nb::object& item : ItemsOf(fwrtePolicy_)) {
        if (!IsPolicyID(item)) {
            cfg->_Refuse(_EFwErrorCode::UE_00212, _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_005, _PyStrText(item)));
            return refused();
        }
        const std::optional<_ERtePolicy> policy = PolicyOf(item);
        if (!policy) {
            cfg->_Refuse(_EFwErrorCode::UE_00213, _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_006, _PyStrText(item)));
            return refused();
        }
        if (*policy == _ERtePolicy::eEnableLogRDFileSink || *policy == _ERtePolicy::eEnableLogRDTcpSink) {
            const bool bFile = *policy == _ERtePolicy::eEnableLogRDFileSink;
            const bool bHad = bFile ? cfg->fc_.load() != nullptr : cfg->tc_.load() != nullptr;
            cfg = _ConfigureRDSink(item, args_);
            const bool bHas = bFile ? cfg->fc_.load() != nullptr : cfg->tc_.load() != nullptr;
            if (!bHad && bHas)
                configured.push_back(bFile ? _ESink::eFile : _ESink::eTcp);
        }
        if (cfg->_HasFailure())
            return refused();
        working |= Bit(_FlagOf(*policy));
    }
    // Without child processes, their exceptions cannot be tracked either.
    if ((working & Bit(F::bfDisableSubSysXMP)) != 0)
        working |= Bit(F::bfDisableSubSysXMPXcpTracking);
    // A run mode counts whether this request or an earlier one named it.
    const bool modes[3] = {(working & Bit(F::bfEnableAutoStop)) != 0, (working & Bit(F::bfEnableForcedAutoStop)) != 0,
                           (working & Bit(F::bfEnableTerminalMode)) != 0};
    if (modes[0] || modes[1] || modes[2]) {
        if (modes[0] && modes[1]) {
            cfg->_Refuse(_EFwErrorCode::UE_00214, PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_007));
            return refused();
        }
        if ((modes[0] || modes[1]) && modes[2]) {
            cfg->_Refuse(_EFwErrorCode::UE_00211, PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_004));
            return refused();
        }
        working &= ~Bit(F::bfEnableAutoStopByDefault);
    }
    cfg->m_.reset();
    cfg->bm_.store(working, std::memory_order_release);
    return cfg;
}

std::shared_ptr<_FwRteSetup> _FwRteSetup::_ConfigureRDSink(nb::handle fwrtePolicy_, const _RDSinkArgs& args_) {
    std::shared_ptr<_FwRteSetup> cfg = _GetInstance();
    if (cfg->_isFrozen())
        return cfg;
    const std::shared_ptr<_PyRLock> lock = cfg->_lock();
    if (!lock)
        return cfg;
    _RLockHold hold(*lock);  // the configure request holds it already; a direct call takes it here
    const nb::handle policyIDs = _ERtePolicyIDClass();
    const bool bFile = _PyEquals(fwrtePolicy_, policyIDs.attr("eEnableLogRDFileSink"));
    const bool bTcp = !bFile && _PyEquals(fwrtePolicy_, policyIDs.attr("eEnableLogRDTcpSink"));
    if (!bFile && !bTcp) {
        cfg->_Refuse(_EFwErrorCode::UE_00261, _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_005, _PyStrText(fwrtePolicy_)));
        return cfg;
    }
    if (bFile && cfg->fc_.load()) {
        cfg->_Refuse(_EFwErrorCode::UE_00262, PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_010));
        return cfg;
    }
    if (bTcp && cfg->tc_.load()) {
        cfg->_Refuse(_EFwErrorCode::UE_00263, PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_011));
        return cfg;
    }
    if (cfg->_HasFailure())
        return cfg;  // a refusal stored before: no sink until a request passes
    if (bFile)
        cfg->_SetupFileSink(args_);
    else
        cfg->_SetupTcpSink(args_);
    return cfg;
}

void _FwRteSetup::_SetupFileSink(const _RDSinkArgs& args_) {
    const std::string_view mode =
        _PyTruth(args_.append) ? _CommonDefines::_CHAR_SIGN_FILE_MODE_APPEND : _CommonDefines::_CHAR_SIGN_FILE_MODE_WRITE;
    const nb::str fileMode(mode.data(), mode.size());
    const nb::object filePath = _BaseKit::_GetLogFilePath(args_.filePath);  // its errors pass to the caller
    try {
        nb::module_ logging = nb::module_::import_("logging");
        nb::object logger = logging.attr("getLogger")(PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_012));
        (void)logger.attr("setLevel")(logging.attr("INFO"));
        // The framework's lines are not the application's records: they reach the file alone.
        nb::setattr(logger, "propagate", nb::bool_(false));
        nb::object formatter = logging.attr("Formatter")(PhraseOf(_EFwPhraseID::eLogMsg_FwRteSetup_TID_013));
        nb::object handler = _RDFileHandlerClass()(filePath, "mode_"_a = fileMode, "encoding_"_a = args_.encoding);
        (void)handler.attr("setLevel")(logging.attr("INFO"));
        (void)handler.attr("setFormatter")(formatter);
        // One file handler of ours per logger: one left by an earlier configuration goes.
        for (nb::handle old : nb::list(logger.attr("handlers"))) {
            if (!_PyIsInstance(old, _RDFileHandlerClass()))
                continue;
            (void)logger.attr("removeHandler")(old);
            (void)old.attr("close")();
        }
        (void)logger.attr("addHandler")(handler);
        fc_.store(std::make_shared<_RDSinkConfig>(true, filePath, fileMode, logger, nb::none(), nb::none(), nb::none()),
                  std::memory_order_release);
        fileHandler_ = std::move(handler);
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;
        const nb::object error = nb::borrow(xcp.value());
        _Refuse(_EFwErrorCode::UE_00264,
                _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_014, _BaseKit::_TypeName(error), _PyStrText(error)));
    }
}

void _FwRteSetup::_SetupTcpSink(const _RDSinkArgs& args_) {
    if (!_PyIsInstance(args_.lineEnding, _ELineEndingClass())) {
        _Refuse(_EFwErrorCode::UE_00266, _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_016, _PyStrText(args_.lineEnding),
                                                  _PyStrText(args_.ip), _PyStrText(args_.port)));
        return;
    }
    const nb::object error = _TCPListenerSocket::_CheckListenerParams(
        args_.ip, args_.port, nb::float_(_TCPListenerSocket::_DEFAULT_LISTENER_TIMEOUT));
    if (!error.is_none()) {
        _Refuse(_EFwErrorCode::UE_00265, _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_015, _BaseKit::_TypeName(error),
                                                  _PyStrText(args_.ip), _PyStrText(args_.port), _PyStrText(error)));
        return;
    }
    const std::string terminator = TerminatorOf(args_.lineEnding);
    tc_.store(std::make_shared<_RDSinkConfig>(false, nb::none(), nb::none(), nb::none(), args_.ip, args_.port,
                                              nb::str(terminator.data(), terminator.size())),
              std::memory_order_release);
}

void _FwRteSetup::_DropSink(_ESink sink_) {
    if (sink_ == _ESink::eTcp) {
        tc_.store(nullptr, std::memory_order_release);
        return;
    }
    const std::shared_ptr<_RDSinkConfig> config = fc_.exchange(nullptr, std::memory_order_acq_rel);
    if (!config || !fileHandler_.is_valid())
        return;
    nb::object handler = std::move(fileHandler_);
    fileHandler_ = nb::object();
    (void)config->pyLogger().attr("removeHandler")(handler);
    (void)handler.attr("close")();
}

}  // namespace velmor
