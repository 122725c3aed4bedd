#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <thread>

VELMOR_PY_ENUM_CASTER(velmor::_EQOption)

namespace nb = nanobind;

namespace velmor {
namespace {

// How often a pause on the main thread lets the host run its signal handlers.
constexpr auto kSignalSlice = std::chrono::milliseconds(100);
// A longer pause is no pause a caller means; it would not fit the clock either.
constexpr double kLongestPauseMS = 1e12;

// Sleeps detached for ms_ milliseconds; a signal handler that raises ends the pause
// with its exception (nanobind::python_error).
void PauseMS(double ms_) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms_));
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        {
            _DetachScope detached;
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kSignalSlice));
        }
        if (PyThreadState_GetUnchecked() != nullptr && PyErr_CheckSignals() != 0)
            throw nb::python_error();
    }
}

// The size as an integer, one beyond 64 bits as the largest one: no store grows that far.
std::size_t SizeOf(nb::handle maxSize_) {
    int overflow = 0;
    const long long size = PyLong_AsLongLongAndOverflow(maxSize_.ptr(), &overflow);
    if (overflow > 0)
        return static_cast<std::size_t>(LLONG_MAX);
    if (size == -1 && PyErr_Occurred() != nullptr)
        throw nb::python_error();
    return static_cast<std::size_t>(size);
}

// Gives back the references of elements taken out of a store, attaching the thread
// when it is not. With bCleanUp_, the framework objects among them are cleaned up, the
// back first (the end at which elements arrive); an error there passes through and
// what is left is dropped.
void ReleaseElements(std::deque<_FwFifoEntry>&& left_, bool bCleanUp_) {
    if (left_.empty())
        return;
    _AttachScope attached;
    std::deque<_FwFifoEntry> left = std::move(left_);  // dropped before the thread detaches again
    if (!attached.canRun()) {
        // The interpreter is gone: nothing to give the references back to, nor to drop the
        // references a framework object holds.
        for (_FwFifoEntry& elem : left) {
            (void)elem.TakePy().release();
            if (elem.fw())
                (void)new std::shared_ptr<_AbsSlotsObject>(elem.TakeFw());
        }
        return;
    }
    while (bCleanUp_ && !left.empty()) {
        _FwFifoEntry elem = std::move(left.back());
        left.pop_back();
        if (const std::shared_ptr<_AbsSlotsObject>& fw = elem.fw())
            fw->CleanUp();  // no face was made: nothing in Python can have replaced its hooks
        else if (_IsFwObject(elem.py()))
            (void)elem.py().attr("CleanUp")();
    }
}

}  // namespace

_FwFifo::~_FwFifo() {
    if (q_)
        ReleaseElements(q_->_Drain(), false);
}

void _FwFifo::_Init(nb::handle optFlags_, nb::handle maxSize_, bool bFIFO_) {
    if (_PyEnumClass<_EQOption>::Get() == nullptr)
        (void)nb::module_::import_(kFwFifoModule);  // a C++ caller first: the flag classes come with the module
    nb::object eNone = nb::cast(_EQOption::eNone);
    nb::object mask = eNone;
    if (!optFlags_.is_none()) {
        mask = _EBitMask::AddEnumBitFlag(eNone, optFlags_);
        if (mask.is_none()) {
            CleanUp();
            return;
        }
    }
    const bool bBlock = _EBitMask::IsEnumBitFlagSet(mask, nb::cast(_EQOption::eBlockOnQueueSize));
    const bool bRaise = !bBlock && _EBitMask::IsEnumBitFlagSet(mask, nb::cast(_EQOption::eExceptionOnQueueSize));
    const _EQOption opt = bBlock ? _EQOption::eBlockOnQueueSize : bRaise ? _EQOption::eExceptionOnQueueSize : _EQOption::eNone;

    nb::object size = nb::borrow(maxSize_);
    if (size.is_none())
        size = nb::int_(opt == _EQOption::eNone ? 0 : static_cast<long long>(kFiniteQueueMinSize));
    if (!_BaseKit::_IsInstance(size, nb::handle(reinterpret_cast<PyObject*>(&PyLong_Type))) ||
        !_BaseKit::_CheckMinRange(size, nb::int_(0))) {
        CleanUp();
        return;
    }
    const std::size_t capacity = SizeOf(size);
    if (capacity == 1) {
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00454, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwFifo_TID_005));
        CleanUp();
        return;
    }
    if (opt != _EQOption::eNone && capacity == 0) {
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00455, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwFifo_TID_006));
        CleanUp();
        return;
    }
    opt_ = opt;
    q_ = std::make_unique<_FwQueue<_FwFifoEntry>>(capacity, bFIFO_);
}

