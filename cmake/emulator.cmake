# Prints on standard error, one a line, the words of the emulator that the
# toolchain file TOOLCHAIN gives CMake (CMAKE_CROSSCOMPILING_EMULATOR), for
# the scripts that run its programs themselves:
#   cmake -DTOOLCHAIN=cmake/aarch64-linux-gnu.cmake -P cmake/emulator.cmake
include(${TOOLCHAIN})
foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
  message("${word}")
endforeach()
