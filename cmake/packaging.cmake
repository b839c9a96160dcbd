# What every package of Varimo says of itself; each platform's generators and
# their settings follow below.
set(CPACK_PACKAGE_NAME "varimo")
set(CPACK_PACKAGE_VENDOR "The Varimo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Searches every file below a folder for any of a set of terms")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

# Debian: two packages, so that a server or a script can have the search
# without Qt. `cpack -G DEB` in the build folder makes varimo-cli (the headless
# program) and varimo (the desktop program, on top of varimo-cli's version).
if(NOT WIN32)
  set(varimo_maintainer "The Varimo developers <maintainers@users.noreply.c-seed-496ef7eb.example>")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli)
  if(VARIMO_DESKTOP)
    list(APPEND CPACK_COMPONENTS_ALL desktop)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME varimo-cli)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME varimo)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${varimo_maintainer})
  # The libraries each program links, Qt's among them, as dpkg-shlibdeps finds
  # them on this machine.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_COMPONENT_DESKTOP_DEPENDS cli)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # A found file opens through xdg-mime and xdg-open; without them the result
  # commands do nothing. Qt's own texts (context menus, the folder chooser)
  # follow the locale only where Qt's translations are installed.
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
  set(CPACK_COMPONENT_CLI_DESCRIPTION
    "Varimo lists each file below a folder that holds any of a set of terms, with
the number of its first matching line. Terms are compared without regard to
letter case, and a text of file types narrows the search to some extensions.

This package holds varimo-cli, the search without a window: for servers,
scripts and terminals.")
  set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "Varimo lists each file below a folder that holds any of a set of terms, with
the number of its first matching line. Terms are compared without regard to
letter case, and a text of file types narrows the search to some extensions.

This package holds varimo, the desktop program (Qt 6): type the terms, the
file types and the folder, and open a found file in the desktop's text viewer
or show it in the file manager.")
  # Installed programs carry no debug information, and with it no path of the
  # machine that built them.
  set(CPACK_STRIP_FILES ON)
  # Folders in the packages are 0755 whatever the umask of whoever runs cpack.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  # Each package's licence, in Debian's machine-readable form, made from
  # LICENSE so that the two never differ.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
  set(licence_holders "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence_terms "${licence}")
  string(STRIP "${licence_terms}" licence_terms)
  string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
  string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/copyright @ONLY CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Varimo
Upstream-Contact: ${varimo_maintainer}

Files: *
Copyright: ${licence_holders}
License: Expat
 ${licence_terms}
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)

  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${CMAKE_BINARY_DIR}/debian/copyright
      DESTINATION share/doc/${package} COMPONENT ${component})
    install_gzipped(${CMAKE_SOURCE_DIR}/packaging/debian/changelog share/doc/${package} ${component})
  endforeach()
endif()

# Windows: one zip, varimo-<version>-win32.zip (or -win64.zip), with both programs, the README
# and the licence at its top level, so that it runs wherever it is unpacked.
# `cpack` in the Windows build folder makes it.
if(WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "varimo-${PROJECT_VERSION}-${VARIMO_WINDOWS_ARCH}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The debug information would make the programs ten times larger.
  set(CPACK_STRIP_FILES ON)
endif()

include(CPack)
