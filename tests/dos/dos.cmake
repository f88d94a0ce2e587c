# The DOS build: its formatter against the host printf, and VARNO8.COM and
# the runtime's check program run in DOSBox.
varno8_test(dos_format_test dos/dos_format_test.cpp ${VARNO8_FORMAT_SOURCES})
target_include_directories(dos_format_test PRIVATE ${PROJECT_SOURCE_DIR}/src)

varno8_dos_com(varno8-dos-check RTCHECK.COM ${CMAKE_CURRENT_SOURCE_DIR}/beds/dos/dos_runtime_check.cpp)
# The same check with its data in a segment of its own, as V8CHECK.COM has.
varno8_dos_com(varno8-dos-check-split RTSPLIT.COM SPLIT_DATA ${CMAKE_CURRENT_SOURCE_DIR}/beds/dos/dos_runtime_check.cpp)

# DOSBox runs no host-compiled code of ours: the plain build runs it, the
# sanitizer build need not again.
if(NOT VARNO8_SANITIZE)
  varno8_test(dos_dosbox_test dos/dos_dosbox_test.cpp support/process.cpp)
  target_compile_definitions(dos_dosbox_test PRIVATE
    VARNO8_COM="${VARNO8_COM_FILE}"
    VARNO8_DOS_CHECK_COM="${CMAKE_CURRENT_BINARY_DIR}/RTCHECK.COM"
    VARNO8_DOS_SPLIT_CHECK_COM="${CMAKE_CURRENT_BINARY_DIR}/RTSPLIT.COM"
    VARNO8_DOSBOX_RUN="${PROJECT_SOURCE_DIR}/scripts/dosbox-run.sh")
  add_dependencies(dos_dosbox_test varno8-com varno8-dos-check varno8-dos-check-split)
  target_compile_definitions(dos_dosbox_test PRIVATE VARNO8_DIAG_COM="${VARNO8_DIAG_COM_FILE}")
  add_dependencies(dos_dosbox_test v8diag-com)
endif()

# V8CHECK.COM against varno8-check, under the runner and in DOSBox; in
# DOSBox a stand-in for VARNO8.COM shows its screen.
if(TARGET varno8-dosrun AND NOT VARNO8_SANITIZE)
  varno8_dos_com(varno8-dos-replay REPLAY.COM ${CMAKE_CURRENT_SOURCE_DIR}/beds/dos/dos_replay.cpp)
  varno8_test(v8check_test dos/v8check_test.cpp support/process.cpp)
  # varno8-check's live table, whose states V8CHECK's status area must match.
  target_link_libraries(v8check_test PRIVATE varno8_check)
  target_compile_definitions(v8check_test PRIVATE
    VARNO8_V8CHECK_COM="${VARNO8_V8CHECK_COM_FILE}"
    VARNO8_COM="${VARNO8_COM_FILE}"
    VARNO8_SIM_BINARY="$<TARGET_FILE:varno8-sim>"
    VARNO8_CHECK_BINARY="$<TARGET_FILE:varno8-check>"
    VARNO8_DOSRUN_BINARY="$<TARGET_FILE:varno8-dosrun>"
    VARNO8_DOSBOX_RUN="${PROJECT_SOURCE_DIR}/scripts/dosbox-run.sh"
    VARNO8_REPLAY_COM="${CMAKE_CURRENT_BINARY_DIR}/REPLAY.COM"
    VARNO8_V8CHECK_MAP="$<TARGET_PROPERTY:v8check-com,VARNO8_COM_MAP>")
  add_dependencies(v8check_test v8check-com varno8-com varno8-sim varno8-check varno8-dosrun varno8-dos-replay)
endif()
