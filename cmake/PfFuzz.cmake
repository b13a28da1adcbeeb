# pf_add_fuzzer(NAME SOURCES src... [DIR dir] [LIBS lib...] [SEEDS dir...])
#
# With PF_FUZZ on (the `fuzz` preset: clang, every file built with -fsanitize=fuzzer-no-link,address,
# undefined), builds the libFuzzer program NAME into the build's fuzz/ folder, linked with the
# shared fuzz helpers (tests/fuzz/FuzzSupport.h, which also quiets standard output) and LIBS. The
# folder of every source file is on its include path, so a node's header is found by naming its
# source. SEEDS are seed-corpus folders (relative ones are taken from the current source folder;
# ${PF_FUZZ_SEEDS}/... are written at build time by fuzz-seeds); the folder regressions/NAME beside
# this target's CMakeLists.txt, when it exists, is one of them. The list goes to fuzz/NAME.seeds,
# one folder a line, for scripts/fuzz; folders missing at run time are skipped. DIR (a board's folder,
# for the targets of the board list) stands for the current source folder in all of this.
#
# Without PF_FUZZ nothing is built, except that a target with a regressions/NAME folder gets the
# test fuzz-regressions-NAME: the same sources replay every saved input of that folder.
function(pf_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIR" "SOURCES;LIBS;SEEDS")
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(regressions ${ARG_DIR}/regressions/${name})
  set(includes "")
  set(sources "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${ARG_DIR})
    list(APPEND sources ${src})
    get_filename_component(dir ${src} DIRECTORY)
    if(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      list(APPEND includes ${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES includes)

  if(NOT PF_FUZZ)
    if(IS_DIRECTORY ${regressions})
      set(target fuzz-regressions-${name})
      add_executable(${target} ${sources} ${PF_FUZZ_DIR}/ReplayMain.cxx)
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
      target_include_directories(${target} PRIVATE ${includes})
      target_link_libraries(${target} PRIVATE pf_fuzzsupport ${ARG_LIBS})
      add_test(NAME ${target} COMMAND ${target} ${regressions})
      set_tests_properties(${target} PROPERTIES LABELS fuzz)
    endif()
    return()
  endif()

  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${includes})
  target_link_libraries(${name} PRIVATE pf_fuzzsupport ${ARG_LIBS})
  # The helpers' LLVMFuzzerInitialize quiets standard output; a target that calls no other helper
  # would not pull it out of the static library.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer -Wl,--undefined=LLVMFuzzerInitialize)
  add_dependencies(fuzzers ${name})

  set(seeds "")
  foreach(dir IN LISTS ARG_SEEDS)
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${ARG_DIR})
    string(APPEND seeds "${dir}\n")
  endforeach()
  if(IS_DIRECTORY ${regressions})
    string(APPEND seeds "${regressions}\n")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${name}.seeds "${seeds}")
endfunction()
