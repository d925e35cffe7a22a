# The x86-64 build with its programs run under qemu-user-static, so that
# the suite runs on another CPU model than the build machine's: the
# environment's QEMU_CPU names it (scripts/cross sets it for each run).
#   cmake -S . -B build-qemu --toolchain cmake/x86_64-qemu.cmake
#   QEMU_CPU=SandyBridge,-x2apic,-tsc-deadline ctest --test-dir build-qemu
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NOISYLINE_QEMU_NAME qemu-x86_64-static)
find_program(NOISYLINE_QEMU ${NOISYLINE_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NOISYLINE_QEMU})
