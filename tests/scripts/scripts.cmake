# The project's scripts, against stand-ins for what they drive.
if(VARNO8_SANITIZE)
  return()
endif()
add_test(NAME scripts_need_packages
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/need_packages_test.sh ${PROJECT_SOURCE_DIR})
# The tools run by hand (scripts/run-sim.sh, scripts/qemu-boot.sh,
# varno8-bootimg) answer --help on standard output with status 0.
add_test(NAME scripts_help
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/help_test.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:varno8-bootimg>)
