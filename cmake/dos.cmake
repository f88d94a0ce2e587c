# The DOS build: g++ in 16-bit real mode for a 386, called directly so that
# none of the host build's flags (sanitizers, PIC, hardening, build type)
# reach the DOS code. Every DOS program, the boot loader and the test beds'
# small programs are compiled by the one rule here, varno8_dos_objects:
#   - C++ as the freestanding cores are written: no exceptions, RTTI, heap
#     or library, warnings as errors;
#   - with no system include folder at all (-nostdinc): a host header, even
#     the compiler's own, fails the build; only the tree (-I src) is seen.
# Included by the top CMakeLists.txt before any folder, so each folder's
# list may build DOS programs whatever the order.

# Functions keep the policies in force where they are defined: depfiles
# written as the compiler writes them, relative to the build folder.
cmake_policy(SET CMP0116 NEW)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VARNO8_DOS_CXX ${CMAKE_CXX_COMPILER})
else()
  # A clang host build (the fuzzers' kind) still builds DOS with g++.
  find_program(VARNO8_DOS_CXX_FOUND NAMES g++ REQUIRED)
  set(VARNO8_DOS_CXX ${VARNO8_DOS_CXX_FOUND})
endif()
find_program(VARNO8_DOS_OBJCOPY NAMES objcopy REQUIRED)

# The processor: real mode, nothing past the 386's instructions.
set(VARNO8_DOS_CPU_FLAGS -m16 -march=i386)
set(VARNO8_DOS_CXX_FLAGS
  -std=c++17 -Os
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti
  -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -fno-ident
  -mpreferred-stack-boundary=2 -fomit-frame-pointer -ffunction-sections -fdata-sections
  ${VARNO8_WARNINGS})
set(VARNO8_DOS_INCLUDE_FLAGS -nostdinc -I${PROJECT_SOURCE_DIR}/src)
set(VARNO8_DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld)
set(VARNO8_DOS_SPLIT_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/src/platform/dos/com-split.ld)

# Where the DOS programs and the boot image are installed: data to a Linux
# system, to be copied to a DOS disk.
set(VARNO8_DOS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/varno8)

# varno8_dos_objects(variable folder source... [DEFINES flag...]): the
# commands that compile each source (C++, or assembly through the C
# preprocessor: .S) for DOS into folder, keeping its path in the tree, with
# the DEFINES flags added; variable receives the objects, in the order of
# the sources. A target of the calling list must depend on
# them. A source may ask for more speed than -Os gives (its VARNO8_DOS_SPEED
# property, set in the calling list): those flags come after the common
# ones and win.
function(varno8_dos_objects variable folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINES")
  set(objects)
  foreach(source ${arg_UNPARSED_ARGUMENTS})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
    if(name MATCHES "^\\.\\./")
      get_filename_component(name ${source} NAME)
    endif()
    set(object ${folder}/${name}.o)
    get_filename_component(object_folder ${object} DIRECTORY)
    if(source MATCHES "\\.S$")
      set(flags ${VARNO8_DOS_CPU_FLAGS} ${VARNO8_WARNINGS} ${arg_DEFINES})
    else()
      get_source_file_property(speed ${source} VARNO8_DOS_SPEED)
      if(NOT speed)
        set(speed)
      endif()
      set(flags ${VARNO8_DOS_CPU_FLAGS} ${VARNO8_DOS_CXX_FLAGS} ${speed} ${arg_DEFINES})
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_folder}
      COMMAND ${VARNO8_DOS_CXX} ${flags} ${VARNO8_DOS_INCLUDE_FLAGS}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${name} for DOS"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()

# varno8_dos_link(image elf OBJECTS object... LINK_OPTIONS option...
# [BINARY_OPTIONS option...]): links the objects into elf (with its map,
# elf.map) and copies its loaded bytes out into the flat image.
function(varno8_dos_link image elf)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "OBJECTS;LINK_OPTIONS;BINARY_OPTIONS;DEPENDS")
  get_filename_component(image_folder ${image} DIRECTORY)
  get_filename_component(name ${image} NAME)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${image_folder}
    COMMAND ${VARNO8_DOS_CXX} -m16 -nostdlib -static -no-pie ${arg_LINK_OPTIONS}
            -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-Map,${elf}.map
            -o ${elf} ${arg_OBJECTS}
    COMMAND ${VARNO8_DOS_OBJCOPY} -O binary ${arg_BINARY_OPTIONS} ${elf} ${image}
    DEPENDS ${arg_OBJECTS} ${arg_DEPENDS}
    COMMENT "Linking ${name}"
    VERBATIM)
