#pragma once
// The process-wide runtime configuration: the runtime policy mask that the API's configure
// request fills until the framework's start freezes it, its queries, and the file and TCP
// sinks of log redirection. One re-entrant lock guards it; a configuration request holds it
// for the whole request (which calls into the host: logging, files, sockets), so every
// wait for it detaches. The singleton is taken and frozen before the framework's threads
// exist; its clean-up runs when no other thread uses it. It holds host objects (the sinks'
// settings and logger): use and release it on an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

// The policies of the API's ERtePolicyID, by name, in the order of their flags.
#define VELMOR_RTE_POLICIES(X)                                                                               \
    X(eEnableAutoStop, 0) X(eEnableForcedAutoStop, 1) X(eEnableTerminalMode, 2)                              \
    X(eDisableSubSystemMessaging, 3) X(eDisableSubSystemMultiProcessing, 4)                                   \
    X(eDisableExceptionTrackingOfChildProcesses, 5) X(eDisableLogRDConsoleSink, 6) X(eEnableLogRDFileSink, 7) \
    X(eEnableLogRDTcpSink, 8)
VELMOR_ENUM_CLASS(_ERtePolicy, int, VELMOR_RTE_POLICIES)

// The flags of the policy mask. In C++ each policy's flag sits at its position in the list
// above; the Python enumeration places them where the API package's ids say.
enum class _EFwRtePolicyID : std::uint32_t {
    bfEnableAutoStopByDefault = 0x80000000u,
    bfEnableAutoStop = 1u << 0,
    bfEnableForcedAutoStop = 1u << 1,
    bfEnableTerminalMode = 1u << 2,
    bfDisableSubSysXMsg = 1u << 3,
    bfDisableSubSysXMP = 1u << 4,
    bfDisableSubSysXMPXcpTracking = 1u << 5,
    bfDisableLogRDConsoleSink = 1u << 6,
    bfEnableLogRDFileSink = 1u << 7,
    bfEnableLogRDTcpSink = 1u << 8,
};

[[nodiscard]] constexpr _EFwRtePolicyID _FlagOf(_ERtePolicy policy_) {
    return static_cast<_EFwRtePolicyID>(1u << static_cast<unsigned>(policy_));
}

// The record of one configured sink; immutable. Its values are host objects, as handed in.
class _RDSinkConfig : public _PyFaced {
public:
    _RDSinkConfig(bool bFileSink_, nanobind::object filePath_, nanobind::object fileMode_, nanobind::object pyLogger_,
                  nanobind::object ip_, nanobind::object port_, nanobind::object lineEnding_)
        : bF_(bFileSink_), fp_(std::move(filePath_)), fm_(std::move(fileMode_)), pl_(std::move(pyLogger_)),
          ip_(std::move(ip_)), pt_(std::move(port_)), le_(std::move(lineEnding_)) {}

    [[nodiscard]] bool isFileSinkConfig() const noexcept { return bF_; }
    [[nodiscard]] bool isTcpSinkConfig() const noexcept { return !bF_; }
    [[nodiscard]] const nanobind::object& filePath() const noexcept { return fp_; }
    [[nodiscard]] const nanobind::object& fileMode() const noexcept { return fm_; }
    [[nodiscard]] const nanobind::object& pyLogger() const noexcept { return pl_; }
    [[nodiscard]] const nanobind::object& ip() const noexcept { return ip_; }
    [[nodiscard]] const nanobind::object& port() const noexcept { return pt_; }
    [[nodiscard]] const nanobind::object& lineEnding() const noexcept { return le_; }

private:
    const bool bF_;
    const nanobind::object fp_, fm_, pl_, ip_, pt_, le_;
};

// The six sink settings of a configuration request; each a host object (None included).
struct _RDSinkArgs {
    nanobind::object filePath;
    nanobind::object encoding;
    nanobind::object append;
    nanobind::object ip;
    nanobind::object port;
    nanobind::object lineEnding;
};

class _FwRteSetup : public _AbsSlotsObject {
public:
    // A new open configuration, which becomes the singleton when there is none.
    [[nodiscard]] static std::shared_ptr<_FwRteSetup> _New();
    // The singleton, made when there is none; bFreeze_ sets its frozen flag.
    [[nodiscard]] static std::shared_ptr<_FwRteSetup> _GetInstance(bool bFreeze_ = false);

    // The configure request: one ERtePolicyID member, a list of them, or None, with the
    // sink settings for the sink items. Changes the mask only when every check passes;
    // a refusal stores its failure message (the configuration is then invalid) and
    // forgets the sinks configured by this request. Returns the singleton; the host's
    // errors of the steps it calls pass, after the lock is given back.
    static std::shared_ptr<_FwRteSetup> _ConfigureRtePolicy(nanobind::handle fwrtePolicy_, const _RDSinkArgs& args_);
    // Configures the sink of one sink policy; a refusal stores its failure message.
    static std::shared_ptr<_FwRteSetup> _ConfigureRDSink(nanobind::handle fwrtePolicy_, const _RDSinkArgs& args_);

