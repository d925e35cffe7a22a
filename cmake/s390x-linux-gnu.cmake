# Cross build for s390x Linux with Debian's cross compiler
# (g++-s390x-linux-gnu) and GoogleTest from the foreign architecture's
# libgtest-dev (multiarch).  Built programs run under qemu-user-static with
# the cross compiler's runtime as their root.
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(NOISYLINE_TRIPLET s390x-linux-gnu)
set(NOISYLINE_QEMU_NAME qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
