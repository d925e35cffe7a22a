# Cross build for i686 Linux (no SSE2 by default) with Debian's cross
# compiler (g++-i686-linux-gnu).  Built programs run under qemu-user-static
# with the cross compiler's runtime as their root.  Debian's multiarch
# GoogleTest for i386 is not set up here: build with -DBUILD_TESTING=OFF
# unless libgtest-dev:i386 is installed.
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(NOISYLINE_TRIPLET i686-linux-gnu)
set(NOISYLINE_QEMU_NAME qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
