# The Debian package: from a Release build,
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DLUMVEK_TESTS=OFF -DLUMVEK_PACKAGE=ON
#   cmake --build build-release && (cd build-release && cpack -G DEB)
# gives build-release/lumvek_<version>-1_<arch>.deb. LUMVEK_PACKAGE lays the
# files out as Debian has them (/usr, the systemd units, the manual page and
# changelog compressed) and leaves "cmake --install" to /usr/local as it was.
if(LUMVEK_PACKAGE)
  set(LUMVEK_INSTALLED_BINARY /usr/bin/lumvek)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/lumvek@.service.in ${CMAKE_BINARY_DIR}/packaging/lumvek@.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/lumvek@.service ${CMAKE_CURRENT_LIST_DIR}/lumvek@.timer
    DESTINATION lib/systemd/system)
  # Debian wants its manual pages and changelogs compressed, reproducibly.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian > ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/lumvek.1.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/doc/lumvek.1 > ${CMAKE_BINARY_DIR}/packaging/lumvek.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/lumvek.1)
  add_custom_target(lumvek_package_files ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    ${CMAKE_BINARY_DIR}/packaging/lumvek.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
    DESTINATION share/doc/lumvek)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/lumvek.1.gz DESTINATION share/man/man1)
  # Where the units look for the areas files: shipped empty, as the sysop
  # names and writes each one (the example stays in the package's docs).
  install(DIRECTORY DESTINATION /etc/lumvek)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The LUMVEK crew <maintainers@users.noreply.c-seed-cc31724a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FILES.BBS listings of BBS file areas from the descriptions in uploads")
# The synopsis is the summary above; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "LUMVEK reads the archives uploaded to a bulletin-board file area (ZIP, ARJ,
LZH, ARC and DOS self-extractors), runs the matching extractor in a
confined child to fetch the author's FILE_ID.DIZ, and writes the FILES.BBS
listing a DOS BBS expects, byte for byte. One command lists every area of
a BBS, a JSON report flags the uploads that break the FILE_ID.DIZ
convention, and a systemd timer rebuilds the listings nightly.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumvek.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip, arj, lhasa, arc | nomarch, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
  ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
