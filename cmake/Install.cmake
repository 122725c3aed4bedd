# What the installed package holds (component velmor_package, which pyproject.toml's
# wheel installs): the extension modules at their module paths, the shared libraries
# they load in one directory of the package, and the pure-Python packages. Target
# velmor_package builds exactly that, no tests and no benchmarks.
set(VELMOR_PACKAGE_LIB_DIR velmorrte/_libs)

add_custom_target(velmor_package)
add_dependencies(velmor_package velmor_python ${VELMOR_MODULE_TARGETS})

# The libraries find each other beside themselves; libcrypto and the C++ runtime are
# the system's.
set(libraries velmor_core velmor_module_bodies ${VELMOR_NB_LIB})
set_target_properties(${libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${libraries} LIBRARY DESTINATION ${VELMOR_PACKAGE_LIB_DIR} COMPONENT velmor_package)

# Each module finds the libraries relative to its own directory, wherever the package lies.
foreach(target IN LISTS VELMOR_MODULE_TARGETS)
  get_target_property(outDir ${target} LIBRARY_OUTPUT_DIRECTORY)
  file(RELATIVE_PATH dir "${VELMOR_PY_DIR}" "${outDir}")
  file(RELATIVE_PATH toLibs "/${dir}" "/${VELMOR_PACKAGE_LIB_DIR}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${toLibs}")
  install(TARGETS ${target} LIBRARY DESTINATION ${dir} COMPONENT velmor_package)
endforeach()

install(DIRECTORY "${CMAKE_SOURCE_DIR}/python/" DESTINATION . COMPONENT velmor_package
        FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

# Type stubs of the modules an application imports, made by nanobind's generator from
# the built modules, so that editors and type checkers know their names: beside each
# module in the importable tree, and in the package with its py.typed markers. The
# compiled ones name their classes with a leading underscore, which the generator
# otherwise leaves out. The main tree alone makes them: declared in a sanitizer tree,
# which never builds them, each asked the compiler for its run-time libraries once for
# every module it depends on, 13 s of that tree's configure.
if(NOT VELMOR_SANITIZE STREQUAL "")
  return()
endif()
set(VELMOR_STUBBED_MODULES velmorrte.api velmorfe.fwapi velmorfe.fwcontrol velmorfe.rctask velmorfe.xprocess)
# The framework's own modules are those examples/framework_run.py imports, but fwenvelope,
# whose stub the generator spoils: it takes the module fwenvelopehdr, whose name begins
# with fwenvelope, for a module "hdr" inside it.
set(VELMOR_STUBBED_COMPILED_MODULES velmorrte._zolng._rfwg.gbindae velmorrte._zolng._rfwg.gbindad
    velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks
    velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskprf
    velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskdirector velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit
    velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi
    velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes)
foreach(module IN LISTS VELMOR_STUBBED_MODULES VELMOR_STUBBED_COMPILED_MODULES)
  string(REPLACE "." "/" rel "${module}")
  if(EXISTS "${CMAKE_SOURCE_DIR}/python/${rel}/__init__.py")
    set(rel "${rel}/__init__")
  endif()
  get_filename_component(dir "${rel}" DIRECTORY)
  set(private "")
  if(module IN_LIST VELMOR_STUBBED_COMPILED_MODULES)
    set(private INCLUDE_PRIVATE)
  endif()
  string(REPLACE "." "_" target "velmor_stub_${module}")
  # Importing any of them loads the core and the module bodies, which a core edit
  # relinks without relinking a module, and the Python sources.
  nanobind_add_stub(${target} MODULE ${module} OUTPUT "${VELMOR_PY_DIR}/${rel}.pyi" ${private}
                    PYTHON_PATH "${VELMOR_PY_DIR}" PATTERN_FILE "${CMAKE_SOURCE_DIR}/cmake/stub_patterns.txt"
                    DEPENDS velmor_python ${VELMOR_PY_COPIES} ${VELMOR_MODULE_TARGETS} velmor_core velmor_module_bodies)
  add_dependencies(velmor_package ${target})
  install(FILES "${VELMOR_PY_DIR}/${rel}.pyi" DESTINATION "${dir}" COMPONENT velmor_package)
endforeach()
