# pf_add_plugin(NAME SOURCES src... [LIBS lib...] [TESTS test-src...] [TEST_LIBS lib...])
#
# Builds the plug-in NAME as the loadable module NAME.so (no "lib" prefix) in the build's plug-in
# folder, with its symbols hidden except the two entry points, an RPATH that finds the project's
# shared libraries both in the build tree and when installed, and an install rule. TESTS, when given,
# become the GoogleTest binary test-NAME, which links the plug-in's sources directly.
function(pf_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS;TESTS;TEST_LIBS")
  set(target plugin-${name})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE pfcore ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PF_PLUGIN_BUILD_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "${PROJECT_BINARY_DIR}/lib"
    INSTALL_RPATH "$ORIGIN/../..")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  install(TARGETS ${target} LIBRARY DESTINATION ${PF_PLUGIN_INSTALL_DIR})
  if(ARG_TESTS)
    pf_add_test(test-${name}
      SOURCES ${ARG_TESTS} ${ARG_SOURCES}
      LIBS pfcore ${ARG_LIBS} ${ARG_TEST_LIBS}
      LABELS plugin)
    add_dependencies(test-${name} ${target})
  endif()
endfunction()
