# One extension module per deliverable, declared from tables of rows
# "name<TAB>dotted module path<TAB>modules it loads" (src/velmorrte/*.tsv).

# nanobind as one shared library, so every module shares one type registry.
# The name must be the one nanobind_add_module picks, or modules would get a second copy.
set(VELMOR_NB_LIB nanobind)
if(NB_FREE_THREADED)
  string(APPEND VELMOR_NB_LIB -ft)
endif()
nanobind_build_library(${VELMOR_NB_LIB} AS_SYSINCLUDE)
set_target_properties(${VELMOR_NB_LIB} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")

# The directory of a dotted module path inside the importable tree.
function(velmor_module_dir dotted out)
  string(REPLACE "." "/" rel "${dotted}")
  get_filename_component(dir "${rel}" DIRECTORY)
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Declares the modules of one or more tables; loads may name a module of any of them.
function(velmor_declare_modules)
  set(rows "")
  foreach(table IN LISTS ARGN)
    file(STRINGS "${table}" tableRows REGEX "^[^#].*")
    list(APPEND rows ${tableRows})
  endforeach()
  set(names "")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" cols "${row}")
    list(GET cols 0 name)
    list(GET cols 1 dotted)
    set(path_${name} "${dotted}")
    list(APPEND names ${name})
  endforeach()

  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" cols "${row}")
    list(GET cols 0 name)
    list(LENGTH cols ncols)
    set(loads "")
    if(ncols GREATER 2)
      list(GET cols 2 loadNames)
      string(REPLACE " " ";" loadNames "${loadNames}")
      foreach(load IN LISTS loadNames)
        string(REPLACE "@pkg" "" load "${load}")
        if(NOT DEFINED path_${load})
          message(FATAL_ERROR "deliverable ${name} loads unknown module '${load}'")
        endif()
        list(APPEND loads "${path_${load}}")
      endforeach()
    endif()
    list(JOIN loads "," loadText)
    velmor_add_module(${name} "${path_${name}}" "${loadText}")
  endforeach()
  velmor_write_module_paths("${names}")
  list(TRANSFORM names PREPEND velmor_mod_ OUTPUT_VARIABLE targets)
  set(VELMOR_MODULE_TARGETS "${targets}" CACHE INTERNAL "the targets of all modules")
endfunction()

# C++ names every module by its table name (velmor::modpath::<name>), so a dotted
# path is written once, in the tables. Rewritten only when a path changes.
function(velmor_write_module_paths names)
  set(text "// Generated from the module tables: the dotted path of each module.\n#pragma once\n\nnamespace velmor::modpath {\n")
  foreach(name IN LISTS names)
    string(APPEND text "inline constexpr char ${name}[] = \"${path_${name}}\";\n")
  endforeach()
  string(APPEND text "}  // namespace velmor::modpath\n")
  file(CONFIGURE OUTPUT "${VELMOR_GEN_INCLUDE_DIR}/velmorrte/module_paths.hpp" CONTENT "${text}" @ONLY)
endfunction()

# Declares one deliverable: an extension module whose PyInit enters the core, which
# imports what the module loads and runs the module's VELMOR_MODULE body, if any
# (<name>_module.cpp, in the library velmor_module_bodies).
function(velmor_add_module name dotted loadText)
  velmor_module_dir("${dotted}" dir)
  set(VELMOR_MODULE_NAME ${name})
  set(VELMOR_MODULE_LOADS "${loadText}")
  set(entry "${CMAKE_BINARY_DIR}/gen/modules/${name}_init.cpp")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/module_init.cpp.in" "${entry}" @ONLY)
  set(target velmor_mod_${name})
  nanobind_add_module(${target} FREE_THREADED NB_SHARED NB_SUPPRESS_WARNINGS "${entry}")
  target_link_libraries(${target} PRIVATE velmor_module_bodies velmor_warnings)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${VELMOR_PY_DIR}/${dir}")
endfunction()
