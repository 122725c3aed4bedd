# Keeps the core library's functions that take or hold Python objects exported,
# although nanobind's types are hidden; see src/velmorrte/support/shared_abi.hpp.
add_library(velmor_shared_abi INTERFACE)
target_compile_options(velmor_shared_abi INTERFACE
  -include "${CMAKE_SOURCE_DIR}/src/velmorrte/support/shared_abi.hpp")
