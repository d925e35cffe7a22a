# Cross build for s390x Linux with Debian's cross compiler
# (g++-s390x-linux-gnu) and GoogleTest from the foreign architecture's
# libgtest-dev (multiarch).  Built programs run under qemu-user-static with
# the cross compiler's runtime as their root.
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# The cross runtime first, then the foreign architecture's multiarch
# directories for GoogleTest.  Only libraries and headers come from there:
# programs (cmake, the shells, perl) are still the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(NOISYLINE_QEMU qemu-s390x-static NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NOISYLINE_QEMU} -L /usr/s390x-linux-gnu)
