#pragma once
// _FwFifo: the framework queue of runnables and of the dispatcher, holding Python
// references and framework objects that C++ alone reads (_FwFifoEntry). Built and refused on its creator's thread (the checks report through the
// logging interface); afterwards any thread may push, pop, query, wait or wake, and the
// owner cleans it up once. A refused or cleaned-up queue answers every push with false
// and every pop with nothing. Needs an attached thread, except for the waits and wakes.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_core.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_entry.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor {

#define VELMOR_EQOPTION(X) X(eNone, 0) X(eExceptionOnQueueSize, 1) X(eBlockOnQueueSize, 2)
VELMOR_ENUM_CLASS(_EQOption, int, VELMOR_EQOPTION)
#undef VELMOR_EQOPTION

#define VELMOR_EQSTATE(X) X(eIdle, 0) X(eEmpty, 1) X(eFull, 2) X(eDtor, 4)
VELMOR_ENUM_CLASS(_EQState, int, VELMOR_EQSTATE)
#undef VELMOR_EQSTATE

class _FwFifo : public _AbsSlotsObject {
public:
    static constexpr std::size_t kFiniteQueueMinSize = 2;
    static constexpr std::size_t kFiniteQueueDefaultSize = 200;
    // The pause of PopBlockingQueue when its caller names none.
    static constexpr long long kBlockingQueueDefaultWaitMS = 50;

    [[nodiscard]] static std::size_t GetFiniteQueueMinSize() noexcept { return kFiniteQueueMinSize; }
    [[nodiscard]] static std::size_t GetFiniteQueueDefaultSize() noexcept { return kFiniteQueueDefaultSize; }

    // Invalid until _Init accepts its arguments.
    _FwFifo() noexcept = default;
    ~_FwFifo() override;

    // Checks the Python arguments in order and builds the store; on the first refusal
    // it reports, cleans the queue up and leaves it invalid. optFlags_: an EQOption value
    // or None; maxSize_: an integer or None. A report that raises the log exception
    // passes through as nanobind::python_error.
    void _Init(nanobind::handle optFlags_, nanobind::handle maxSize_, bool bFIFO_);

    // A new valid queue with the option opt_, or null after the refusal's report.
    [[nodiscard]] static std::shared_ptr<_FwFifo> _CreateInstance(_EQOption opt_, nanobind::handle maxSize_, bool bFIFO_);
    [[nodiscard]] static std::shared_ptr<_FwFifo> CreateInstance(nanobind::handle maxSize_ = Py_None, bool bFIFO_ = true) {
        return _CreateInstance(_EQOption::eNone, maxSize_, bFIFO_);
    }
    [[nodiscard]] static std::shared_ptr<_FwFifo> CreateInstanceBlockingOnSize(nanobind::handle maxSize_ = Py_None,
                                                                                bool bFIFO_ = true) {
        return _CreateInstance(_EQOption::eBlockOnQueueSize, maxSize_, bFIFO_);
    }
    [[nodiscard]] static std::shared_ptr<_FwFifo> CreateInstanceExceptionOnSize(nanobind::handle maxSize_ = Py_None,
                                                                                 bool bFIFO_ = true) {
        return _CreateInstance(_EQOption::eExceptionOnQueueSize, maxSize_, bFIFO_);
    }

    // Valid: built and not cleaned up (clean-up counts from its start).
    [[nodiscard]] bool isValid() const noexcept { return q_ != nullptr && !_isCleanedUp(); }
    [[nodiscard]] bool isFIFO() const noexcept { return isValid() && q_->isFIFO(); }
    [[nodiscard]] bool isEmpty() const { return isValid() && q_->qsize() == 0; }
    // The same without the queue's lock, as its last change left it (_FwQueue::isEmptyNow).
    [[nodiscard]] bool isEmptyNow() const noexcept { return isValid() && q_->isEmptyNow(); }
    [[nodiscard]] bool isFull() const { return isValid() && q_->isFull(); }
    [[nodiscard]] bool isBlockingOnQueueSize() const noexcept { return isValid() && opt_ == _EQOption::eBlockOnQueueSize; }
    [[nodiscard]] bool isRaisingExceptionOnQueueSize() const noexcept {
        return isValid() && opt_ == _EQOption::eExceptionOnQueueSize;
    }
    [[nodiscard]] bool hasInfiniteSize() const noexcept { return isValid() && q_->capacity() == 0; }
    [[nodiscard]] bool hasFiniteSize() const noexcept { return isValid() && q_->capacity() != 0; }
    // 0 for an unbounded queue; nothing while invalid.
    [[nodiscard]] std::optional<std::size_t> capacity() const noexcept;
    [[nodiscard]] std::optional<std::size_t> qsize() const;
    [[nodiscard]] _EQOption _optionMask() const noexcept { return opt_; }

