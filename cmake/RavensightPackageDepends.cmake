# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE): the package's
# Depends, those of the libraries its binaries link as dpkg-shlibdeps finds
# them in the build's binaries, and CPACK_RV_DEPENDS. CPack's own
# CPACK_DEBIAN_PACKAGE_SHLIBDEPS would do the same but also add ldconfig
# calls to the package's scripts for the private libraries of
# lib/ravensight, which ldconfig never reads.
file(GLOB rv_plugins ${CPACK_RV_BIN_DIR}/plugins/*.rvplugin)
set(rv_binaries ${CPACK_RV_BIN_DIR}/ravensight ${CPACK_RV_BIN_DIR}/rvplugcheck ${CPACK_RV_BIN_DIR}/libRVServices.so
    ${CPACK_RV_BIN_DIR}/libnodestore.so ${rv_plugins})
# dpkg-shlibdeps reads the package's name from a control file.
set(rv_work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(WRITE ${rv_work}/debian/control "Source: ravensight\n\nPackage: ravensight\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${rv_binaries}
  WORKING_DIRECTORY ${rv_work} OUTPUT_VARIABLE rv_shlibs ERROR_VARIABLE rv_errors RESULT_VARIABLE rv_status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rv_status EQUAL 0 OR NOT rv_shlibs MATCHES "^shlibs:Depends=.")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of the package's binaries: ${rv_errors}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" rv_shlibs "${rv_shlibs}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_RV_DEPENDS}, ${rv_shlibs}")
