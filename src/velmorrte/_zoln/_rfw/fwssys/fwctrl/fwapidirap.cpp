#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgreceiver.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <optional>
#include <typeinfo>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

// Each field is one reference, read and written whole; the director is written under
// the access lock but for the dependency injection.
std::atomic<std::shared_ptr<_LcRecLock>> apAccessLock;
std::atomic<std::shared_ptr<_FwApiDirector>> apDirector;
// Which fields are set (bit 0: a lock, bit 1: a director), noted after every write: a
// send tests them several times and needs the director itself only where it calls it.
// A test racing a write answers as one made just before or after it.
constexpr unsigned kApLockSet = 1;
constexpr unsigned kApDirectorSet = 2;
std::atomic<unsigned> apFieldsSet{0};
// Moves on with every note of the fields, after it: an operation's reading of the
// director stands while the value it read with it does.
std::atomic<std::uint64_t> apFieldsGen{0};

unsigned ApFieldsNow() noexcept {
    return (apAccessLock.load() ? kApLockSet : 0) | (apDirector.load() ? kApDirectorSet : 0);
}

// Writers may race (the injection takes no lock): each writer's last note matches the
// fields as it reads them after that note, so the last note of all matches the last write.
void ApNoteFields() noexcept {
    for (unsigned now = ApFieldsNow();; now = ApFieldsNow()) {
        apFieldsSet.store(now);
        apFieldsGen.fetch_add(1, std::memory_order_acq_rel);
        if (ApFieldsNow() == now)
            return;
    }
}


bool ApHasLock() noexcept { return (apFieldsSet.load(std::memory_order_acquire) & kApLockSet) != 0; }

// The director as the lifecycle manager, where it is one: the class is final, so the
// exact type answers what a cast would, by its identity (one within the core library).
inline _LcManager* ApManagerOf(_FwApiDirector* d_) noexcept {
    return d_ != nullptr && &typeid(*d_) == &typeid(_LcManager) ? static_cast<_LcManager*>(d_) : nullptr;
}

// answer_(director) for a query the lifecycle manager answers under its API lock, which
// is this access lock: held across its answer, the manager's own takes become
// re-entries and nothing new runs under the lock. Any other director (a face's) answers
// with the lock given back, as it always did. Nothing without a director.
template <class Answer>
std::optional<nb::object> ApAskHeld(Answer&& answer_) {
    std::shared_ptr<_LcRecLock> lock = apAccessLock.load(std::memory_order_acquire);
    if (!lock)
        return std::nullopt;
    std::optional<_LcRecLockHold> hold;
    hold.emplace(std::move(lock));
    const std::shared_ptr<_FwApiDirector> d = apDirector.load(std::memory_order_acquire);
    if (!d)
        return std::nullopt;
    if (ApManagerOf(d.get()) == nullptr)
        hold.reset();
    return answer_(*d);
}

}  // namespace

inline _FwApiDirector* _FwApiDirectorAP::DirectorRead_(_FwApiReading* reading_, std::shared_ptr<_FwApiDirector>& keep_) {
    if (reading_ == nullptr) {
        keep_ = apDirector.load(std::memory_order_acquire);
        return keep_.get();
    }
    // The generation before the director: a write between the two shows as a new
    // generation at the next query. The reading's director is never replaced while the
    // operation runs, since a caller further up may still use it.
    const std::uint64_t gen = apFieldsGen.load(std::memory_order_acquire);
    if (!reading_->bRead_) {
        reading_->d_ = apDirector.load(std::memory_order_acquire);
        reading_->lc_ = ApManagerOf(reading_->d_.get());
        reading_->gen_ = gen;
        reading_->bRead_ = true;
        return reading_->d_.get();
    }
    if (reading_->gen_ == gen)
        return reading_->d_.get();
    keep_ = apDirector.load(std::memory_order_acquire);
    return keep_.get();
}

const _LcManager* _FwApiDirectorAP::ManagerOf_(_FwApiDirector* d_, _FwApiReading* reading_, _LcLookupGates*& gates_) {
    gates_ = nullptr;
    if (d_ == nullptr)
        return nullptr;
    // The reading's own director (not one read anew after a registration) was judged with it.
    if (reading_ == nullptr || d_ != reading_->d_.get())
        return ApManagerOf(d_);
    gates_ = &reading_->gates_;
    return reading_->lc_;
}

