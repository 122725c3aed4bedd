#pragma once
// A declared slot of one of the runtime's classes, read and written at its place in the
// instance. Any thread; needs an attached thread.
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstddef>

namespace velmor {

// The hot paths read the same few slots many times per message, and the host's attribute
// path costs a type look-up and a descriptor call on each access. The slot is accessed at
// its offset (as the host's descriptor accesses it) while the instance's class resolves
// its name to the owner's own descriptor and has no attribute hook of its own; any other
// object (a subclass's property or hook, a double) goes the attribute path. The answer per
// class is kept by its version tag, which the host renews on every change of the class
// and never gives to another; the tags are atomics.
class _RblDeclaredSlot {
public:
    // attr_: the instance's attribute (the mangled name); ownerClass_: the class that
    // declares the slot, asked at the first access. Both kept for the process.
    constexpr _RblDeclaredSlot(const char* attr_, nanobind::handle (*ownerClass_)()) noexcept
        : attr_(attr_), ownerClass_(ownerClass_) {}

    // The slot's value; None while unset.
    [[nodiscard]] nanobind::object Get(nanobind::handle obj_);
    void Set(nanobind::handle obj_, nanobind::handle value_);
    // The attribute's name as an interned host string.
    [[nodiscard]] nanobind::handle Name();

private:
    [[nodiscard]] PyMemberDef* MemberFor(PyObject* obj_);
    [[nodiscard]] PyObject* OwnDescriptor();

    static constexpr std::size_t kTags = 8;  // the classes that use one slot at once: a few
    const char* attr_;
    nanobind::handle (*ownerClass_)();
    std::atomic<PyObject*> name_{nullptr};
    std::atomic<PyObject*> descr_{nullptr};   // the owner's member descriptor, kept for the process
    std::atomic<unsigned int> tags_[kTags]{};  // version tags of classes that resolve the name to it
    std::atomic<unsigned int> nextTag_{0};
};

}  // namespace velmor
