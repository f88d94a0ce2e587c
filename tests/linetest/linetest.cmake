# The line test: its logic on the fake platform, and the programs on the
# simulated card (varno8-diag --sim, and V8DIAG.COM under varno8-dosrun).
varno8_test(linetest_core_test linetest/linetest_core_test.cpp)
target_link_libraries(linetest_core_test PRIVATE varno8_fake_platform varno8_linetest varno8_plugmap)

varno8_test(linetest_sim_test linetest/linetest_sim_test.cpp support/process.cpp COST 10)
# JSON is read back with Python's parser (VARNO8_PYTHON3, found in check.cmake).
target_compile_definitions(linetest_sim_test PRIVATE VARNO8_DIAG_BINARY="$<TARGET_FILE:varno8-diag>"
  VARNO8_PYTHON="${VARNO8_PYTHON3}")
add_dependencies(linetest_sim_test varno8-diag)
# V8DIAG.COM under the runner tests the DOS build: the plain build runs
# it; the runner's own code is under the sanitizers in its own tests.
if(TARGET varno8-dosrun AND NOT VARNO8_SANITIZE)
  target_compile_definitions(linetest_sim_test PRIVATE
    VARNO8_DIAG_COM="${VARNO8_DIAG_COM_FILE}"
    VARNO8_DOSRUN_BINARY="$<TARGET_FILE:varno8-dosrun>")
  add_dependencies(linetest_sim_test v8diag-com varno8-dosrun)
endif()

# V8DIAG.COM and Ctrl-C, on the runner's library, reading the card after:
# the plain build runs it, as the DOS runs above (10 s under the sanitizers).
if(TARGET varno8_dosemu AND NOT VARNO8_SANITIZE)
  varno8_test(linetest_dos_break_test linetest/linetest_dos_break_test.cpp)
  target_link_libraries(linetest_dos_break_test PRIVATE varno8_dosemu)
  target_include_directories(linetest_dos_break_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(linetest_dos_break_test PRIVATE VARNO8_DIAG_COM="${VARNO8_DIAG_COM_FILE}")
  add_dependencies(linetest_dos_break_test v8diag-com)
endif()

# In-process on the simulated card, through the harness's primitives.
varno8_test(linetest_state_test linetest/linetest_state_test.cpp support/sim_harness.cpp)
target_link_libraries(linetest_state_test PRIVATE varno8_linetest varno8_core varno8_sim_access)

# The interrupt check in-process on the simulated PC: its table of faults
# and random cards against a reference.
varno8_test(linetest_interrupt_test linetest/linetest_interrupt_test.cpp support/sim_harness.cpp COST 30)
target_link_libraries(linetest_interrupt_test PRIVATE varno8_linetest varno8_core varno8_sim_access)
