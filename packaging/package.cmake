# The Debian package, built by CPack (scripts/package runs it).
#
# With CITYLOC_DEBIAN_LAYOUT on, the install follows Debian's layout: the
# manual pages gzipped, and the copyright file and the changelog in the
# package's doc folder.  It is off for an install from source, which puts
# the pages as they are.  Include this file after every other install rule:
# its script works on what they installed.

option(CITYLOC_DEBIAN_LAYOUT "Install as the Debian package lays files out" OFF)
if(CITYLOC_DEBIAN_LAYOUT)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian-layout.cmake.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian-layout.cmake @ONLY)
  install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian-layout.cmake)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cityloc)
set(CPACK_PACKAGE_VENDOR "The cityloc developers")
set(CPACK_PACKAGE_CONTACT "The cityloc developers <cityloc@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console editor for a game's table of city locations")
set(CPACK_PACKAGE_DESCRIPTION [=[
cityloc edits DAT/CITYLOC.DAT, a game's binary table of 100 city records:
each city's name, its place on the overworld, the player's start and the
exit on the city's own map, and the name of the city's own data file. A
numbered menu on the console loads, lists, changes, deletes and saves them.

Companion programs: cityloc-dump prints a data file as text, for reading,
grep and a readable git diff, turns such text back into the file, and
checks a file before a mod ships it;
cityloc-merge is git's merge driver for data files, field by field;
cityloc-map draws the cities as an SVG map.
]=])
# cityloc_<version>_<arch>.deb: no Debian revision, the package is made
# here from its own source.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
