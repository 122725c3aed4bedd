#pragma once
// One element of a framework queue: a Python reference, or a framework object that C++
// alone reads, held as its C++ object with no Python object of its own (a message's
// back-log item), whose Python face is made only when Python takes it from the queue.
// Owned by one holder at a time (the pusher, the queue's store, the taker); making a face
// or dropping a Python reference needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <memory>
#include <utility>

namespace velmor {

// Makes the Python face of the framework object an entry holds.
using _FwFaceMaker = nanobind::object (*)(const std::shared_ptr<_AbsSlotsObject>& obj_);

class _FwFifoEntry {
public:
    _FwFifoEntry() noexcept = default;
    explicit _FwFifoEntry(nanobind::object py_) noexcept : py_(std::move(py_)) {}
    _FwFifoEntry(std::shared_ptr<_AbsSlotsObject> fw_, _FwFaceMaker face_) noexcept : fw_(std::move(fw_)), face_(face_) {}

    // The Python element; null for a framework object held in C++.
    [[nodiscard]] const nanobind::object& py() const noexcept { return py_; }
    [[nodiscard]] nanobind::object TakePy() noexcept { return std::move(py_); }
    // The framework object held in C++; null for a Python element.
    [[nodiscard]] const std::shared_ptr<_AbsSlotsObject>& fw() const noexcept { return fw_; }
    [[nodiscard]] std::shared_ptr<_AbsSlotsObject> TakeFw() noexcept { return std::move(fw_); }
    // None or nothing: what a queue that holds no element answers.
    [[nodiscard]] bool isNone() const noexcept { return !fw_ && (!py_.is_valid() || py_.is_none()); }
    // What Python is given: the Python element (None for nothing), or the framework
    // object's face, made now.
    [[nodiscard]] nanobind::object ForPython() const {
        if (fw_)
            return face_(fw_);
        return py_.is_valid() ? py_ : nanobind::none();
    }

private:
    nanobind::object py_;
    std::shared_ptr<_AbsSlotsObject> fw_;
    _FwFaceMaker face_ = nullptr;
};

}  // namespace velmor
