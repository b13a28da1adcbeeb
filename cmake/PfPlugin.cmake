# pf_add_plugin(NAME SOURCES src... [CLASS NodeClass [HEADER header]] [LIBS lib...]
#               [TESTS test-src...] [TEST_LIBS lib...] [OUTPUT_DIR dir] [NO_INSTALL])
#
# With CLASS, the node's sources become the static library node-NAME (its folder on the include
# path, symbols hidden), which tests and benchmarks link, and the plug-in is a thin module made of
# the two entry points for CLASS (declared in HEADER, by default CLASS.h) linked with that library.
# Without CLASS, the sources define the entry points themselves (PF_PLUGIN) and build the module
# directly; that suits host nodes that nothing links.
#
# The plug-in is the loadable module NAME.so (no "lib" prefix) in the build's plug-in folder, with
# its symbols hidden except the entry points and the node-base version (PluginEntry.h), an RPATH that
# finds the project's shared libraries both in the build tree and when installed, and an install
# rule. TESTS become the GoogleTest binary test-NAME, linked with node-NAME and TEST_LIBS (only in
# the source tree, and only with BUILD_TESTING). OUTPUT_DIR and NO_INSTALL serve plug-ins that
# exist only for tests.
# pf_all_plugins builds every plug-in of the build's plug-in folder.
#
# The installed package (find_package(pulseflow)) includes this same file: there the plug-ins link
# the imported pulseflow::pfcore, land in PF_PLUGIN_BUILD_DIR (default: plugins/ in the build
# folder) and install into PF_PLUGIN_INSTALL_DIR (default: lib/pfhost/plugins under the project's
# install prefix, where an installed pfhost of that prefix finds them).
if(NOT TARGET pf_all_plugins)
  add_custom_target(pf_all_plugins)
endif()
if(NOT DEFINED PF_PLUGIN_BUILD_DIR)
  set(PF_PLUGIN_BUILD_DIR ${CMAKE_BINARY_DIR}/plugins)
endif()
if(NOT DEFINED PF_PLUGIN_INSTALL_DIR)
  include(GNUInstallDirs)
  set(PF_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pfhost/plugins)
endif()

function(pf_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_INSTALL" "OUTPUT_DIR;CLASS;HEADER" "SOURCES;LIBS;TESTS;TEST_LIBS")
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${PF_PLUGIN_BUILD_DIR})
  endif()
  set(target plugin-${name})
  if(ARG_CLASS)
    set(library node-${name})
    add_library(${library} STATIC ${ARG_SOURCES})
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    if(DEFINED PF_PLUGIN_INCLUDE_ROOT)
      # Inside the tree: <pulseflow/plugins/NAME/Header.h> for the tests and benchmarks that link it.
      target_include_directories(${library} PUBLIC ${PF_PLUGIN_INCLUDE_ROOT})
    endif()
    target_link_libraries(${library} PUBLIC pulseflow::pfcore ${ARG_LIBS})
    pf_hide_symbols(${library})
    if(NOT ARG_HEADER)
      set(ARG_HEADER ${ARG_CLASS}.h)
    endif()
    set(entry ${CMAKE_CURRENT_BINARY_DIR}/${name}-entry.cxx)
    file(CONFIGURE OUTPUT ${entry} CONTENT
      "// The entry points of the plug-in ${name}.\n#include \"${ARG_HEADER}\"\n#include <pulseflow/core/PluginEntry.h>\n\nPF_PLUGIN(${ARG_CLASS})\n")
    add_library(${target} MODULE ${entry})
    target_link_libraries(${target} PRIVATE ${library})
  else()
    if(ARG_TESTS)
      message(FATAL_ERROR "pf_add_plugin(${name}): TESTS need CLASS, so that the tests link the node's library")
    endif()
    add_library(${target} MODULE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE pulseflow::pfcore ${ARG_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    INSTALL_RPATH "$ORIGIN/../..")
  if(DEFINED PF_LIBRARY_BUILD_DIR)
    set_target_properties(${target} PROPERTIES BUILD_RPATH "${PF_LIBRARY_BUILD_DIR}")
  endif()
  pf_hide_symbols(${target})
  pf_no_undefined(${target})
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${PF_PLUGIN_INSTALL_DIR})
    add_dependencies(pf_all_plugins ${target})
  endif()
  if(ARG_TESTS AND NOT COMMAND pf_add_test)
    message(FATAL_ERROR "pf_add_plugin(${name}): TESTS are built only in the pulseflow source tree; "
      "outside it, build a test program with add_executable() and link it with node-${name}")
  endif()
  if(ARG_TESTS AND BUILD_TESTING)
    pf_add_test(test-${name}
      SOURCES ${ARG_TESTS}
      LIBS ${library} ${ARG_TEST_LIBS}
      LABELS plugin)
    add_dependencies(test-${name} ${target})
  endif()
endfunction()

# pf_no_undefined(TARGET): a shared library or module must resolve every symbol it uses at link time
# (clang's fuzzer build leaves the sanitizer runtime to the program, so it is not checked there).
function(pf_no_undefined target)
  if(NOT PF_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# pf_hide_symbols(TARGET): compile TARGET with hidden symbols (what a plug-in links stays its own).
function(pf_hide_symbols target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
