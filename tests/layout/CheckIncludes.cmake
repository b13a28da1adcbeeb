# cmake -DSOURCE_DIR=DIR -P CheckIncludes.cmake
#
# Who may include whom. A library includes only the libraries below it; a plug-in includes
# libraries; a program includes libraries and its own pieces; tests, benchmarks and the Python
# module include anything. A board's folder (a row of plugins/boards.cmake) also holds the board's
# writer generator (*Board.cxx, *Board.h), which includes as midas-write does, and its test code
# (test_*.cxx, *TestSupport.h, fuzz_*.cxx, *Seeds.cxx, BankDecoderTraits.h), which includes as
# tests do. Every project header is included as <pulseflow/<library>/Name.h>; a quoted include
# names a file beside the file that includes it, or one the build makes from the template Name.in
# beside it. Prints every break of these rules and fails when there is one.
cmake_minimum_required(VERSION 3.25)
set(libraries formula core midas boards odb pulsegram vf48 histo table)
set(may_formula formula)
set(may_core core formula)
set(may_midas midas core)
set(may_boards boards core midas)
set(may_odb odb core midas)
set(may_pulsegram pulsegram boards)
set(may_vf48 vf48 midas boards)
set(may_histo histo)
set(may_table table core formula)
set(pfhost_pieces runtime run batch inspect live)
include(${SOURCE_DIR}/cmake/PfBoards.cmake)
pf_read_boards(${SOURCE_DIR}/plugins/boards.cmake ${SOURCE_DIR}/plugins
  ${SOURCE_DIR}/programs/midas-write/src/boards)
pf_boards_collect(board_plugins PLUGIN)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/libs/*.h ${SOURCE_DIR}/libs/*.cxx
  ${SOURCE_DIR}/plugins/*.h ${SOURCE_DIR}/plugins/*.cxx
  ${SOURCE_DIR}/programs/*.h ${SOURCE_DIR}/programs/*.cxx
  ${SOURCE_DIR}/python/*.h ${SOURCE_DIR}/python/*.cxx
  ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cxx
  ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cxx)
list(FILTER files EXCLUDE REGEX "/node_modules/")

set(breaks 0)
foreach(file IN LISTS files)
  unset(may)
  if(file MATCHES "^libs/([a-z0-9-]+)/")
    set(may ${may_${CMAKE_MATCH_1}})
    set(role "the library ${CMAKE_MATCH_1}")
  elseif(file MATCHES "^plugins/([a-z0-9-]+)/")
    set(plugin ${CMAKE_MATCH_1})
    get_filename_component(name ${file} NAME)
    if(plugin IN_LIST board_plugins AND name MATCHES "Board\\.(h|cxx)$")
      set(may ${libraries} midaswriter)
      set(role "the writer generator in ${plugin}")
    elseif(plugin IN_LIST board_plugins AND
           name MATCHES "^(test_.*|fuzz_.*|.*TestSupport\\.h|.*Seeds\\.cxx|BankDecoderTraits\\.h)$")
      # The board's test code: anything, as the tests.
    else()
      set(may ${libraries})
      set(role "the plug-in ${plugin}")
    endif()
  elseif(file MATCHES "^programs/pfhost/")
    set(may ${libraries} ${pfhost_pieces})
    set(role "pfhost")
  elseif(file MATCHES "^programs/midas-write/")
    set(may ${libraries} midaswriter)
    set(role "midas-write")
  endif()
  get_filename_component(dir ${SOURCE_DIR}/${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<pulseflow/([a-z0-9-]+)/")
      set(included ${CMAKE_MATCH_1})
      if(DEFINED may AND NOT included IN_LIST may)
        message("${file}: ${role} includes <pulseflow/${included}/...>: ${line}")
        math(EXPR breaks "${breaks} + 1")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      if(NOT EXISTS ${dir}/${CMAKE_MATCH_1} AND NOT EXISTS ${dir}/${CMAKE_MATCH_1}.in)
        message("${file}: \"${CMAKE_MATCH_1}\" is not beside it; include it as <pulseflow/LIBRARY/...>")
        math(EXPR breaks "${breaks} + 1")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(breaks GREATER 0)
  message(FATAL_ERROR "${breaks} includes break the layout's rules (${count} files read)")
endif()
message("${count} files read: every include keeps the layout's rules")
