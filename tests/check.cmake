# varno8-check: the checker in-process, and with the simulated PC's runs.
varno8_test(check_test check_test.cpp check_verdict_test.cpp check_fixtures.cpp)
target_link_libraries(check_test PRIVATE varno8_check)

varno8_test(check_e2e_test check_e2e_test.cpp check_cut_test.cpp check_fixtures.cpp process.cpp)
target_link_libraries(check_e2e_test PRIVATE varno8_check)
target_compile_definitions(check_e2e_test PRIVATE
  VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>"
  VARNO8_CHECK_BINARY="$<TARGET_FILE:varno8-check>")
add_dependencies(check_e2e_test varno8-sim varno8-check)
