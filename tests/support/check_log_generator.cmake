# Exerciser logs of any length (support/check_log_generator.cpp), no part of the
# checker itself: the checker's tests (check.cmake) and its benchmarks
# (bench/check.cmake) include this, and whichever comes first builds it.
include_guard(GLOBAL)
add_library(varno8_check_loggen STATIC ${CMAKE_CURRENT_LIST_DIR}/check_log_generator.cpp)
target_include_directories(varno8_check_loggen PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_options(varno8_check_loggen PRIVATE ${VARNO8_WARNINGS})
target_link_libraries(varno8_check_loggen PUBLIC varno8_check)
