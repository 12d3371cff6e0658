# `cpack -G DEB` in the build directory: a Debian package of what `cmake --install` puts in place.
# Its dependencies are read from the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VENDOR "The Tarvo developers")
set(CPACK_PACKAGE_CONTACT "The Tarvo developers <tarvo@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/tarvo/tarvo)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "processor load meter that works by idle counting")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tarvo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, where dpkg-shlibdeps cannot see them: the X11
# one comes with Qt's GUI library, the Wayland one in a package of its own. RealtimeKit's daemon,
# asked over the system bus, grants the timer real-time priority without configuration.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, rtkit")
set(CPACK_PACKAGE_DESCRIPTION "Tarvo shows the load of the processors as one line that scrolls across a
resizable window. It measures the load without the kernel's statistics:
an idle-class counter thread on each processor counts how often it gets
the processor, and the fewer counts a sampling period collects, the busier
the processors were. Slow counting samples idle instants on a 2 ms grid
instead and costs far less power.")

include(CPack)
