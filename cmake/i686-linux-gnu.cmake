# Cross build for i686 Linux (no SSE2 by default) with Debian's cross
# compiler (g++-i686-linux-gnu).  Built programs run under qemu-user-static
# with the cross compiler's runtime as their root.  Debian's multiarch
# GoogleTest for i386 is not set up here: build with -DBUILD_TESTING=OFF
# unless libgtest-dev:i386 is installed.
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# The cross runtime first, then the multiarch directories
# (lib/i386-linux-gnu).  Only libraries and headers come from there:
# programs (cmake, the shells, perl) are still the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(NOISYLINE_QEMU qemu-i386-static NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NOISYLINE_QEMU} -L /usr/i686-linux-gnu)
