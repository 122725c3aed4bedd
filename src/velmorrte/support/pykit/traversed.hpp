#pragma once
// A carried C++ object that owns references to Python objects through which its own
// carrier can be reached again. The carrier shows those references to the collector,
// so that a cycle through the C++ object is freed like a cycle of Python objects.
#include <nanobind/nanobind.h>

#include <initializer_list>

namespace velmor {

class _PyTraversed {
public:
    // Visits each Python object the C++ object owns a reference to, as tp_traverse does,
    // and gives the first nonzero answer of visit_. Runs inside a collection, so it takes
    // no lock and calls no Python: those references change only on attached threads,
    // and a collection runs while every other attached thread is held.
    [[nodiscard]] virtual int _PyTraverse(visitproc visit_, void* arg_) const = 0;
    // Lets those references go while the collector breaks a cycle; the object stays
    // usable, as after its own clean-up. Runs on an attached thread.
    virtual void _PyClear() noexcept = 0;

protected:
    ~_PyTraversed() = default;
};

// Visits the valid ones of objs_ in turn; the first nonzero answer of visit_ ends the walk.
[[nodiscard]] inline int _PyVisitAll(visitproc visit_, void* arg_, std::initializer_list<nanobind::handle> objs_) {
    for (const nanobind::handle obj : objs_) {
        if (!obj.is_valid())
            continue;
        if (const int answer = visit_(obj.ptr(), arg_))
            return answer;
    }
    return 0;
}

}  // namespace velmor
