# What a release carries besides the executable, and how the Linux package is made.
# scripts/release.sh builds the release presets and makes every package from what these rules
# install: on Windows the files of the portable zip and the installer (the executable, the
# web view's loader, a player's README and the licence with the notices of what we ship from
# others); on Linux the .deb, through CPack.
#
# Included by app/CMakeLists.txt, after the app's own install rules and where the WebView2
# SDK's variables are in scope.

# The licence (MIT), carried by every package.
set(SAYDECK_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SAYDECK_LICENSE_FILE})

set(release_dir ${CMAKE_BINARY_DIR}/release-files)

if(WIN32)
  if(NOT TARGET saydeck)
    return()
  endif()
  # One LICENSE.txt: ours, then the notices whose terms ask to travel with the binaries, the
  # loader's (a file of its own) and winpthreads' (linked into saydeck.exe). Windows line
  # endings, so that every editor shows the lines.
  set(notices ${PROJECT_SOURCE_DIR}/packaging/windows/winpthreads-notice.txt)
  file(READ ${SAYDECK_LICENSE_FILE} licence)
  file(READ ${SAYDECK_WEBVIEW2_LICENSE} loader_licence)
  file(READ ${notices} winpthreads_notice)
  set(rule "------------------------------------------------------------------------------")
  string(CONCAT text
         "${licence}\n${rule}\nNotices of the parts from others\n${rule}\n\n"
         "WebView2Loader.dll is Microsoft's, from the WebView2 SDK:\n\n${loader_licence}\n\n"
         "${rule}\n\n${winpthreads_notice}")
  # Written as it is (configure_file would read ${...} and @...@ in the texts as variables).
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${release_dir}/LICENSE.txt "${text}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${release_dir}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notices}
                                                                 ${SAYDECK_WEBVIEW2_LICENSE})
  install(FILES ${release_dir}/README.txt ${release_dir}/LICENSE.txt DESTINATION .)
  return()
endif()

# ---- Linux: the .deb ---------------------------------------------------------------------

include(GNUInstallDirs)
set(SAYDECK_MAINTAINER "Saydeck maintainers <saydeck@tarnel.invalid>"
    CACHE STRING "The package's maintainer, as Debian writes it: Name <address>")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/com.tarnel.saydeck.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SAYDECK_LICENSE_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# Debian asks every package for its changelog, compressed the way dpkg expects: at the
# highest level and without a time stamp, so the same sources give the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${release_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${release_dir}/changelog.gz
  COMMAND gzip -9 -n -c ${release_dir}/changelog > ${release_dir}/changelog.gz
  DEPENDS ${release_dir}/changelog
  VERBATIM)
add_custom_target(saydeck_changelog ALL DEPENDS ${release_dir}/changelog.gz)
install(FILES ${release_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME saydeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four pages of chat binds for Counter-Strike 2")
# Lines of at most 79 characters once dpkg indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Saydeck keeps four pages of Counter-Strike 2 chat binds: each slot pairs\n"
       "a CS2 key with a chat message. It writes them as CS2 cfg files into the\n"
       "game's cfg folder, which it finds through Steam by itself, and in game the\n"
       "arrow keys switch between the pages. It can also ask a joke-line service\n"
       "for a funny chat line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SAYDECK_MAINTAINER})
# A tool for a game, not a game: Debian's games section is for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages, read from the executable by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without an emoji font the burst's emoji draw as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-color-emoji)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