    // Every push and pop: false or a null object for a shutdown under way, a queue
    // cleaned up or invalid, or a full or empty queue; a full or empty queue built to
    // raise raises the host's ValueError instead (a nanobind::builtin_exception). Never waits
    // for room or for an element, and no other caller inside the queue refuses them.
    // A pop answers what Python is given: a framework object's face is made for it.
    [[nodiscard]] bool PushNowait(nanobind::object elem_);
    [[nodiscard]] nanobind::object PopNowait();
    // C++ only: the same for an entry, moved in on true only (else it stays with the
    // caller), and taken out as it was pushed.
    [[nodiscard]] bool PushNowait(_FwFifoEntry& elem_);
    [[nodiscard]] _FwFifoEntry _PopEntryNowait();
    // C++ only: every stored element, appended to out_ in pop order, without waiting and
    // under one lock; the number moved. A queue that takes nothing (empty, refusing,
    // invalid) answers 0 and raises nothing, whatever its size option.
    [[nodiscard]] std::size_t _PopAllNowait(std::vector<_FwFifoEntry>& out_) {
        const std::size_t before = out_.size();
        if (!q_ || q_->PopAll(out_) != _EQResult::eDone)
            return 0;
        return out_.size() - before;
    }
    // C++ only: puts entries taken from this queue back at its head, in their order (see
    // _FwQueue::PutBack); false when the queue refuses them, which then stay in elems_.
    [[nodiscard]] bool _PutBackNowait(std::deque<_FwFifoEntry>& elems_);
    // A queue blocking on size only (else VFE_00529 and nothing): a pop; when it takes
    // nothing, a detached pause of sleepTimeMS_ (none or not positive: 50 ms) first.
    [[nodiscard]] nanobind::object PopBlockingQueue(std::optional<double> sleepTimeMS_);

    // For the runnables' message-driven processing; see _FwQueue::WaitForElement. An
    // invalid queue ends the wait as cleaned up.
    [[nodiscard]] _EQWaitEnd WaitForElement(std::chrono::nanoseconds timeout_);
    // See _FwQueue::WaitForWake. An invalid queue, which nothing can wake, pauses at most
    // the default wait and ends as cleaned up.
    [[nodiscard]] _EQWaitEnd WaitForWake(std::chrono::nanoseconds timeout_);
    // See _FwQueue::WaitForElementThenWake. An invalid queue no longer serves: it waits as
    // WaitForWake does.
    [[nodiscard]] _EQWaitEnd WaitForElementThenWake(std::chrono::nanoseconds timeout_, bool& bServing_,
                                                    std::vector<_FwFifoEntry>* taken_ = nullptr) {
        if (q_)
            return q_->WaitForElementThenWake(timeout_, bServing_, taken_);
        bServing_ = false;
        return WaitForWake(timeout_);
    }
    void Wake();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Ends the queue: refuses later pushes and pops and ends waits; then, outside the
    // lock, cleans up stored framework objects from the back and drops the rest. An
    // error of an element's clean-up passes through; what is left is dropped.
    void _CleanUp() override;
    // C++ only: ends the queue as its clean-up does, for a user that names what is lost
    // with it: once no push can add one, lost_ sees the elements still stored, oldest
    // first, before they are released as by _CleanUp(). The clean-up stays with the
    // owner. An error of lost_ passes through; the elements are then dropped uncleaned.
    void _EndNaming(const std::function<void(const std::deque<_FwFifoEntry>&)>& lost_);
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    void RaiseOnSize(_EFwPhraseID fwTxtID_);

    // Set once by _Init, before the queue is handed to anyone, and kept to the end, so a
    // late caller meets a refusing store rather than none.
    std::unique_ptr<_FwQueue<_FwFifoEntry>> q_;
    _EQOption opt_ = _EQOption::eNone;  // fixed with q_
};

}  // namespace velmor