endfunction()

# varno8_dos_com(target NAME.COM [PROGRAM] [SPLIT_DATA] source...
# [LINK_OPTIONS option...]): builds a .COM from the DOS runtime and the
# given sources, as part of ALL: a flat image loaded at offset 100h
# (src/platform/dos/com.ld). SPLIT_DATA gives the data a segment of its own
# (com-split.ld, and the runtime compiled with VARNO8_DOS_SPLIT_DATA): for a
# program whose code, data and stack do not fit in one 64 KiB segment.
# The objects and the linker's map go to target.dir in the calling list's
# build folder; the image beside them, or with PROGRAM, for a program of
# the product, into bin/ with the others, built by `programs` and installed
# with the DOS files. The target's VARNO8_COM_FILE property names the image,
# its VARNO8_COM_MAP property the linker's map.
function(varno8_dos_com target file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PROGRAM;SPLIT_DATA" "" "LINK_OPTIONS")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  set(script ${VARNO8_DOS_LINKER_SCRIPT})
  set(model)
  set(model_link)
  if(arg_SPLIT_DATA)
    set(script ${VARNO8_DOS_SPLIT_LINKER_SCRIPT})
    set(model DEFINES -DVARNO8_DOS_SPLIT_DATA=1)
    # The data's offsets overlap the code's, in another segment.
    set(model_link -Wl,--no-check-sections)
  endif()
  if(arg_PROGRAM)
    set(image ${VARNO8_PROGRAM_DIR}/${file})
  else()
    set(image ${CMAKE_CURRENT_BINARY_DIR}/${file})
  endif()
  varno8_dos_objects(objects ${folder} ${VARNO8_DOS_RUNTIME_SOURCES} ${arg_UNPARSED_ARGUMENTS} ${model})
  varno8_dos_link(${image} ${folder}/${file}.elf
    OBJECTS ${objects}
    LINK_OPTIONS -Wl,-T,${script} -Wl,--gc-sections ${model_link} ${arg_LINK_OPTIONS}
    DEPENDS ${script})
  add_custom_target(${target} ALL DEPENDS ${image})
  set_property(TARGET ${target} PROPERTY VARNO8_COM_FILE ${image})
  set_property(TARGET ${target} PROPERTY VARNO8_COM_MAP ${folder}/${file}.elf.map)
  if(arg_PROGRAM)
    add_dependencies(programs ${target})
    install(FILES ${image} DESTINATION ${VARNO8_DOS_INSTALL_DIR} COMPONENT dos)
  endif()
endfunction()

# varno8_flat_binary(target OUTPUT file SOURCE file [LINKER_SCRIPT file]
# [ORIGIN address]): assembles a 16-bit source (.S, with the C
# preprocessor) into a flat binary, as part of ALL; without a linker script
# everything sits in .text, from offset ORIGIN (0; 0x100 for a .COM). The
# boot loader and the test beds' fronts and stand-ins.
function(varno8_flat_binary target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;SOURCE;LINKER_SCRIPT;ORIGIN" "")
  if(NOT arg_ORIGIN)
    set(arg_ORIGIN 0)
  endif()
  get_filename_component(name ${arg_OUTPUT} NAME)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  if(arg_LINKER_SCRIPT)
    set(layout -Wl,-T,${arg_LINKER_SCRIPT})
    set(sections)
  else()
    set(layout -Wl,-Ttext=${arg_ORIGIN} -Wl,-e,${arg_ORIGIN})
    set(sections -j .text)
  endif()
  varno8_dos_objects(objects ${folder} ${arg_SOURCE})
  varno8_dos_link(${arg_OUTPUT} ${folder}/${name}.elf
    OBJECTS ${objects}
    LINK_OPTIONS ${layout}
    BINARY_OPTIONS ${sections}
    DEPENDS ${arg_LINKER_SCRIPT})
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
endfunction()
