# VARNO8.IMG on a real PC BIOS: QEMU with SeaBIOS, through
# scripts/qemu-boot.sh. Nothing host-compiled runs there, so the sanitizer
# build leaves these out.
if(NOT TARGET varno8-img OR VARNO8_SANITIZE)
  return()
endif()

varno8_flat_binary(varno8-card-front
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CARDFRNT.BIN
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/qemu_card_front.S)
