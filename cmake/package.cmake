# The Debian package of the Linux build (cpack -G DEB in the build folder; scripts/build_deb.sh).
# The program finds its resources and its engine beside its own executable, so they go together
# in /usr/lib/orvynjs/; /usr/bin/orvynjs is a link to it. The engine's place is the packager's:
# ORVYN_PACKAGE_ENGINE names the real sing-box for Linux, and without it the package has none.
# The substitute engine is never installed.
set(ORVYN_PACKAGE_ENGINE "" CACHE FILEPATH "The real sing-box for Linux to ship in the package")
set(ORVYN_LIB_DIR lib/orvynjs)

install(TARGETS orvynjs RUNTIME DESTINATION ${ORVYN_LIB_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/rules DESTINATION ${ORVYN_LIB_DIR}/resources)
# The web view's extension (src/shell/gtk/web_extension.cpp), where the program looks for it.
install(TARGETS orvyn-webext LIBRARY DESTINATION ${ORVYN_LIB_DIR}/resources/webext)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/32x32.png ${CMAKE_SOURCE_DIR}/resources/icons/128x128.png
        DESTINATION ${ORVYN_LIB_DIR}/resources/icons)
if(NOT ORVYN_PACKAGE_ENGINE STREQUAL "")
  get_filename_component(engine "${ORVYN_PACKAGE_ENGINE}" REALPATH)
  if(engine STREQUAL "${CMAKE_BINARY_DIR}/sing-box")
    message(FATAL_ERROR "ORVYN_PACKAGE_ENGINE names the substitute engine; give the real sing-box")
  endif()
  install(PROGRAMS ${engine} DESTINATION ${ORVYN_LIB_DIR} RENAME sing-box)
endif()
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${ORVYN_LIB_DIR}/orvynjs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/orvynjs\"
       SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/orvynjs.desktop DESTINATION share/applications)
foreach(size_file IN ITEMS "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" parts "${size_file}")
  list(GET parts 0 size)
  list(GET parts 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${file}
          DESTINATION share/icons/hicolor/${size}/apps RENAME orvynjs.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvynjs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the ORVYN subscription VPN service")
set(CPACK_PACKAGE_DESCRIPTION
    "Signs in to an ORVYN account, runs the sing-box engine with a configuration built from the \
account's subscription and routes the machine's traffic through it (system proxy or TUN).")
set(CPACK_PACKAGE_CONTACT "ORVYNJS developers <dev@orvyn.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the binary (dpkg-shlibdeps), and the system tools the program runs:
# pkill at exit, gsettings for the system proxy, xdg-open for addresses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps, libglib2.0-bin, xdg-utils")
# TUN mode (pkexec, ip, nft), the credential store, the UI's Chinese text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pkexec | policykit-1, iproute2, nftables, gnome-keyring, fonts-noto-cjk")
include(CPack)
