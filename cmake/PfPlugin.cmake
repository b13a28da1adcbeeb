# pf_add_plugin(NAME SOURCES src... [LIBS lib...] [TESTS test-src...] [TEST_LIBS lib...]
#               [OUTPUT_DIR dir] [NO_INSTALL])
#
# Builds the plug-in NAME as the loadable module NAME.so (no "lib" prefix) in the build's plug-in
# folder, with its symbols hidden except the two entry points, an RPATH that finds the project's
# shared libraries both in the build tree and when installed, and an install rule. TESTS, when given,
# become the GoogleTest binary test-NAME, which links the plug-in's sources directly. OUTPUT_DIR and
# NO_INSTALL serve plug-ins that exist only for tests.
function(pf_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_INSTALL" "OUTPUT_DIR" "SOURCES;LIBS;TESTS;TEST_LIBS")
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${PF_PLUGIN_BUILD_DIR})
  endif()
  set(target plugin-${name})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE pfcore ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "${PROJECT_BINARY_DIR}/lib"
    INSTALL_RPATH "$ORIGIN/../..")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${PF_PLUGIN_INSTALL_DIR})
  endif()
  if(ARG_TESTS)
    pf_add_test(test-${name}
      SOURCES ${ARG_TESTS} ${ARG_SOURCES}
      LIBS pfcore ${ARG_LIBS} ${ARG_TEST_LIBS}
      LABELS plugin)
    add_dependencies(test-${name} ${target})
    # Tests include the node's header as the plug-in's own sources do.
    target_include_directories(test-${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()
