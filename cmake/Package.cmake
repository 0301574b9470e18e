# The Debian package of what the install rules install: `cpack -G DEB` (or `cpack`) in the build folder
# makes farview_<version>_amd64.deb, installed under /usr: both programs stripped, the bundle in
# share/farview, the desktop entry and the icons, the manual pages, the copyright and the changelog
# (cmake/Documentation.cmake). Its dependencies are those of the programs' libraries (dpkg-shlibdeps,
# from dpkg-dev); what the desktop's use of it wants besides is recommended. lintian finds nothing to
# say of it (the package test runs it). FARVIEW_PACKAGE_MAINTAINER also signs the changelog.
set(FARVIEW_PACKAGE_MAINTAINER "Farview developers <developers@farview.example.com>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME farview)
set(CPACK_PACKAGE_VENDOR Farview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client of the Farview remote web-browsing service")
# Lines of fewer than 80 columns, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Farview shows a web browser that runs on the service's servers as a live\n"
    "video stream with sound, and turns the person's touches, gestures and\n"
    "typing into its input. The package holds the browser application (farview,\n"
    "in a desktop window or headless), the headless session runner\n"
    "(farview-session), the application's resources, its desktop entry and the\n"
    "programs' manual pages.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FARVIEW_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop's opener of addresses, a Secret Service for the keychain (the desktop's keyring), and
# Mesa's drivers for the device's OpenGL ES context.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring | keepassxc, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
