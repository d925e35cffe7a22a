# Run by cpack on the staged tree, before it builds the Debian package: adds
# the copyright file and the changelog, and compresses the manual page and the
# changelog as Debian wants them (gzip -9n: no name, no time stamp).
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/noisyline")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_NOISYLINE_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_NOISYLINE_CHANGELOG}" "${doc}/changelog")
foreach(file IN ITEMS "${doc}/changelog" "${usr}/share/man/man1/noisyline.1"
                      "${usr}/share/man/man1/noisyline-trials.1")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${file}")
  endif()
endforeach()
