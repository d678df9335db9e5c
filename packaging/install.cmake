# Installing VONAR like a Linux program, and its Debian package (CPack):
# the programs, the example scripts, the manual pages, a desktop entry
# with an icon drawn from the program's own picture, and the licence.
# Everything installed is made from the sources here or at build time;
# nothing refers back to the source or build folder. Included from the
# top-level CMakeLists.txt after the programs are defined.
include(GNUInstallDirs)

# The project's maintainers, under the name and address its commits carry:
# the one place the package's Maintainer field and changelog take them from.
set(VONAR_PACKAGE_MAINTAINER "VONAR maintainers <maintainers@users.noreply.c-seed-e00b57aa.example>"
    CACHE STRING "Name and address in the Debian package's Maintainer field and changelog")
set(VONAR_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS vonar-headless vonar-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VONAR_BUILD_SDL)
  install(TARGETS vonar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(VONAR_SERVER_BUILT)
  install(TARGETS vonar-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The example scripts and lessons: every .txt of examples/, its sub-folders
# kept, but the two that only make this README's pictures (scripts/docs).
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vonar
        FILES_MATCHING PATTERN "*.txt"
        PATTERN "guide_pictures.txt" EXCLUDE PATTERN "guide_animation.txt" EXCLUDE)

# The README and the student guide in Dutch, with the pictures they show.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.gif")

# Manual pages (mdoc sources in man/), compressed as Debian installs them;
# -n leaves the name and time out, so the same page gives the same file.
# Their footer names the program and, once built, its version: ".Os VONAR"
# becomes ".Os VONAR X.Y.Z".
find_program(VONAR_GZIP gzip REQUIRED)
set(VONAR_MANUAL_PAGES man/vonar.6 man/vonar-headless.1 man/vonar-report.1)
if(VONAR_SERVER_BUILT)
  list(APPEND VONAR_MANUAL_PAGES man/vonar-server.1)
endif()
set(VONAR_COMPRESSED_PAGES)
foreach(page ${VONAR_MANUAL_PAGES})
  get_filename_component(page_name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${page_name})
  set(compressed ${VONAR_PACKAGING_DIR}/${page_name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VONAR_PACKAGING_DIR}
    COMMAND sh -c "sed 's/^\\.Os VONAR$/.Os VONAR ${PROJECT_VERSION}/' '${CMAKE_SOURCE_DIR}/${page}' | '${VONAR_GZIP}' -9nc > '${compressed}'"
    DEPENDS ${CMAKE_SOURCE_DIR}/${page}
    COMMENT "Compressing the manual page ${page_name}"
    VERBATIM)
  list(APPEND VONAR_COMPRESSED_PAGES ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The icon at the usual sizes of the hicolor theme, made at build time from
# the panel as vonar-headless draws it (tools/make_icons.sh, with netpbm).
set(VONAR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VONAR_ICON_DIR ${VONAR_PACKAGING_DIR}/icons)
find_program(VONAR_PAMSCALE pamscale)
if(VONAR_PAMSCALE)
  set(VONAR_ICON_FILES)
  foreach(size ${VONAR_ICON_SIZES})
    list(APPEND VONAR_ICON_FILES ${VONAR_ICON_DIR}/${size}x${size}/apps/vonar.png)
  endforeach()
  add_custom_command(OUTPUT ${VONAR_ICON_FILES}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make_icons.sh $<TARGET_FILE:vonar-headless>
      ${VONAR_ICON_DIR} ${VONAR_ICON_SIZES}
    DEPENDS vonar-headless ${CMAKE_SOURCE_DIR}/tools/make_icons.sh
    COMMENT "Drawing the icon with vonar-headless"
    VERBATIM)
  install(DIRECTORY ${VONAR_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
else()
  message(WARNING "netpbm (pamscale) not found: the icon is neither made nor installed "
                  "(scripts/install-deps installs it)")
endif()
add_custom_target(vonar_install_files ALL DEPENDS ${VONAR_COMPRESSED_PAGES} ${VONAR_ICON_FILES})

if(VONAR_BUILD_SDL)
  install(FILES packaging/vonar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The licence: the copyright file in Debian's machine-readable form (the
# program's and the compiled-in font's), and the changelog Debian expects.
string(TIMESTAMP VONAR_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in ${VONAR_PACKAGING_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${VONAR_PACKAGING_DIR}/changelog.gz
  COMMAND sh -c "'${VONAR_GZIP}' -9nc '${VONAR_PACKAGING_DIR}/changelog' > '${VONAR_PACKAGING_DIR}/changelog.gz'"
  DEPENDS ${VONAR_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(vonar_changelog ALL DEPENDS ${VONAR_PACKAGING_DIR}/changelog.gz)
install(FILES packaging/copyright ${VONAR_PACKAGING_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports on purpose, with the reason (see the file).
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vonar)

# The Debian package: scripts/package builds vonar_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vonar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VONAR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "training simulator: connect a generator in parallel with the grid")
set(CPACK_PACKAGE_DESCRIPTION
    "VONAR is a training simulator for electrical power engineering. The student
runs a three-phase synchronous generator driven by a turbine and connects it
in parallel with the public grid (50 Hz, 400 V): switch the grid and the
generator in, match the generator's frequency and voltage to the grid's while
six synchronising lamps and a synchroscope beat ever slower, close the
parallel switch at a dark moment, and load the machine. Exceeding a limit
trips the machine. Full-screen or in a window, keyboard only; the texts on
the screen are Dutch.

vonar-headless runs the same simulator without a window, driven by a key
script, for tests, demonstrations and grading; vonar-report draws a
student's recorded run as a chart and makes a class's recordings into one
table.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/strip_notes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vonar-report's chart: PLplot loads its cairo driver at run time, which
# draws its texts in a font fontconfig finds; dpkg-shlibdeps sees neither.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "plplot-driver-cairo, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders as Debian has them (0755), whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
