# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) in the staging folder of the .deb,
# before the package is made: the man page and the changelog compressed as
# Debian's rules want them, the copyright file and the lintian overrides
# beside them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
set(doc ${usr}/share/doc/tessik)
execute_process(COMMAND gzip -9n -f ${usr}/share/man/man1/tessik.1 COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${CPACK_TESSIK_PACKAGING}/copyright DESTINATION ${doc})
# A native package (its version has no Debian revision): changelog.gz.
configure_file(${CPACK_TESSIK_PACKAGING}/changelog ${doc}/changelog COPYONLY)
execute_process(COMMAND gzip -9n -f ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CPACK_TESSIK_PACKAGING}/lintian-overrides ${usr}/share/lintian/overrides/tessik COPYONLY)
