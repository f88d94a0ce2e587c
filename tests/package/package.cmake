# The Debian packages built from this build: lintian on each, their fields
# and files, and their programs installed into a scratch root and run from
# there. Package contents are no host code to sanitize, so it runs in the
# plain build only.
if(VARNO8_SANITIZE)
  return()
endif()
add_test(NAME package_deb
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
# The longest single test of the plain build: started first, it overlaps
# the others instead of running alone at the end.
set_tests_properties(package_deb PROPERTIES COST 1000)
