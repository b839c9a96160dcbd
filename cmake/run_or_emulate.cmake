# A build for another processor than the machine's (cmake/linux-i686.cmake)
# runs its tests' programs directly where the machine can run them, and under
# the emulator that its toolchain file names (VARIMO_EMULATOR) where it cannot:
# some kernels refuse every 32-bit program. Which holds is found by running a
# small program of this build, not by what is installed. The answer is one
# line, in the configure output and in how-tests-run in the build folder.
set(probe_dir ${CMAKE_BINARY_DIR}/runs-here)
file(WRITE ${probe_dir}/probe.cpp
  "#include <cstdio>\nint main() { std::printf(\"%u\", unsigned(sizeof(void*) * 8)); }\n")
try_compile(probe_built ${probe_dir}/build SOURCES ${probe_dir}/probe.cpp
  COPY_FILE ${probe_dir}/probe OUTPUT_VARIABLE probe_log)
if(NOT probe_built)
  message(FATAL_ERROR "cannot build a small program for ${CMAKE_SYSTEM_PROCESSOR}:\n${probe_log}")
endif()
# The pointer width the toolchain promises, as the probe must print it.
math(EXPR probe_bits "${CMAKE_SIZEOF_VOID_P} * 8")

# Where the kernel refuses the program, the C library hands it to the shell as
# a script, so its error says nothing useful: only success counts.
execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE native_status
  OUTPUT_VARIABLE native_bits ERROR_QUIET)
if(native_status STREQUAL "0" AND native_bits STREQUAL probe_bits)
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
  set(how_tests_run "natively")
else()
  find_program(VARIMO_EMULATOR_PROGRAM NAMES ${VARIMO_EMULATOR})
  if(VARIMO_EMULATOR_PROGRAM)
    execute_process(COMMAND ${VARIMO_EMULATOR_PROGRAM} ${probe_dir}/probe
      RESULT_VARIABLE emulated_status OUTPUT_VARIABLE emulated_bits ERROR_QUIET)
  endif()
  if(NOT VARIMO_EMULATOR_PROGRAM OR NOT emulated_status STREQUAL "0"
     OR NOT emulated_bits STREQUAL probe_bits)
    message(FATAL_ERROR "this machine runs no ${probe_bits}-bit program of this build, neither "
      "itself nor under ${VARIMO_EMULATOR} (Debian: qemu-user-static)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARIMO_EMULATOR_PROGRAM})
  set(how_tests_run "emulated under ${VARIMO_EMULATOR_PROGRAM}: this machine does not run "
    "${probe_bits}-bit programs itself")
endif()
string(CONCAT how_tests_run "${probe_bits}-bit ${CMAKE_SYSTEM_PROCESSOR} build "
  "${CMAKE_BINARY_DIR}: its tests run " ${how_tests_run})
message(STATUS "${how_tests_run}")
file(WRITE ${CMAKE_BINARY_DIR}/how-tests-run "${how_tests_run}\n")
