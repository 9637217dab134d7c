# The files a package of Jarvok carries besides the programs and the manual pages, and the Debian
# package itself (cpack -G DEB). Included from the top-level CMakeLists.txt.

set(JARVOK_PACKAGE_MAINTAINER "Jarvok developers <maintainers@jarvok.invalid>" CACHE STRING
    "The Maintainer field of the Debian package and its changelog: a role address, no person")

# /usr/share/doc/jarvok: the copyright file in the machine-readable format, made from LICENSE,
# and the changelog of a native package, made from CHANGELOG.md.
set(jarvok_doc_build ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${jarvok_doc_build}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
          -DOUTPUT=${jarvok_doc_build}/copyright
          "-DCONTACT=${JARVOK_PACKAGE_MAINTAINER}"
          -P ${CMAKE_SOURCE_DIR}/packaging/copyright.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/packaging/copyright.cmake
  COMMENT "Writing the copyright file"
  VERBATIM)
add_custom_command(OUTPUT ${jarvok_doc_build}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${jarvok_doc_build}/changelog -DPACKAGE=jarvok
          "-DMAINTAINER=${JARVOK_PACKAGE_MAINTAINER}" -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.cmake
  COMMAND ${JARVOK_GZIP} -9 -n -f ${jarvok_doc_build}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.cmake
  COMMENT "Writing the package changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(jarvok_package_docs ALL
  DEPENDS ${jarvok_doc_build}/copyright ${jarvok_doc_build}/changelog.gz)

install(FILES ${jarvok_doc_build}/copyright ${jarvok_doc_build}/changelog.gz
              README.md doc/file-formats.md doc/reliability.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/jarvok-check.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME jarvok-check)
# The commented example of an instance's environment file, where the service reads them (a
# conffile of the package).
install(FILES packaging/example.env DESTINATION /etc/jarvok)

# Installed binaries are stripped (cmake --install --strip, and always in the package) and lose
# the compilers' .comment and .note sections, as Debian's own packaging removes them.
find_program(JARVOK_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY})
if(JARVOK_OBJCOPY)
  foreach(program jarvok jarvok-check)
    install(CODE "
      set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      execute_process(COMMAND \"${JARVOK_OBJCOPY}\" --remove-section=.comment
                              --remove-section=.note \"\${program}\" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"objcopy failed on \${program}\")
      endif()
    ")
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jarvok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Jarvok developers")
set(CPACK_PACKAGE_CONTACT "${JARVOK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "message-screening server for a KV packet-radio mail host")
set(CPACK_PACKAGE_DESCRIPTION
  "Jarvok is run by a KV packet-radio mail host in its own directory after new
mail came in. It searches the To address, the subject and the text of every
new message for the sysop's stop strings, holds each message in which one
occurs by marking its record in the host's message index, and reports what it
held to the sysop in a report file laid out as a message. The package also
holds jarvok-check, which lists what the current stop list would hold without
writing anything, and systemd units that run Jarvok on a timer or when a host
folder changes.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JARVOK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts make the units' user and reload systemd (postinst), stop and disable
# every instance before removal (prerm) and reload systemd after it (postrm).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
  ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The package is written beside the build, never into the source tree.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

# The completion offers every option the program's --help lists.
if(JARVOK_BUILD_TESTS)
  add_test(NAME completion.jarvok-check
    COMMAND ${CMAKE_SOURCE_DIR}/packaging/check-completion
            ${CMAKE_SOURCE_DIR}/packaging/jarvok-check.bash-completion $<TARGET_FILE:jarvok-check>)
endif()
