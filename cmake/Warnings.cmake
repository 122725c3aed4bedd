# Warnings are errors in our code only: targets link this PRIVATE, so nanobind's
# own sources, compiled inside our build, never see these flags.
add_library(velmor_warnings INTERFACE)
target_compile_options(velmor_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
  -Wmissing-declarations -Werror)
