# The host console and output: in-process key decoding, and the real
# varno8-sim under a pseudo-terminal and on pipes, in real time.
varno8_test(console_test host/console_test.cpp)
target_link_libraries(console_test PRIVATE varno8_host util)

add_library(varno8_host_session STATIC support/host_session.cpp)
target_compile_options(varno8_host_session PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(varno8_host_session PUBLIC util)

varno8_test(host_process_test host/pty_test.cpp host/stdio_test.cpp)
target_link_libraries(host_process_test PRIVATE varno8_host_session)
target_compile_definitions(host_process_test PRIVATE VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>")
add_dependencies(host_process_test varno8-sim)

# The host's pieces for a program's own terminal and signals, in-process.
varno8_test(host_pieces_test host/host_pieces_test.cpp)
target_link_libraries(host_pieces_test PRIVATE varno8_host util)
