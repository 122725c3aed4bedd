# Sanitizer builds, each in a build tree of its own (./dev test --asan, --tsan):
#   VELMOR_SANITIZE=address  AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   VELMOR_SANITIZE=thread   ThreadSanitizer, the concurrency tests that run no Python
# The flags reach every target, nanobind's library included, unlike the warnings:
# code left out would be blind spots, and for ThreadSanitizer false reports. The
# interpreter itself stays uninstrumented; see the test environments below.
set(VELMOR_SANITIZE "" CACHE STRING "sanitizers of this build tree: address (with undefined) or thread")
set_property(CACHE VELMOR_SANITIZE PROPERTY STRINGS "" address thread)

# What the tests of each kind of tree need in their environment (tests/CMakeLists.txt).
set(VELMOR_TEST_ENV "")
set(VELMOR_PYTEST_ENV "")
# The interpreter the pytest entries start.
set(VELMOR_PYTEST_PYTHON "${Python_EXECUTABLE}")
# Compile options of the test code itself (the tests' own files), after the tree's.
set(VELMOR_TEST_CODE_OPTIONS "")

if(VELMOR_SANITIZE STREQUAL "")
  return()
endif()

# The path of a library that comes with the compiler.
function(velmor_compiler_library name out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "the compiler comes without ${name}")
  endif()
  file(REAL_PATH "${path}" path)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

if(VELMOR_SANITIZE STREQUAL "address")
  # A finding fails the test: UBSan stops at the first one instead of printing on.
  set(flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  # Python's own allocator would hide its objects from ASan; through malloc, an
  # overrun of a Python object by our code is caught.
  set(VELMOR_TEST_ENV PYTHONMALLOC=malloc
      "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
      "UBSAN_OPTIONS=print_stacktrace=1")
  # pytest starts the host's python3.14, which is linked with neither ASan nor the
  # C++ library: ASan's runtime must be loaded first, and libstdc++ with it, or
  # ASan finds no __cxa_throw to wrap and aborts at the first C++ exception.
  velmor_compiler_library(libasan.so asanRuntime)
  velmor_compiler_library(libstdc++.so.6 cxxRuntime)
  set(VELMOR_PYTEST_ENV ${VELMOR_TEST_ENV} "LD_PRELOAD=${asanRuntime}:${cxxRuntime}"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  # The same pass runs the Python tests under the host's debug interpreter, which loads
  # the extensions as they are and checks the C API's use as it runs, in development
  # mode (which every child interpreter the tests start inherits).
  find_program(VELMOR_DEBUG_PYTHON python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}d REQUIRED)
  set(VELMOR_PYTEST_PYTHON "${VELMOR_DEBUG_PYTHON}")
  list(APPEND VELMOR_PYTEST_ENV PYTHONDEVMODE=1)
  # The code under test keeps both; the tests' own files, mostly GoogleTest's macros,
  # keep AddressSanitizer only: UBSan's checks doubled their compile time.
  set(VELMOR_TEST_CODE_OPTIONS -fno-sanitize=undefined)
elseif(VELMOR_SANITIZE STREQUAL "thread")
  set(flags -fsanitize=thread)
  set(VELMOR_TEST_ENV
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
else()
  message(FATAL_ERROR "VELMOR_SANITIZE must be empty, address or thread, not '${VELMOR_SANITIZE}'")
endif()

# The trees build as Debug (./dev): -O0 compiles these flags fastest (-O1 took 1.7
# times as long on the largest file) and draws no maybe-uninitialized false alarms
# from the instrumentation; frame pointers keep the reports' stacks whole anyway.
list(APPEND flags -fno-omit-frame-pointer)
add_compile_options(${flags})
# Line tables are all the reports use; full debug info (locals, types) made every
# object and link larger and slower. Comes after the build type's -g, so it wins.
add_compile_options(-g1)
add_link_options(${flags})
