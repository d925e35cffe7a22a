# Cross build for aarch64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and GoogleTest from the foreign architecture's
# libgtest-dev (multiarch).  Built programs run under qemu-user-static with
# the cross compiler's runtime as their root.
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(NOISYLINE_TRIPLET aarch64-linux-gnu)
set(NOISYLINE_QEMU_NAME qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
