# The simulated card: the UART model and the card's wiring, driven on a
# virtual clock.
varno8_test(card_test sim/uart_test.cpp sim/card_test.cpp)
target_link_libraries(card_test PRIVATE varno8_simhw varno8_core)

# Whole runs of the exerciser on the simulated card: the real varno8-sim
# binary, and an in-process harness that also sees each delay.
varno8_test(sim_runs_test sim/sim_runs_test.cpp support/sim_harness.cpp support/process.cpp)
target_link_libraries(sim_runs_test PRIVATE varno8_sim_access varno8_core)
target_compile_definitions(sim_runs_test PRIVATE VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>")
add_dependencies(sim_runs_test varno8-sim)
