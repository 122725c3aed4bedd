/*
 * Keeps strong references to thread objects in a vector under one mutex and compares them by
 * pointer. _DepInjection switches recording on or off, _AddPyThread and _RemovePyThread keep the
 * entries, and _IsProcessingCurPyThread searches them. References are dropped after unlocking,
 * because a drop can run Python code that calls back into the bag, and the mutex is not recursive.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"

#include <algorithm>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using _Bag = std::optional<std::vector<PyObject*>>;

bool Holds(const std::vector<PyObject*>& bag_, nb::handle thread_) {
    return std::find(bag_.begin(), bag_.end(), thread_.ptr()) != bag_.end();
}

// Drops the references of a bag taken out of the lock.
void Release(_Bag& dropped_) {
    if (dropped_)
        for (PyObject* thread : *dropped_)
            Py_DECREF(thread);
}

}  // namespace

std::mutex _AutoEnclosedThreadsBag::mtx_;
bool _AutoEnclosedThreadsBag::bActive_ = false;
_Bag _AutoEnclosedThreadsBag::bag_;

bool _AutoEnclosedThreadsBag::_IsProcessingCurPyThread(nb::handle curPyThrd_) {
    {
        // The log manager asks for every entry: an empty bag answers before any host call.
        std::lock_guard lock(mtx_);
        if (!bActive_ || !bag_)
            return false;
    }
    const nb::object thread =
        curPyThrd_.is_valid() && !curPyThrd_.is_none() ? nb::borrow(curPyThrd_) : _PyCurThread();
    // The lock was released while the thread was determined, so the state is tested again.
    std::lock_guard lock(mtx_);
    return bActive_ && bag_ && Holds(*bag_, thread);
}

void _AutoEnclosedThreadsBag::_AddPyThread(nb::handle pythrd_) {
    nb::object thread = nb::borrow(pythrd_);  // dropped after the lock when not kept
    std::lock_guard lock(mtx_);
    if (!bActive_)
        return;
    if (!bag_)
        bag_.emplace();
    // A thread is held once however often it is added, so one removal is enough. release() hands
    // the reference to the bag.
    if (!Holds(*bag_, thread))
        bag_->push_back(thread.release().ptr());
}

void _AutoEnclosedThreadsBag::_RemovePyThread(nb::handle pythrd_) {
    // Declared outside the locked block so that its reference is dropped after the unlock.
    nb::object removed;
    {
        std::lock_guard lock(mtx_);
        if (!bActive_ || !bag_)
            return;
        const auto found = std::find(bag_->begin(), bag_->end(), pythrd_.ptr());
        if (found == bag_->end())
            return;
        removed = nb::steal(*found);
        bag_->erase(found);
        // Back to none, which lets the early test in _IsProcessingCurPyThread answer without
        // determining the thread.
        if (bag_->empty())
            bag_.reset();
    }
}

void _AutoEnclosedThreadsBag::_DepInjection(_EDepInjCmd dinjCmd_) {
    _Bag dropped;
    {
        std::lock_guard lock(mtx_);
        std::swap(bag_, dropped);
        bActive_ = !IsDeInject(dinjCmd_);
    }
    Release(dropped);
}

}  // namespace velmor
