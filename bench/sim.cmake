# The simulated exerciser's figures: Google Benchmark for register access,
# one loop pass and the output; a plain program for the real-time figures.
add_executable(bench_sim sim_bench.cpp)
target_compile_options(bench_sim PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(bench_sim PRIVATE varno8_sim_platform varno8_core varno8_host benchmark::benchmark)

add_executable(bench_realtime realtime_bench.cpp)
target_compile_options(bench_realtime PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(bench_realtime PRIVATE varno8_core varno8_simhw varno8_host)
target_compile_definitions(bench_realtime PRIVATE VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>")
add_dependencies(bench_realtime varno8-sim)
