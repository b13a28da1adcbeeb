# cmake -DSOURCE_DIR=dir -P PfBoardsCheck.cmake: fails, naming each disagreement, unless the board
# list (SOURCE_DIR/plugins/boards.cmake) and the board folders agree:
# - every row's folder and the files it names exist (plug-in folder with its CMakeLists.txt,
#   generator sources, <target>.cxx of each fuzz target, the seed writer, BankDecoderTraits.h of a
#   row with TYPED);
# - every file in a plug-in folder that makes it a board (a writer generator *Board.cxx, a fuzz
#   source fuzz_*.cxx, a seed writer *Seeds.cxx, BankDecoderTraits.h) is named by that folder's row,
#   and so is every generator *Board.cxx in programs/midas-write/src/boards/.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=dir -P PfBoardsCheck.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/PfBoards.cmake)

set(plugins_dir ${SOURCE_DIR}/plugins)
set(writer_dir ${SOURCE_DIR}/programs/midas-write/src/boards)
set(list_file ${plugins_dir}/boards.cmake)
if(NOT EXISTS ${list_file})
  message(FATAL_ERROR "board list: no ${list_file}")
endif()
pf_read_boards(${list_file} ${plugins_dir} ${writer_dir})

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

# A path as the messages show it: from the source folder, normalised.
function(shown var path)
  cmake_path(NORMAL_PATH path)
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${SOURCE_DIR})
  set(${var} ${path} PARENT_SCOPE)
endfunction()

# Rows against the files: every named file exists. `named` collects them, normalised.
set(named "")
set(row_folders "")
get_property(boards GLOBAL PROPERTY PF_BOARDS)
foreach(board IN LISTS boards)
  pf_board_get(plugin ${board} PLUGIN)
  pf_board_get(dir ${board} DIR)
  if(plugin)
    list(APPEND row_folders ${plugin})
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      shown(where ${dir})
      problem("row ${board}: its folder ${where} is missing or has no CMakeLists.txt")
    endif()
  endif()
  pf_board_get(generators ${board} GENERATOR)
  pf_board_get(seed_source ${board} SEED_SOURCE)
  set(files ${generators} ${seed_source})
  pf_board_get(targets ${board} FUZZ)
  foreach(target IN LISTS targets)
    list(APPEND files ${dir}/${target}.cxx)
  endforeach()
  pf_board_get(traits ${board} TYPED)
  if(traits)
    list(APPEND files ${dir}/BankDecoderTraits.h)
  endif()
  if(NOT generators)
    problem("row ${board}: no GENERATOR")
  endif()
  foreach(file IN LISTS files)
    cmake_path(NORMAL_PATH file)
    list(APPEND named ${file})
    if(NOT EXISTS ${file})
      shown(where ${file})
      problem("row ${board}: ${where} is missing")
    endif()
  endforeach()
endforeach()

# Files against the rows: what makes a folder a board is named by a row.
file(GLOB board_files LIST_DIRECTORIES false
  ${plugins_dir}/*/*Board.cxx ${plugins_dir}/*/fuzz_*.cxx ${plugins_dir}/*/*Seeds.cxx
  ${plugins_dir}/*/BankDecoderTraits.h ${writer_dir}/*Board.cxx)
list(SORT board_files)
foreach(file IN LISTS board_files)
  cmake_path(NORMAL_PATH file)
  if(file IN_LIST named)
    continue()
  endif()
  shown(where ${file})
  cmake_path(GET file PARENT_PATH folder)
  cmake_path(GET folder FILENAME folder_name)
  cmake_path(GET folder PARENT_PATH parent)
  if(parent STREQUAL plugins_dir AND NOT folder_name IN_LIST row_folders)
    problem("${where}: its folder plugins/${folder_name} is no row's PLUGIN")
  else()
    problem("${where}: not named by the row of its folder")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The board list (plugins/boards.cmake) and the board folders disagree:\n  ${text}\n"
    "docs/architecture.md, \"Adding a decoder\", says what a board's folder and row hold.")
endif()
list(LENGTH boards n)
message(STATUS "board list: ${n} rows agree with their folders")
