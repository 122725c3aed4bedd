#pragma once
// _FormExtras: the values a byte form (a header's record, a container's form) leaves to
// the host's pickler, in the order written. For one encoding on one thread. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/checked.hpp"

#include <cstddef>

namespace velmor {

class _FormExtras {
public:
    [[nodiscard]] bool empty() const noexcept { return !list_.is_valid(); }
    [[nodiscard]] std::size_t size() const noexcept {
        return list_.is_valid() ? static_cast<std::size_t>(PyList_GET_SIZE(list_.ptr())) : 0;
    }
    // The list is made with the first value: a form of plain values alone, as nearly
    // every message is, makes none.
    void append(nanobind::handle value_) {
        if (!list_.is_valid())
            list_ = _PyChecked(PyList_New(0));
        (void)_PyCheckedStatus(PyList_Append(list_.ptr(), value_.ptr()));
    }
    // Drops the values from the n_-th on, as a form given up from that value takes them back.
    void truncate(std::size_t n_) {
        if (n_ >= size())
            return;
        if (n_ == 0)
            return list_.reset();
        (void)_PyCheckedStatus(PyList_SetSlice(list_.ptr(), static_cast<Py_ssize_t>(n_), PY_SSIZE_T_MAX, nullptr));
    }
    // The values as a list; None when there are none.
    [[nodiscard]] nanobind::object list() const { return list_.is_valid() ? list_ : nanobind::none(); }

private:
    nanobind::object list_;  // null until the first value
};

}  // namespace velmor
