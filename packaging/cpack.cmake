# The Debian package, made by cpack; included from the top-level CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "noisyline maintainers <maintainers@noisyline.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "noisy transmission line for pipelines")
# Debian's control file takes the long description as given: lines of at most
# 80 columns, each to be indented by one blank.
set(CPACK_PACKAGE_DESCRIPTION [=[
noisyline copies standard input to standard output and inverts each bit
independently with a given probability, the bit error rate. For every block
of up to 1025 bytes it reports on standard error how many bits it changed.
Put it between a producer and a consumer to see how checksums,
error-correcting codes, parsers and protocols cope with bit errors. The
errors are drawn from a generator seeded with the clock or with
NOISYLINE_SEED, so a run started again with the same seed repeats exactly.
.
noisyline-trials runs a check (a decoder, a checksum, a parser) on many
damaged copies of one input, rate by rate, and counts what it made of them:
damage detected, repaired, or let through unseen, with confidence intervals,
a log, a plot and predictions for rates below noisyline's. Its trials can be
spread over many machines, by GNU parallel or Slurm, and merged.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot-nox")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The package is for the machine the compiler builds for, which is not the
# build machine's when cross-compiling: CMake's multiarch tuple of the
# compiler (i386-linux-gnu for g++ -m32) names its Debian architecture.
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(DPKG_ARCHITECTURE AND CMAKE_CXX_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -t${CMAKE_CXX_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE debianArchitecture OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND debianArchitecture)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debianArchitecture})
  endif()
endif()
# The copyright file, the changelog and a compressed manual page are the
# package's only: cmake --install leaves the page as it is.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in packaging/changelog @ONLY)
set(CPACK_NOISYLINE_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_NOISYLINE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-files.cmake)
include(CPack)
