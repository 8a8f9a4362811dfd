# Installs the manual page and the README, and describes the Debian package
# that `cpack -G DEB` makes from the installed files. Included from the
# top-level CMakeLists.txt after the program and its help files are
# installed.

include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/docs/quorvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# GNUInstallDirs names the documentation folder after the project:
# share/doc/quorvel.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The bash completion goes where bash-completion looks for it: the folder
# that its pkg-config file names below this prefix, else the usual one.
set(QUORVEL_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_program(QUORVEL_PKG_CONFIG pkg-config)
mark_as_advanced(QUORVEL_PKG_CONFIG)
if(QUORVEL_PKG_CONFIG)
  execute_process(
    COMMAND ${QUORVEL_PKG_CONFIG} --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
            --variable=completionsdir bash-completion
    OUTPUT_VARIABLE QUORVEL_FOUND_COMPLETIONS_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(FIND "${QUORVEL_FOUND_COMPLETIONS_DIR}" "${CMAKE_INSTALL_PREFIX}/" QUORVEL_AT)
  if(QUORVEL_AT EQUAL 0)
    file(RELATIVE_PATH QUORVEL_COMPLETIONS_DIR ${CMAKE_INSTALL_PREFIX}
      ${QUORVEL_FOUND_COMPLETIONS_DIR})
  endif()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/completions/quorvel.bash
  DESTINATION ${QUORVEL_COMPLETIONS_DIR} RENAME quorvel)

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "The quorvel authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quorvel maintainers <quorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-style text-mode editor for a wargame's equipment file")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvel is a full-screen, keyboard-driven editor for the binary equipment\n\
file of a turn-based wargame. It lists the units, opens one and changes any\n\
of its 29 items in place, copies and pastes whole records, appends, deletes\n\
and truncates, and shows help on every item, on an 80x50 colour text screen\n\
in any modern terminal.")
set(CPACK_GENERATOR DEB)
# The program goes into the package without its debugging symbols.
set(CPACK_STRIP_FILES ON)
# A Debian package installs below /usr, whatever prefix the build was
# configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# quorvel_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The run-time libraries: worked out from the program by dpkg-shlibdeps
# (Debian package dpkg-dev; CPack also needs file) when they are there,
# which names libncursesw6, libtinfo6, libstdc++6, libc6 and their
# versions; else the same list by hand.
find_program(QUORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(QUORVEL_FILE_COMMAND file)
mark_as_advanced(QUORVEL_DPKG_SHLIBDEPS QUORVEL_FILE_COMMAND)
if(QUORVEL_DPKG_SHLIBDEPS AND QUORVEL_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6, libtinfo6, libstdc++6, libc6")
endif()
# The richer terminfo entries (xterm-direct) for a TERM of fewer colours,
# and bash-completion, which loads the completion that the package holds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term, bash-completion")

include(CPack)
