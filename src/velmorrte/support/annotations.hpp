#pragma once
// Thread-safety annotations. Clang checks them with -Wthread-safety; with GCC they
// expand to nothing (the raw attributes would trip -Wattributes under -Werror).

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(guarded_by)
#define VELMOR_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef VELMOR_THREAD_ANNOTATION
#define VELMOR_THREAD_ANNOTATION(x)
#endif

#define VELMOR_GUARDED_BY(m) VELMOR_THREAD_ANNOTATION(guarded_by(m))
#define VELMOR_PT_GUARDED_BY(m) VELMOR_THREAD_ANNOTATION(pt_guarded_by(m))
#define VELMOR_REQUIRES(...) VELMOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VELMOR_EXCLUDES(...) VELMOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VELMOR_ACQUIRED_AFTER(...) VELMOR_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define VELMOR_ACQUIRED_BEFORE(...) VELMOR_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// A function that reaches guarded members where no other thread can (a destructor).
#define VELMOR_NO_THREAD_SAFETY_ANALYSIS VELMOR_THREAD_ANNOTATION(no_thread_safety_analysis)