const _LcManager* _FwApiDirectorAP::_APPlainManager(_FwApiReading& reading_) {
    std::shared_ptr<_FwApiDirector> keep;
    const _FwApiDirector* const d = ApHasLock() ? DirectorRead_(&reading_, keep) : nullptr;
    // A director read anew after a registration is the layered queries' to judge.
    if (d == nullptr || d != reading_.d_.get() || !d->_FwCNIsFwApiAvailableNow())
        return nullptr;
    return reading_.lc_;
}

_FwApiDirector* _FwApiDirectorAP::AvailableDirector_(_FwApiReading* reading_, std::shared_ptr<_FwApiDirector>& keep_) {
    if (!ApHasLock())
        return nullptr;
    _FwApiDirector* const d = DirectorRead_(reading_, keep_);
    return d != nullptr && d->_FwCNIsFwApiAvailableNow() ? d : nullptr;
}

std::shared_ptr<_LcRecLock> _FwApiDirectorAP::_accessLock() noexcept { return apAccessLock.load(std::memory_order_acquire); }

std::shared_ptr<_FwApiDirector> _FwApiDirectorAP::_ConnectedDirector() {
    // Read once: a withdrawal clearing the field meanwhile cannot make us take no lock.
    std::shared_ptr<_LcRecLock> lock = _accessLock();
    if (!lock)
        return nullptr;
    const _LcRecLockHold hold(std::move(lock));  // moved: a query's every reference count is shared
    return apDirector.load(std::memory_order_acquire);
}

bool _FwApiDirectorAP::_APIsFwApiDirected() {
    // Read without the access lock: a task asks this while it holds its state mutex,
    // which comes after the API lock, and a holder of the API lock may be waiting for
    // that task. Both fields are written whole under the lock and noted before the
    // writer goes on; a withdrawal clears the director before it sleeps under the lock,
    // so a waiter would read the same answer.
    return apFieldsSet.load(std::memory_order_acquire) == (kApLockSet | kApDirectorSet);
}

nb::object _FwApiDirectorAP::_APIsLcErrorFree() {
    std::optional<nb::object> answer = ApAskHeld([](_FwApiDirector& d_) { return d_._FwCNIsLcErrorFree(); });
    return answer ? *std::move(answer) : nb::bool_(_LcFailure::IsLcErrorFree());
}

bool _FwApiDirectorAP::_APIsLcErrorFreeNow(_FwApiReading* reading_) {
    if (ApHasLock()) {
        std::shared_ptr<_FwApiDirector> keep;
        if (_FwApiDirector* const d = DirectorRead_(reading_, keep)) {
            _LcLookupGates* gates = nullptr;
            const _LcManager* lc = ManagerOf_(d, reading_, gates);
            if (lc == nullptr)
                return _PyTruth(_APIsLcErrorFree());
            if (d->_FwCNIsFwApiAvailableNow())
                return lc->_IsLcErrorFreeUnlocked();
        }
    }
    return _LcFailure::IsLcErrorFree();
}

nb::object _FwApiDirectorAP::_APIsXTaskRunning(nb::handle xtUID_) {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? d->_FwCNIsXTaskRunning(xtUID_) : nb::bool_(false);
}

nb::object _FwApiDirectorAP::_APGetLcFailure() {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? d->_FwCNGetLcFailure() : _LcFailureObject();
}

nb::object _FwApiDirectorAP::_APGetXTask(nb::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_, _FwApiReading* reading_) {
    if (_FwApiIsCurrentTaskUID(xtUID_))
        return _APGetCurXTask(emblem_, reading_);
    std::shared_ptr<_FwApiDirector> keep;
    _LcLookupGates* gates = nullptr;
    if (const _LcManager* lc = ManagerOf_(AvailableDirector_(reading_, keep), reading_, gates))
        if (std::optional<nb::object> found = lc->_GetXTaskUnlocked(xtUID_, emblem_, gates))
            return *std::move(found);
    return ApAskHeld([&](_FwApiDirector& d_) { return d_.FwCNGetXTask(xtUID_, emblem_); }).value_or(nb::none());
}

