# VARNO8.IMG on a real PC BIOS: QEMU with SeaBIOS, through
# scripts/qemu-boot.sh. Nothing host-compiled runs there, so the sanitizer
# build leaves these out.
if(VARNO8_SANITIZE)
  return()
endif()

varno8_flat_binary(varno8-card-front
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CARDFRNT.BIN
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/beds/qemu/qemu_card_front.S)
# The same front with the card's interrupt broken: the Interrupt Disable
# bit set, and another line reported than the cards interrupt on.
varno8_flat_binary(varno8-card-front-disabled
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CARDFRID.BIN
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/beds/qemu/qemu_card_front_interrupt_disable.S)
varno8_flat_binary(varno8-card-front-other-line
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CARDFROL.BIN
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/beds/qemu/qemu_card_front_other_line.S)

# A front that makes the BIOS's INT 13h extended read fail.
varno8_flat_binary(varno8-qemu-fail42-front
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/FAIL42.BIN
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/beds/qemu/qemu_fail42_front.S)

# Small programs for the loader's EXEC and its menu.
varno8_flat_binary(varno8-qemu-standin
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/STANDIN.COM
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/beds/qemu/qemu_standin.S
  ORIGIN 0x100)
varno8_flat_binary(varno8-qemu-exec-parent
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/EXECPAR.COM
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/beds/qemu/qemu_exec_parent.S
  ORIGIN 0x100)

varno8_test(qemu_test beds/qemu/qemu_test.cpp support/process.cpp)
target_compile_definitions(qemu_test PRIVATE
  VARNO8_IMG="${VARNO8_IMG_FILE}"
  VARNO8_BOOT_LOADER="${VARNO8_BOOT_LOADER}"
  VARNO8_BOOTIMG_BINARY="$<TARGET_FILE:varno8-bootimg>"
  VARNO8_QEMU_BOOT="${PROJECT_SOURCE_DIR}/scripts/qemu-boot.sh"
  VARNO8_CARD_FRONT="${CMAKE_CURRENT_BINARY_DIR}/CARDFRNT.BIN"
  VARNO8_FAIL42_FRONT="${CMAKE_CURRENT_BINARY_DIR}/FAIL42.BIN"
  VARNO8_CARD_FRONT_DISABLED="${CMAKE_CURRENT_BINARY_DIR}/CARDFRID.BIN"
  VARNO8_CARD_FRONT_OTHER_LINE="${CMAKE_CURRENT_BINARY_DIR}/CARDFROL.BIN"
  VARNO8_DOS_CHECK_COM="${CMAKE_CURRENT_BINARY_DIR}/RTCHECK.COM"
  VARNO8_STANDIN_COM="${CMAKE_CURRENT_BINARY_DIR}/STANDIN.COM"
  VARNO8_EXEC_PARENT_COM="${CMAKE_CURRENT_BINARY_DIR}/EXECPAR.COM"
  VARNO8_CHECK_BINARY="$<TARGET_FILE:varno8-check>"
  VARNO8_DIAG_COM="${VARNO8_DIAG_COM_FILE}"
  VARNO8_V8CHECK_COM="${VARNO8_V8CHECK_COM_FILE}")
add_dependencies(qemu_test varno8-img varno8-bootimg varno8-card-front varno8-card-front-disabled
                 varno8-card-front-other-line varno8-qemu-fail42-front varno8-qemu-standin varno8-qemu-exec-parent
                 varno8-dos-check varno8-check v8diag-com v8check-com)
