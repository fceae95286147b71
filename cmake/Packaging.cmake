# The Debian package of the installed client (./dev package): everything
# `cmake --install` puts in place, under /usr. Its dependencies are computed
# from the executables and libraries inside by dpkg-shlibdeps; only what the
# client loads at run time without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME monitor-client)
set(CPACK_PACKAGE_VENDOR "Merivantoksali")
set(CPACK_PACKAGE_CONTACT "monitor-client maintainers <monitor-client@merivantoksali.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of a cloud video-surveillance platform")
set(CPACK_PACKAGE_DESCRIPTION
    "Logs into the platform, shows live cameras in a wall of up to 64 panes, plays back
recordings kept on the devices, steers PTZ cameras, talks to cameras, takes
snapshots and MP4 recordings, and finds and registers devices on the local
network. Includes monitor-cli, the same core on the command line, and
libhivoice, the voice codec library with its header and pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libhivoice is inside the package: dpkg-shlibdeps looks for it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Loaded at run time without being linked: the Qt platform plugins, the web
# engine's helper process (the map) and Leaflet (linked from the map page).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6webenginecore6-bin, libjs-leaflet, libjs-leaflet-markercluster")
# The windows' Chinese texts need a CJK font; the desktop entry's cache and
# icon theme are refreshed by the desktop's own triggers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
include(CPack)
