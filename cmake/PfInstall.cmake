# The installed SDK, beside pfhost, the plug-ins and midas-write (installed where they are built):
# the public headers (include/pulseflow), the libraries a plug-in links (exported as pulseflow::pfcore,
# pulseflow::pulsegram, pulseflow::bank_decoder, pulseflow::board_words, pulseflow::midas_event), a
# CMake package that gives them and pf_add_plugin (find_package(pulseflow)), and a pkg-config file.
# Every path in them is relative to the installed tree, so the tree may be moved.
include(CMakePackageConfigHelpers)

set(PF_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pulseflow)
install(EXPORT pulseflowTargets NAMESPACE pulseflow:: DESTINATION ${PF_CMAKE_INSTALL_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pulseflowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pulseflowConfig.cmake
  INSTALL_DESTINATION ${PF_CMAKE_INSTALL_DIR}
  PATH_VARS PF_PLUGIN_INSTALL_DIR)
# 0.x releases may change the interface between minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pulseflowConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/pulseflowConfig.cmake
  ${PROJECT_BINARY_DIR}/pulseflowConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/PfPlugin.cmake
  DESTINATION ${PF_CMAKE_INSTALL_DIR})

set(PF_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PF_PREFIX_FROM_PKGCONFIG /${PF_PKGCONFIG_INSTALL_DIR} /)
string(REGEX REPLACE "/$" "" PF_PREFIX_FROM_PKGCONFIG "${PF_PREFIX_FROM_PKGCONFIG}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pulseflow.pc.in ${PROJECT_BINARY_DIR}/pulseflow.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pulseflow.pc DESTINATION ${PF_PKGCONFIG_INSTALL_DIR})
