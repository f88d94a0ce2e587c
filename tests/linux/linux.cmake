# varno8 on Linux: its PCI BIOS, port I/O and checks on fake sysfs and
# proc trees with a regular file standing in for the port space; the real
# binary on this machine's own sysfs, which has no card, and as root in a
# private mount namespace with the fakes mounted over /sys and /dev.

# The fakes, built once for both test programs.
add_library(varno8_linux_fakes STATIC support/linux_fakes.cpp)
target_compile_options(varno8_linux_fakes PRIVATE ${VARNO8_WARNINGS})

varno8_test(linux_test linux/linux_sysfs_test.cpp linux/linux_ports_test.cpp linux/linux_checks_test.cpp)
target_link_libraries(linux_test PRIVATE varno8_linux_fakes varno8_linux_platform varno8_core varno8_host)

varno8_test(linux_e2e_test linux/linux_e2e_test.cpp linux/linux_namespace_test.cpp support/process.cpp)
target_link_libraries(linux_e2e_test PRIVATE varno8_linux_fakes)
target_compile_definitions(linux_e2e_test PRIVATE VARNO8_LINUX_BINARY="$<TARGET_FILE:varno8>")
add_dependencies(linux_e2e_test varno8)
target_compile_definitions(linux_e2e_test PRIVATE VARNO8_DIAG_LINUX_BINARY="$<TARGET_FILE:varno8-diag>")
add_dependencies(linux_e2e_test varno8-diag)

# varno8 on Debian's own kernel in QEMU: one boot for every case, so one
# test entry (kernel_bed) for the whole program. The programs under the
# sanitizers would only slow the emulated PC; that build leaves it out.
if(NOT VARNO8_SANITIZE)
  add_executable(kernel_bed_test beds/kernel/kernel_bed_test.cpp support/process.cpp)
  target_compile_options(kernel_bed_test PRIVATE ${VARNO8_WARNINGS})
  target_link_libraries(kernel_bed_test PRIVATE GTest::gtest_main)
  target_compile_definitions(kernel_bed_test PRIVATE
    VARNO8_KERNEL_BED="${PROJECT_SOURCE_DIR}/scripts/kernel-bed.sh"
    VARNO8_LINUX_BINARY="$<TARGET_FILE:varno8>"
    VARNO8_CHECK_BINARY="$<TARGET_FILE:varno8-check>"
    VARNO8_DIAG_LINUX_BINARY="$<TARGET_FILE:varno8-diag>")
  add_dependencies(kernel_bed_test varno8 varno8-check varno8-diag)
  add_test(NAME kernel_bed COMMAND kernel_bed_test)
  # Started early, so that it overlaps the short tests.
  set_tests_properties(kernel_bed PROPERTIES TIMEOUT 200 COST 100
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