    [[nodiscard]] bool _isValid() const;
    [[nodiscard]] bool _isFrozen() const;
    [[nodiscard]] bool _isRteCfgFrozen() const { return _isFrozen(); }
    [[nodiscard]] bool _isAutoStopEnabled() const;
    [[nodiscard]] bool _isAutoStopEnabledByDefault() const { return _IsRtePolicySet(_EFwRtePolicyID::bfEnableAutoStopByDefault); }
    [[nodiscard]] bool _isForcedAutoStopEnabled() const { return _IsSet(_ERtePolicy::eEnableForcedAutoStop); }
    [[nodiscard]] bool _isTerminalModeEnabled() const { return _IsSet(_ERtePolicy::eEnableTerminalMode); }
    [[nodiscard]] bool _isSubSystemMessagingDisabled() const { return _IsSet(_ERtePolicy::eDisableSubSystemMessaging); }
    [[nodiscard]] bool _isSubSystemMultiProcessingDisabled() const {
        return _IsSet(_ERtePolicy::eDisableSubSystemMultiProcessing);
    }
    [[nodiscard]] bool _isExceptionTrackingOfChildProcessesDisabled() const {
        return _IsSet(_ERtePolicy::eDisableExceptionTrackingOfChildProcesses);
    }
    [[nodiscard]] bool _isLogRDConsoleSinkDisabled() const { return _IsSet(_ERtePolicy::eDisableLogRDConsoleSink); }
    [[nodiscard]] bool _isLogRDFileSinkEnabled() const { return _IsSet(_ERtePolicy::eEnableLogRDFileSink); }
    [[nodiscard]] bool _isLogRDTcpSinkEnabled() const { return _IsSet(_ERtePolicy::eEnableLogRDTcpSink); }
    [[nodiscard]] bool _isLogRDActiveServiceRequired() const { return _isLogRDFileSinkEnabled() || _isLogRDTcpSinkEnabled(); }
    [[nodiscard]] std::shared_ptr<_RDSinkConfig> _rdFileSinkConfig() const noexcept { return fc_.load(std::memory_order_acquire); }
    [[nodiscard]] std::shared_ptr<_RDSinkConfig> _rdTcpSinkConfig() const noexcept { return tc_.load(std::memory_order_acquire); }

    // Whether the flag is in the mask; false once cleaned up.
    [[nodiscard]] bool _IsRtePolicySet(_EFwRtePolicyID flag_) const;
    // The text form, or none once cleaned up.
    [[nodiscard]] std::optional<std::string> _Text() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _Text().value_or(std::string()); }

    _FwRteSetup();  // use _New: only it can make the new object the singleton

private:
    enum class _ESink { eFile, eTcp };

    [[nodiscard]] bool _IsSet(_ERtePolicy policy_) const { return _IsRtePolicySet(_FlagOf(policy_)); }
    [[nodiscard]] std::shared_ptr<_PyRLock> _lock() const noexcept { return l_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _HasFailure() const VELMOR_EXCLUDES(l_);
    // Stores msg_ as the failure message and logs it with errCode_.
    void _Refuse(_EFwErrorCode errCode_, const std::string& msg_) VELMOR_EXCLUDES(l_);
    void _SetupFileSink(const _RDSinkArgs& args_);
    void _SetupTcpSink(const _RDSinkArgs& args_);
    // Forgets a sink stored by a request that was then refused, and its file handler.
    void _DropSink(_ESink sink_);

    // The singleton slot, defined once in the core library and never destroyed: the
    // configuration holds host objects, which must not be released after the host ends.
    static std::atomic<std::shared_ptr<_FwRteSetup>>& sgltn_;

    // The lock itself; emptied by the clean-up. It guards the failure message, and
    // orders every configuration step against the others and against the queries.
    std::atomic<std::shared_ptr<_PyRLock>> l_;
    std::atomic<bool> bMask_{true};  // the mask is present: false once cleaned up
    std::atomic<std::uint32_t> bm_{static_cast<std::uint32_t>(_EFwRtePolicyID::bfEnableAutoStopByDefault)};
    std::atomic<bool> bF_{false};  // frozen flag
    std::atomic<std::shared_ptr<_RDSinkConfig>> fc_;
    std::atomic<std::shared_ptr<_RDSinkConfig>> tc_;
    std::optional<std::string> m_ VELMOR_GUARDED_BY(l_);  // the last failure message
    nanobind::object fileHandler_ VELMOR_GUARDED_BY(l_);  // the handler of the stored file sink
};

}  // namespace velmor
