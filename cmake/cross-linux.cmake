# What every cross toolchain file here shares.  The including file sets
# CMAKE_SYSTEM_PROCESSOR, NOISYLINE_TRIPLET (the cross compiler's prefix and
# its runtime's folder under /usr), CMAKE_LIBRARY_ARCHITECTURE (the multiarch
# folder) and NOISYLINE_QEMU_NAME (the qemu-user-static program).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${NOISYLINE_TRIPLET}-g++)

# The cross runtime first, then the foreign architecture's multiarch
# directories.  Only libraries and headers come from there: programs (cmake,
# the shells, perl) are still the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${NOISYLINE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Built programs run under qemu-user-static with the cross runtime as root.
# A path that the root lacks is looked up on the build machine instead, so
# the loader's own folders (/lib/TRIPLET...) would find the C library of a
# foreign-architecture package, if one is installed, and mix it with the
# cross runtime's loader: forks and new threads then never return.
# LD_LIBRARY_PATH, set in the program's environment, has the loader take
# the cross runtime's libraries first; the build machine's programs that it
# starts pass over them, built for another CPU.
find_program(NOISYLINE_QEMU ${NOISYLINE_QEMU_NAME} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NOISYLINE_QEMU} -L /usr/${NOISYLINE_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${NOISYLINE_TRIPLET}/lib)
