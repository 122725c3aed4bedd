#pragma once
// Answers kept per Python class go with the class: a table keyed by class registers a
// forgetter once, and watches each class before it keeps its first answer about it.
// Any thread; a forgetter runs on the thread that drops the class, with no lock held.
#include <nanobind/nanobind.h>

namespace velmor {

// Drops every answer kept about a class that is going away; the pointer is only a key.
using _PyClassForgetter = void (*)(PyTypeObject*) noexcept;

// Registers forget_ for every class that dies from now on. For static initialisers.
void _PyOnClassDeath(_PyClassForgetter forget_) noexcept;

// Whether answers about type_ may be kept: a static class lives for the process; a heap
// class once it is watched (one weak reference for its life). False, with no error
// left, when it cannot be watched. Needs an attached thread.
[[nodiscard]] bool _PyWatchClassLife(PyTypeObject* type_);

}  // namespace velmor
