#pragma once
// The one rule by which a release finds a part held by its releaser alone, so that the part
// may go, or serve again, without anyone seeing the difference: a Python object whose one
// reference is the releaser's; a C++ part whose one hold is the releaser's and that no face
// names. Each part is judged once, at its release; a part kept for reuse from then on is
// reached by its keeper alone (_XMsgSpares). Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/face.hpp"

#include <memory>

namespace velmor {

// With the interpreter lock the count alone tells, read in line (the host's own test is a
// call to the same comparison); a free-threaded build asks the host, whose counts are split.
[[nodiscard]] inline bool _HeldAlone(nanobind::handle obj_) noexcept {
#ifdef Py_GIL_DISABLED
    return PyUnstable_Object_IsUniquelyReferenced(obj_.ptr()) != 0;
#else
    return Py_REFCNT(obj_.ptr()) == 1;
#endif
}

template <class Part>
[[nodiscard]] bool _HeldAlone(const std::shared_ptr<Part>& part_) noexcept {
    return part_.use_count() == 1 && !part_->_PyFaceLink().IsBound();
}

}  // namespace velmor
