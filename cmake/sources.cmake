# The source list of each library built more than one way: for Linux (the
# top CMakeLists.txt and the folders it adds), for DOS (cmake/dos.cmake's
# programs) and under libFuzzer (fuzz/CMakeLists.txt, a project of its
# own). Each list is written here once, one file a line, and every build
# takes it from here; a library built one way only keeps its list beside
# its target.
get_filename_component(VARNO8_SRC ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)

# The exerciser's core: the PCI BIOS locator and the card's driver and
# exercise loop, written only against src/lib/platform.h.
set(VARNO8_CORE_SOURCES
  ${VARNO8_SRC}/exerciser/pci.cpp
  ${VARNO8_SRC}/exerciser/exerciser.cpp)
# The exerciser's main(): VARNO8.COM and every exerciser platform; the line
# test brings its own.
set(VARNO8_EXERCISER_MAIN_SOURCES
  ${VARNO8_SRC}/exerciser/exerciser_main.cpp)
# The shared random numbers (the traffic's bytes).
set(VARNO8_RAND_SOURCES
  ${VARNO8_SRC}/lib/rand.cpp)

# The one wiring (loopback, pairs, open, S:R,...; its best fit to the
# letters), freestanding.
set(VARNO8_WIRING_SOURCES
  ${VARNO8_SRC}/wiring/wiring.cpp)

# The line test, freestanding, driving the exerciser's core.
set(VARNO8_LINETEST_SOURCES
  ${VARNO8_SRC}/linetest/run.cpp
  ${VARNO8_SRC}/linetest/rate_advice.cpp
  ${VARNO8_SRC}/linetest/report.cpp
  ${VARNO8_SRC}/linetest/interrupt_check.cpp)

# The checker's core, freestanding: varno8-check and V8CHECK.COM.
set(VARNO8_CHECKCORE_SOURCES
  ${VARNO8_SRC}/checker/engine.cpp
  ${VARNO8_SRC}/checker/lane.cpp
  ${VARNO8_SRC}/checker/lines.cpp
  ${VARNO8_SRC}/checker/words.cpp)

# varno8-check's words, tables, files and live view around the core.
set(VARNO8_CHECK_SOURCES
  ${VARNO8_SRC}/programs/varno8-check/checker.cpp
  ${VARNO8_SRC}/programs/varno8-check/diagnosis.cpp
  ${VARNO8_SRC}/programs/varno8-check/live_view.cpp
  ${VARNO8_SRC}/programs/varno8-check/output_files.cpp
  ${VARNO8_SRC}/programs/varno8-check/recording.cpp
  ${VARNO8_SRC}/programs/varno8-check/report.cpp
  ${VARNO8_SRC}/programs/varno8-check/plug.cpp)

# Console, output, timing and signals of the Linux-hosted programs.
set(VARNO8_HOST_SOURCES
  ${VARNO8_SRC}/host/console.cpp
  ${VARNO8_SRC}/host/line_echo.cpp
  ${VARNO8_SRC}/host/output.cpp
  ${VARNO8_SRC}/host/signals.cpp
  ${VARNO8_SRC}/host/status_area.cpp)

# The host programs' words for a plug that is no wiring.
set(VARNO8_PLUGMAP_SOURCES
  ${VARNO8_SRC}/wiring/plug_map.cpp)

# The PCI BIOS register conventions in front of any way of reaching PCI.
set(VARNO8_PCIBIOS_SOURCES
  ${VARNO8_SRC}/hw/pcibios/pci_bios.cpp)

# The simulated PC: PCI bus and BIOS, the card, the clock, the keyboard.
set(VARNO8_SIM_SOURCES
  ${VARNO8_SRC}/hw/sim/card.cpp
  ${VARNO8_SRC}/hw/sim/clock.cpp
  ${VARNO8_SRC}/hw/sim/irq_watch.cpp
  ${VARNO8_SRC}/hw/sim/keyboard_script.cpp
  ${VARNO8_SRC}/hw/sim/machine.cpp
  ${VARNO8_SRC}/hw/sim/pci_bus.cpp
  ${VARNO8_SRC}/hw/sim/settings.cpp
  ${VARNO8_SRC}/hw/sim/uart16550.cpp)

# The freestanding printf formatting of the DOS programs, also built for
# the host by its tests.
set(VARNO8_FORMAT_SOURCES
  ${VARNO8_SRC}/lib/format.cpp)

# The DOS runtime every .COM is linked on (cmake/dos.cmake): start-up, the
# primitives, output and the clock.
set(VARNO8_DOS_RUNTIME_SOURCES
  ${VARNO8_SRC}/platform/dos/start.S
  ${VARNO8_SRC}/platform/dos/int_stubs.S
  ${VARNO8_SRC}/platform/dos/startup.cpp
  ${VARNO8_SRC}/platform/dos/int86.cpp
  ${VARNO8_SRC}/platform/dos/delay.cpp
  ${VARNO8_SRC}/platform/dos/console.cpp
  ${VARNO8_SRC}/platform/dos/mem.cpp
  ${VARNO8_FORMAT_SOURCES}
  ${VARNO8_SRC}/platform/dos/clock.cpp)
