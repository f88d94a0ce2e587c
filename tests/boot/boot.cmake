# The boot floppy's layout and varno8-bootimg (host code: both builds).
varno8_test(boot_image_test boot/boot_image_test.cpp support/process.cpp)
target_link_libraries(boot_image_test PRIVATE varno8_bootimage)
target_compile_definitions(boot_image_test PRIVATE
  VARNO8_IMG="${VARNO8_IMG_FILE}"
  VARNO8_COM="${VARNO8_COM_FILE}"
  VARNO8_BOOT_LOADER="${VARNO8_BOOT_LOADER}"
  VARNO8_BOOTIMG_BINARY="$<TARGET_FILE:varno8-bootimg>")
add_dependencies(boot_image_test varno8-img varno8-bootimg)

# The boot sector on an emulated bare PC: Unicorn, as the runner uses.
if(VARNO8_UNICORN_LIBRARY AND VARNO8_UNICORN_INCLUDE)
  varno8_test(boot_sector_test boot/boot_sector_test.cpp)
  target_include_directories(boot_sector_test PRIVATE ${VARNO8_UNICORN_INCLUDE})
  target_link_libraries(boot_sector_test PRIVATE ${VARNO8_UNICORN_LIBRARY})
  target_compile_definitions(boot_sector_test PRIVATE VARNO8_IMG="${VARNO8_IMG_FILE}")
  add_dependencies(boot_sector_test varno8-img)
endif()
