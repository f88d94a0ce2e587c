# varno8-dosrun's speed on the real VARNO8.COM, alone and under V8CHECK /RUN.
if(NOT TARGET varno8_dosemu)
  return()
endif()
add_executable(bench_dosrun dosrun_bench.cpp)
target_compile_options(bench_dosrun PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(bench_dosrun PRIVATE varno8_dosemu)
target_compile_definitions(bench_dosrun PRIVATE VARNO8_PROGRAM_DIR="${VARNO8_PROGRAM_DIR}")
add_dependencies(bench_dosrun varno8-com v8check-com)
