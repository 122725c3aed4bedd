#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <utility>

namespace velmor {
namespace {

// The singleton slot, never destroyed: the broker may hold host objects at exit.
std::atomic<std::shared_ptr<_LogRDBroker>>& BrokerSlot() {
    static auto* slot = new std::atomic<std::shared_ptr<_LogRDBroker>>();
    return *slot;
}
// Re-entrant: setting a broker up may log, which asks for the broker again.
std::recursive_mutex& BrokerCreationMutex() {
    static auto* mtx = new std::recursive_mutex();
    return *mtx;
}

// The broker locks the calling thread holds, counted over every broker.
thread_local int brokerLocksHeld = 0;

void CleanUpBrokerPackets(const _LogPacketList& packets_) {
    for (const auto& packet : packets_)
        packet->_CleanUp();
}

}  // namespace

std::shared_ptr<_LogRDBroker> _LogRDBroker::_GetInstance() {
    if (std::shared_ptr<_LogRDBroker> broker = BrokerSlot().load(std::memory_order_acquire))
        return broker;
    (void)_Construct();
    return BrokerSlot().load(std::memory_order_acquire);
}

std::shared_ptr<_LogRDBroker> _LogRDBroker::_Construct() {
    auto broker = std::make_shared<_LogRDBroker>();
    const std::unique_lock creation = _LockDetached(BrokerCreationMutex());
    if (BrokerSlot().load(std::memory_order_acquire))
        return broker;  // a duplicate stays invalid
    broker->_Init();
    // A line logged while setting up made a broker of its own: that one stays the singleton.
    if (BrokerSlot().load(std::memory_order_acquire))
        return std::make_shared<_LogRDBroker>();
    BrokerSlot().store(broker, std::memory_order_release);
    broker->bValid_.store(true, std::memory_order_release);
    return broker;
}

void _LogRDBroker::_Init() {
    std::shared_ptr<_FwRteSetup> config;
    bool hl = true;
    {
        const _AttachScope attached;  // the configuration is made on the host
        if (attached.canRun())
            config = _FwRteSetup::_GetInstance();
        hl = _ChkHL();
    }
    const std::unique_lock lock = _LockDetached(l_);
    r_ = std::move(config);
    bH_ = hl;
    cs_ = std::make_shared<_ConsoleSink>(hl);
}

_LogRDBroker::_LockScope::_LockScope(std::recursive_mutex& l_) : lock_(_LockDetached(l_)) {
    ++brokerLocksHeld;
}

_LogRDBroker::_LockScope::~_LockScope() {
    --brokerLocksHeld;
}

bool _LogRDBroker::_IsHeldByCaller() noexcept {
    return brokerLocksHeld > 0;
}

_LogRDBroker::_OutputHold::_OutputHold() : b_(_GetInstance()), lock_(b_->l_) {}

bool _LogRDBroker::_ChkHL(std::optional<bool> bHLEnabled_) {
    if (!_SystemInfo::_IsPythonVersionCompatible(3, 9))
        return false;
    if (bHLEnabled_)
        return *bHLEnabled_;
    const _AttachScope attached;  // the platform is the host's answer
    return !attached.canRun() || !_SystemInfo::_IsPlatformWindows();
}

bool _LogRDBroker::_IsConfigValid() const {
    if (!r_)
        return true;
    const _AttachScope attached;
    return !attached.canRun() || r_->_isValid();
}

void _LogRDBroker::_PutLR(const _LogValue& lrec_, std::optional<_EColorCode> color_, std::optional<_ELRType> logType_) {
    const _EColorCode color = color_ && IsColor(*color_) ? *color_ : _EColorCode::NONE;
    std::string text = lrec_.text() != nullptr ? *lrec_.text() : (lrec_.isNone() ? std::string() : lrec_.Formatted());
    _PutLR(std::make_shared<_LogPacket>(std::move(text), color, logType_));
}

// One line counted in a broker's _PutLR for the scope.
class _LogRDBroker::_LineCount {
public:
    explicit _LineCount(std::atomic<int>& w_) : w_(w_) { w_.fetch_add(1, std::memory_order_acq_rel); }
    ~_LineCount() { w_.fetch_sub(1, std::memory_order_acq_rel); }
    _LineCount(const _LineCount&) = delete;
    _LineCount& operator=(const _LineCount&) = delete;
    // No other line waits for the lock or is being put out: read with the lock held.
    [[nodiscard]] bool IsLast() const noexcept { return w_.load(std::memory_order_acquire) == 1; }

private:
    std::atomic<int>& w_;
};

void _LogRDBroker::_PutLR(std::shared_ptr<_LogPacket> lrec_) {
    if (!lrec_)
        return;
    const _LineCount counted(w_);  // before the lock: a holder sees that this line waits
    const _LockScope lock(l_);
    if (a_ && !_IsConfigValid()) {
        // Activation given up: the lines collected so far go out on the console as well.
        const _LogPacketList backlog = std::move(*a_);
        a_.reset();
        if (!cs_)
            cs_ = std::make_shared<_ConsoleSink>(bH_.value_or(false));
        (void)cs_->Flush(backlog);
        CleanUpBrokerPackets(backlog);
    }
    if (a_) {
        a_->push_back(std::move(lrec_));
        return;
    }
    if (s_) {
        s_->_AddLR(lrec_);
    } else if (cs_) {
        (void)cs_->Flush(*lrec_);
        // A line that waits flushes after its own write, this one's included.
        if (counted.IsLast())
            cs_->_FlushStream();
    }
    lrec_->_CleanUp();
}

void _LogRDBroker::_AActivate() {
    if (!_isValid())
        return;
    const _LockScope lock(l_);
    if (s_ || a_)
        return;
    a_.emplace();
    if (cs_) {
        cs_->_CleanUp();
        cs_.reset();
    }
}

void _LogRDBroker::_ADeactivate(bool bCSEnabled_, std::optional<bool> bHLEnabled_,
                                std::shared_ptr<_ILogRDService> lrds_) {
    if (!_isValid())
        return;
    const _LockScope lock(l_);
    if (s_ || !a_)
        return;
    const bool hl = _ChkHL(bHLEnabled_);
    const _LogPacketList backlog = std::move(*a_);
    a_.reset();
    s_ = std::move(lrds_);
    bH_ = hl;
    if (s_) {
        s_->_FlushBacklog(backlog, hl);
    } else if (bCSEnabled_) {
        cs_ = std::make_shared<_ConsoleSink>(hl);
        (void)cs_->Flush(backlog);
    }
    CleanUpBrokerPackets(backlog);
}

void _LogRDBroker::_CloseSinks() {
    std::shared_ptr<_ILogRDService> service;
    {
        const _LockScope lock(l_);
        service = s_;
    }
    if (service)
        service->_CloseSinks();
}

void _LogRDBroker::_CleanUp() {
    std::shared_ptr<_LogRDBroker> self;
    std::shared_ptr<_LogRDBroker> expected;
    {
        const std::unique_lock creation = _LockDetached(BrokerCreationMutex());
        expected = BrokerSlot().load(std::memory_order_acquire);
        if (expected.get() == this)
            self = BrokerSlot().exchange(nullptr, std::memory_order_acq_rel);
    }
    if (!_isValid())
        return;
    std::optional<_LogPacketList> backlog;
    std::shared_ptr<_FwRteSetup> config;
    std::shared_ptr<_ILogRDService> service;
    std::shared_ptr<_ConsoleSink> console;
    {
        const std::unique_lock lock = _LockDetached(l_);
        if (!bValid_.exchange(false, std::memory_order_acq_rel))
            return;
        backlog = std::exchange(a_, std::nullopt);
        config = std::move(r_);
        service = std::move(s_);
        bH_.reset();
        console = std::move(cs_);
        if (backlog)
            CleanUpBrokerPackets(*backlog);
    }
}  // the dropped members (host objects among them) go after the lock

bool _LogRDBroker::_isActivating() const {
    const std::unique_lock lock = _LockDetached(l_);
    return a_.has_value();
}

std::optional<std::size_t> _LogRDBroker::_backlogSize() const {
    const std::unique_lock lock = _LockDetached(l_);
    return a_ ? std::optional<std::size_t>(a_->size()) : std::nullopt;
}

std::shared_ptr<_ILogRDService> _LogRDBroker::_service() const {
    const std::unique_lock lock = _LockDetached(l_);
    return s_;
}

std::shared_ptr<_ConsoleSink> _LogRDBroker::_consoleSink() const {
    const std::unique_lock lock = _LockDetached(l_);
    return cs_;
}

std::optional<bool> _LogRDBroker::_highLighting() const {
    const std::unique_lock lock = _LockDetached(l_);
    return bH_;
}

}  // namespace velmor
