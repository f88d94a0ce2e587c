# varno8-check's speed on a generated 10-million-line log.
include(${PROJECT_SOURCE_DIR}/tests/support/check_log_generator.cmake)
add_executable(check_bench check_bench.cpp)
target_compile_options(check_bench PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(check_bench PRIVATE varno8_check_loggen benchmark::benchmark)

# Writes such a log to a file, for timing the binary itself.
add_executable(check_log_writer check_log_writer.cpp)
target_compile_options(check_log_writer PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(check_log_writer PRIVATE varno8_check_loggen)