const _XtView* _FwApiDirectorAP::_APSenderView(_XMsgSenderFound& found_, _FwApiReading* reading_) {
    // What the calling host thread's run found before, without the lock: the lifecycle
    // manager tells whether it still holds.
    std::shared_ptr<_FwApiDirector> keep;
    _LcLookupGates* gates = nullptr;
    const _LcManager* const lc = ManagerOf_(AvailableDirector_(reading_, keep), reading_, gates);
    return lc != nullptr ? lc->_SenderView(found_, gates) : nullptr;
}

nb::object _FwApiDirectorAP::_APGetCurXTask(std::shared_ptr<_TaskEmblem>* emblem_, _FwApiReading* reading_) {
    _XMsgSenderFound found;
    if (const _XtView* known = _APSenderView(found, reading_)) {
        if (known->IsDetached())
            return nb::none();
        if (emblem_ != nullptr)
            *emblem_ = std::move(found.emblem);
        return nb::borrow(known->Object());
    }
    return ApAskHeld([&](_FwApiDirector& d_) { return d_.FwCNGetCurXTask(emblem_); }).value_or(nb::none());
}

nb::object _FwApiDirectorAP::_APGetCurRcTask() {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? d->FwCNGetCurRcTask() : nb::none();
}

nb::object _FwApiDirectorAP::_APStopFW() {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? d->FwCNStopVmoFW() : nb::bool_(false);
}

nb::object _FwApiDirectorAP::_APJoinFW() {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? d->FwCNJoinVmoFW() : nb::bool_(false);
}

nb::object _FwApiDirectorAP::_APJoinTasks(nb::handle tasks_, nb::handle timeout_) {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? _FwApiJoinPair(d->FwCNJoinTasks(tasks_, timeout_)) : _FwApiNoJoinPair();
}

nb::object _FwApiDirectorAP::_APJoinProcesses(nb::handle procs_, nb::handle timeout_) {
    const std::shared_ptr<_FwApiDirector> d = _ConnectedDirector();
    return d ? _FwApiJoinPair(d->FwCNJoinProcesses(procs_, timeout_)) : _FwApiNoJoinPair();
}

nb::object _FwApiDirectorAP::_APTerminateProcesses(nb::handle procs_) {
    const std::shared_ptr<_FwApiDirector> d = apDirector.load(std::memory_order_acquire);
    return d ? d->FwCNTerminateProcesses(procs_) : nb::int_(0);
}

void _FwApiDirectorAP::_APSetFwApiDirector(std::shared_ptr<_FwApiDirector> fwConnecctor_,
                                           std::shared_ptr<_LcRecLock> connAccessLck_) {
    if (connAccessLck_) {
        std::shared_ptr<_LcRecLock> none;
        (void)apAccessLock.compare_exchange_strong(none, connAccessLck_, std::memory_order_acq_rel);
        ApNoteFields();
    }
    const std::shared_ptr<_LcRecLock> lock = _accessLock();
    if (!lock)
        return;
    const bool bWithdraw = !fwConnecctor_;
    std::shared_ptr<_FwApiDirector> replaced;
    std::shared_ptr<_LcRecLock> cleared;
    {
        const _LcRecLockHold hold(lock);
        replaced = apDirector.exchange(std::move(fwConnecctor_), std::memory_order_acq_rel);
        if (bWithdraw)
            cleared = apAccessLock.exchange(nullptr, std::memory_order_acq_rel);
    }
    ApNoteFields();  // before the caller goes on, which may sleep under the lock it holds
    // replaced and cleared go after the lock: a host lock's last reference is Python's.
}

void _FwApiDirectorAP::_DepInjection() noexcept {
    // The director first: it is set only while the lock is.
    (void)apDirector.exchange(nullptr, std::memory_order_acq_rel);
    (void)apAccessLock.exchange(nullptr, std::memory_order_acq_rel);
    ApNoteFields();
}

}  // namespace velmor
