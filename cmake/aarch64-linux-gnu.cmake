# Cross build for aarch64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and GoogleTest from the foreign architecture's
# libgtest-dev (multiarch).  Built programs run under qemu-user-static with
# the cross compiler's runtime as their root.
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross runtime first, then the foreign architecture's multiarch
# directories for GoogleTest.  Only libraries and headers come from there:
# programs (cmake, the shells, perl) are still the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(NOISYLINE_QEMU qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NOISYLINE_QEMU} -L /usr/aarch64-linux-gnu)
