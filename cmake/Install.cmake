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
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
