# The functions a message round trip runs, side by side at the start of a library's text.
# Left where their unity groups put them, they shared cache lines and sets with cold code
# and missed the first-level instruction cache more often (docs/build.md). The list is
# the call graph's (tools/hot_functions.py writes it); a name no longer defined is passed
# over. binutils' linker places the sections it names, which mold cannot, so the library
# links with it: its link takes about a second. The sanitizer trees keep their layout.
set(VELMOR_HOT_FUNCTIONS "${CMAKE_SOURCE_DIR}/cmake/hot_functions.txt")

function(velmor_hot_text target)
  if(NOT VELMOR_SANITIZE STREQUAL "" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  find_program(VELMOR_LD_BFD ld.bfd)
  if(VELMOR_LD_BFD)
    execute_process(COMMAND "${VELMOR_LD_BFD}" --help OUTPUT_VARIABLE help ERROR_QUIET)
  endif()
  if(NOT help MATCHES "--section-ordering-file")
    return()
  endif()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMOR_HOT_FUNCTIONS}")
  file(STRINGS "${VELMOR_HOT_FUNCTIONS}" names REGEX "^[^#]")
  list(TRANSFORM names REPLACE "^(.+)$" "  *(.text.\\1)")
  list(JOIN names "\n" rules)
  set(script "${CMAKE_BINARY_DIR}/gen/hot_functions.ld")
  file(CONFIGURE OUTPUT "${script}" CONTENT ".text : {\n${rules}\n}\n")
  target_compile_options(${target} PRIVATE -ffunction-sections)
  target_link_options(${target} PRIVATE "LINKER:--section-ordering-file=${script}")
  set_target_properties(${target} PROPERTIES LINKER_TYPE BFD LINK_DEPENDS "${script}")
endfunction()
