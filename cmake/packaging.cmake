# Installation and packages, included from the top-level CMakeLists.txt once every target
# exists.
#
# Linux (GNUInstallDirs): bin/Velmor-cli and bin/velmor-server, the manual pages in
# share/man/man1, the completion scripts where bash, zsh and fish look for them, README and
# copyright in share/doc/velmor-cli; `--target package` makes velmor-cli_<version>_<arch>.deb.
# Windows: a zip holding Velmor-cli.exe, the README, the PowerShell completion script and how
# to load it.
include(GNUInstallDirs)

# The version and date of the `version` command ("v1.0.1" -> 1.0.1), so that the package,
# the manual pages and the program agree.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/cmd/version_cmd.cc _velmor_build_vars REGEX "(Version|BuildDate) = \"")
string(REGEX MATCH "Version = \"v?([^\"]+)\"" _ "${_velmor_build_vars}")
set(VELMOR_VERSION "${CMAKE_MATCH_1}")
string(REGEX MATCH "BuildDate = \"([^\"]+)\"" _ "${_velmor_build_vars}")
set(VELMOR_BUILD_DATE "${CMAKE_MATCH_1}")
if(NOT VELMOR_VERSION OR NOT VELMOR_BUILD_DATE)
  message(FATAL_ERROR "cannot read Version and BuildDate from src/cmd/version_cmd.cc")
endif()

set(VELMOR_PACKAGE_MAINTAINER "Velmor developers <velmor@example.org>" CACHE STRING
    "Maintainer named in the Debian package and its changelog")

set(CPACK_PACKAGE_NAME Velmor-cli)
set(CPACK_PACKAGE_VERSION ${VELMOR_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmor developers")
set(CPACK_PACKAGE_CONTACT "${VELMOR_PACKAGE_MAINTAINER}")

if(WIN32)
  install(TARGETS Velmor-cli RUNTIME DESTINATION .)
  install(FILES README.md packaging/windows/PowerShell-completion.txt DESTINATION .)
  # The PowerShell script is what the built client prints; when cross-compiling, the client
  # runs through the emulator (wine) at build time.
  set(_velmor_ps1 ${CMAKE_BINARY_DIR}/completion/Velmor-cli.ps1)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "No emulator to run the Windows client at build time: the package lacks Velmor-cli.ps1")
  else()
    add_custom_command(OUTPUT ${_velmor_ps1}
      COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DPROGRAM=$<TARGET_FILE:Velmor-cli>
              -DSHELL_NAME=powershell -DOUTPUT=${_velmor_ps1} -P ${PROJECT_SOURCE_DIR}/cmake/completion_script.cmake
      DEPENDS Velmor-cli ${PROJECT_SOURCE_DIR}/cmake/completion_script.cmake
      COMMENT "Writing the PowerShell completion script"
      VERBATIM)
    add_custom_target(velmor_completion_scripts ALL DEPENDS ${_velmor_ps1})
    install(FILES ${_velmor_ps1} DESTINATION .)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Velmor-cli-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

set(_velmor_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/velmor-cli)
install(TARGETS Velmor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmor-server)
  install(TARGETS velmor-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES README.md packaging/copyright DESTINATION ${_velmor_doc_dir})

find_program(VELMOR_GZIP gzip REQUIRED)

# Completion scripts, byte for byte what `Velmor-cli completion SHELL` prints, under the
# names and in the folders where each shell loads them on demand.
set(_velmor_completion_files)
foreach(shell_file "bash;bash-completion/completions/Velmor-cli" "zsh;zsh/vendor-completions/_Velmor-cli"
                   "fish;fish/vendor_completions.d/Velmor-cli.fish")
  list(GET shell_file 0 shell)
  list(GET shell_file 1 relative)
  set(out ${CMAKE_BINARY_DIR}/completion/${shell}/${relative})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:Velmor-cli> -DSHELL_NAME=${shell} -DOUTPUT=${out}
            -P ${PROJECT_SOURCE_DIR}/cmake/completion_script.cmake
    DEPENDS Velmor-cli ${PROJECT_SOURCE_DIR}/cmake/completion_script.cmake
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND _velmor_completion_files ${out})
  get_filename_component(dir ${relative} DIRECTORY)
  get_filename_component(name ${relative} NAME)
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/${dir} RENAME ${name})
endforeach()
add_custom_target(velmor_completion_scripts ALL DEPENDS ${_velmor_completion_files})

# Manual pages: the client's rendered from its command tree by gen_manpages, the server's
# from packaging/velmor-server.1.in. man/src holds them as written, man/man1 compressed for
# installation.
add_subdirectory(tools/manpages)
set(VELMOR_MAN_DIR ${CMAKE_BINARY_DIR}/man)
configure_file(packaging/velmor-server.1.in ${CMAKE_BINARY_DIR}/packaging/velmor-server.1 @ONLY)
add_custom_command(OUTPUT ${VELMOR_MAN_DIR}/stamp
  COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:gen_manpages> -DEXTRA_PAGES=${CMAKE_BINARY_DIR}/packaging/velmor-server.1
          -DGZIP=${VELMOR_GZIP} -DOUTPUT_DIR=${VELMOR_MAN_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/manpages.cmake
  DEPENDS gen_manpages ${CMAKE_BINARY_DIR}/packaging/velmor-server.1 ${PROJECT_SOURCE_DIR}/cmake/manpages.cmake
  COMMENT "Writing the manual pages"
  VERBATIM)
add_custom_target(velmor_manpages ALL DEPENDS ${VELMOR_MAN_DIR}/stamp)
install(DIRECTORY ${VELMOR_MAN_DIR}/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1.gz")

# The changelog, in Debian's format, compressed as Debian installs it. The package is
# native (its version has no Debian revision), so the file is changelog.gz.
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${VELMOR_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(velmor_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_velmor_doc_dir})

# The Debian package. Names are lower case; Depends comes from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME velmor-cli)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VELMOR_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive command-line client for the Velmor database")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmor is an in-memory database server. Velmor-cli connects to a server over
TCP, signs in and runs the commands typed at its prompt, with line editing, a
persistent history and replies pretty-printed in colour.
.
The package also holds velmor-server, a small reference server for trying the
client and for tests, manual pages and completion for bash, zsh and fish.")
include(CPack)
