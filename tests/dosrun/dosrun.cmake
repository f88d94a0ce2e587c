# varno8-dosrun: its emulator library driven by small hand-made programs,
# the runner as a process, and VARNO8.COM under it against varno8-sim.
if(NOT TARGET varno8-dosrun)
  return()
endif()

varno8_test(dosrun_emulator_test dosrun/dosrun_emulator_test.cpp dosrun/dosrun_pit_test.cpp dosrun/dosrun_pic_test.cpp)
target_link_libraries(dosrun_emulator_test PRIVATE varno8_dosemu)
target_include_directories(dosrun_emulator_test PRIVATE ${PROJECT_SOURCE_DIR}/src)

varno8_test(dosrun_process_test dosrun/dosrun_process_test.cpp support/process.cpp)
target_compile_definitions(dosrun_process_test PRIVATE VARNO8_DOSRUN_BINARY="$<TARGET_FILE:varno8-dosrun>")
add_dependencies(dosrun_process_test varno8-dosrun)

# The runtime's timing runs poll the PIT some million times each: they test
# the DOS code's arithmetic, so the plain build runs them; the runner's code
# they go through is under the sanitizers in the emulator tests and the
# scenario table's PIT runs.
get_property(rtcheck_com TARGET varno8-dos-check PROPERTY VARNO8_COM_FILE)
get_property(rtsplit_com TARGET varno8-dos-check-split PROPERTY VARNO8_COM_FILE)
set(runtime_tests dosrun/dosrun_runtime_test.cpp dosrun/dosrun_old_pc_test.cpp)
if(NOT VARNO8_SANITIZE)
  list(APPEND runtime_tests dosrun/dosrun_runtime_timing_test.cpp)
endif()
varno8_test(dosrun_runtime_test ${runtime_tests})
target_link_libraries(dosrun_runtime_test PRIVATE varno8_dosemu)
target_include_directories(dosrun_runtime_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(dosrun_runtime_test PRIVATE
  VARNO8_COM="${VARNO8_COM_FILE}"
  VARNO8_DOS_CHECK_COM="${rtcheck_com}"
  VARNO8_DOS_SPLIT_CHECK_COM="${rtsplit_com}")
add_dependencies(dosrun_runtime_test varno8-com varno8-dos-check varno8-dos-check-split)

varno8_test(dosrun_vs_sim_test dosrun/dosrun_vs_sim_test.cpp support/process.cpp)
target_compile_definitions(dosrun_vs_sim_test PRIVATE
  VARNO8_DOSRUN_BINARY="$<TARGET_FILE:varno8-dosrun>"
  VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>"
  VARNO8_COM="${VARNO8_COM_FILE}")
add_dependencies(dosrun_vs_sim_test varno8-dosrun varno8-sim varno8-com)