std::shared_ptr<_FwFifo> _FwFifo::_CreateInstance(_EQOption opt_, nb::handle maxSize_, bool bFIFO_) {
    auto q = std::make_shared<_FwFifo>();
    q->_Init(nb::cast(opt_), maxSize_, bFIFO_);
    return q->isValid() ? q : nullptr;
}

std::optional<std::size_t> _FwFifo::capacity() const noexcept {
    if (!isValid())
        return std::nullopt;
    return q_->capacity();
}

std::optional<std::size_t> _FwFifo::qsize() const {
    if (!isValid())
        return std::nullopt;
    return q_->qsize();
}

void _FwFifo::RaiseOnSize(_EFwPhraseID fwTxtID_) {
    throw nb::value_error(_FormatText(_FwTDbCore::GetText(fwTxtID_), ToString()).c_str());
}

bool _FwFifo::PushNowait(nb::object elem_) {
    _FwFifoEntry elem(std::move(elem_));
    return PushNowait(elem);
}  // a refused element drops here, outside the queue's lock

bool _FwFifo::PushNowait(_FwFifoEntry& elem_) {
    if (!q_)
        return false;
    const _EQResult res = q_->Push(std::move(elem_));
    if (res == _EQResult::eFull && opt_ == _EQOption::eExceptionOnQueueSize)
        RaiseOnSize(_EFwPhraseID::eLogMsg_FwFifo_TID_003);
    return res == _EQResult::eDone;
}

bool _FwFifo::_PutBackNowait(std::deque<_FwFifoEntry>& elems_) {
    return q_ && q_->PutBack(elems_) == _EQResult::eDone;
}

nb::object _FwFifo::PopNowait() {
    return _PopEntryNowait().ForPython();
}

_FwFifoEntry _FwFifo::_PopEntryNowait() {
    _FwFifoEntry elem;
    if (!q_)
        return elem;
    const _EQResult res = q_->Pop(elem);
    if (res == _EQResult::eEmpty && opt_ == _EQOption::eExceptionOnQueueSize)
        RaiseOnSize(_EFwPhraseID::eLogMsg_FwFifo_TID_004);
    return res == _EQResult::eDone ? std::move(elem) : _FwFifoEntry();
}

nb::object _FwFifo::PopBlockingQueue(std::optional<double> sleepTimeMS_) {
    if (!isBlockingOnQueueSize()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00529);
        return nb::none();
    }
    nb::object elem = PopNowait();
    if (!elem.is_none())
        return elem;
    const bool named = sleepTimeMS_ && *sleepTimeMS_ > 0;  // NaN is not
    PauseMS(named ? std::min(*sleepTimeMS_, kLongestPauseMS) : static_cast<double>(kBlockingQueueDefaultWaitMS));
    return elem;
}

_EQWaitEnd _FwFifo::WaitForElement(std::chrono::nanoseconds timeout_) {
    return q_ ? q_->WaitForElement(timeout_) : _EQWaitEnd::eCleanUp;
}

_EQWaitEnd _FwFifo::WaitForWake(std::chrono::nanoseconds timeout_) {
    if (q_)
        return q_->WaitForWake(timeout_);
    const _DetachScope detached;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(timeout_, std::chrono::milliseconds(kBlockingQueueDefaultWaitMS)));
    return _EQWaitEnd::eCleanUp;
}

void _FwFifo::Wake() {
    if (q_)
        q_->Wake();
}

void _FwFifo::_CleanUp() {
    if (q_)
        ReleaseElements(q_->_Drain(), true);
}

void _FwFifo::_EndNaming(const std::function<void(const std::deque<_FwFifoEntry>&)>& lost_) {
    if (!q_)
        return;
    std::deque<_FwFifoEntry> left = q_->_Drain();
    if (!left.empty())
        lost_(left);
    ReleaseElements(std::move(left), true);
}

}  // namespace velmor
