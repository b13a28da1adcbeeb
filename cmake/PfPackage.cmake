# The Debian package (`cpack -G DEB` in the build folder): everything `cmake --install` puts in place,
# under /usr, stripped, with the Debian packages of the shared libraries it uses found by
# dpkg-shlibdeps. The tree is relocatable (RPATHs and the plug-in folder are relative to the
# programs), so `dpkg-deb -x` anywhere gives a working pfhost too.
set(CPACK_PACKAGE_NAME pulseflow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "MIDAS data analysis as a data-flow graph of plug-in nodes: pfhost, the plug-ins and their SDK")
set(CPACK_PACKAGE_DESCRIPTION
  "pfhost loads plug-in nodes, wires them from a YAML graph file and runs them over MIDAS event files: "
  "file sources, decoders of front-end boards (VF48, V785, V1190, IO32, MADC, SIS3320, DRAGON FERA), ODB "
  "access and histograms. Includes midas-write, a writer of synthetic runs, and the headers, libraries, "
  "CMake package and pkg-config file for building plug-ins outside the source tree.")
set(CPACK_PACKAGE_CONTACT "pulseflow developers <pulseflow@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own shared libraries, for dpkg-shlibdeps to resolve inside the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PF_LIBRARY_BUILD_DIR})
# The file reader runs bzip2 for .bz2 files (ssh and dccp only when a file name asks for them); a
# plug-in built against the SDK needs a compiler; the Python module (in /usr/lib/python3/dist-packages)
# needs Python 3 with NumPy.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bzip2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++, cmake, pkg-config, openssh-client, python3, python3-numpy")
# The project's licence (MIT), where Debian keeps a package's: /usr/share/doc/pulseflow/copyright.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pulseflow RENAME copyright)
include(CPack)
