# The project's scripts, against stand-ins for what they drive.
if(VARNO8_SANITIZE)
  return()
endif()
add_test(NAME scripts_need_packages
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/need_packages_test.sh ${PROJECT_SOURCE_DIR})
