# varno8-check: the checker in-process, and with the simulated PC's runs.
# Logs and checker runs for the tests below, compiled once for all of them.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/check_log_generator.cmake)
add_library(varno8_check_fixtures STATIC support/check_fixtures.cpp)
target_compile_options(varno8_check_fixtures PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(varno8_check_fixtures PUBLIC varno8_check_loggen GTest::gtest)

varno8_test(check_test checker/check_test.cpp checker/check_verdict_test.cpp checker/check_recording_test.cpp checker/check_live_view_test.cpp)
target_link_libraries(check_test PRIVATE varno8_check_fixtures)

# Every cut point of a long run (a minute under the sanitizers) is here.
varno8_test(check_e2e_test checker/check_e2e_test.cpp checker/check_cut_test.cpp checker/check_cases_test.cpp checker/check_runs_test.cpp
  checker/check_lossy_test.cpp support/process.cpp COST 60)
# The lossy line's rule and its settings, for what the line did.
target_link_libraries(check_e2e_test PRIVATE varno8_check_fixtures varno8_simhw)
# JSON is read back with a real parser: Python's, from Debian's python3.
find_program(VARNO8_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VARNO8_PYTHON3)
  find_program(VARNO8_PYTHON3 python3 REQUIRED)
endif()
target_compile_definitions(check_e2e_test PRIVATE
  VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>"
  VARNO8_CHECK_BINARY="$<TARGET_FILE:varno8-check>"
  VARNO8_PYTHON="${VARNO8_PYTHON3}"
  VARNO8_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The cut-point walk runs 20,000 passes in the plain build; under the
# sanitizers, which run the same code five times slower, 5,000 are enough
# to catch a fault of the sanitizers' kind.
if(VARNO8_SANITIZE)
  target_compile_definitions(check_e2e_test PRIVATE VARNO8_CUT_WALK_PASSES=5000)
endif()
add_dependencies(check_e2e_test varno8-sim varno8-check)

# The live table under a pseudo-terminal, in real time.
varno8_test(check_live_test checker/check_live_test.cpp support/process.cpp)
target_link_libraries(check_live_test PRIVATE varno8_host_session)
target_compile_definitions(check_live_test PRIVATE
  VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>"
  VARNO8_CHECK_BINARY="$<TARGET_FILE:varno8-check>")
add_dependencies(check_live_test varno8-sim varno8-check)

# The checker's core alone, as every front gets it.
varno8_test(checkcore_test checker/checkcore_lane_test.cpp)
target_sources(checkcore_test PRIVATE checker/checkcore_traffic_line_test.cpp)
target_link_libraries(checkcore_test PRIVATE varno8_checkcore)

# The engine's usual way through a line against the splitter's, on
# generated logs: with this machine's core, and with the core compiled in
# as a 386 reads lines (no varno8_checkcore beside it).
varno8_test(checkcore_fast_path_test checker/checkcore_fast_path_test.cpp)
target_link_libraries(checkcore_fast_path_test PRIVATE varno8_checkcore varno8_check_loggen)
varno8_test(checkcore_narrow_test checker/checkcore_fast_path_test.cpp support/check_log_generator.cpp
  ${PROJECT_SOURCE_DIR}/src/programs/varno8-check/plug.cpp ${VARNO8_CHECKCORE_SOURCES} ${VARNO8_WIRING_SOURCES})
target_compile_definitions(checkcore_narrow_test PRIVATE VARNO8_CHECKCORE_NARROW)
target_link_libraries(checkcore_narrow_test PRIVATE varno8_plugmap)
if(VARNO8_SANITIZE)
  target_compile_definitions(checkcore_fast_path_test PRIVATE VARNO8_FAST_PATH_LOGS=600)
  target_compile_definitions(checkcore_narrow_test PRIVATE VARNO8_FAST_PATH_LOGS=600)
endif()

# Preloaded into varno8-check to raise a signal at an exact point of its
# start (tests/support/raise_at_open.cpp).
add_library(varno8_raise_at_open MODULE support/raise_at_open.cpp)
target_compile_options(varno8_raise_at_open PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(varno8_raise_at_open PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(check_e2e_test PRIVATE VARNO8_RAISE_AT_OPEN="$<TARGET_FILE:varno8_raise_at_open>")
add_dependencies(check_e2e_test varno8_raise_at_open)
# The matching against its exact reference on random logs: thousands of
# cases in the plain build, fewer under the sanitizers.
varno8_test(checkcore_reference_test checker/checkcore_reference_test.cpp)
target_link_libraries(checkcore_reference_test PRIVATE varno8_checkcore)
if(VARNO8_SANITIZE)
  target_compile_definitions(checkcore_reference_test PRIVATE VARNO8_REFERENCE_CASES=1500)
endif()
