# cmake -DCHECK=PfBoardsCheck.cmake -DWORK_DIR=dir -P test_board_list_check.cmake: the board-list
# check on small trees. A tree that agrees passes; each disagreement fails and is named.
cmake_minimum_required(VERSION 3.25)

# A tree with one board with a decoder (a generator, a fuzz target, traits, a seed writer) and one
# without, as the check expects them; then CHANGE (a CMake snippet run in the tree folder `tree`).
function(make_tree tree change)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/plugins/boards.cmake [[
pf_board(foo PLUGIN foo-decoder GENERATOR FooBoard.cxx RUN_SEEDS foo
  WRITER foo MakeFoo "Foo: a bank; of words" FUZZ fuzz_foo foo SEEDS "FooSeeds FooSeeds.cxx" TYPED Foo)
pf_board(plain GENERATOR PlainBoard.cxx WRITER plain MakePlain "plain")
]])
  foreach(file CMakeLists.txt FooDecoder.cxx FooBoard.cxx fuzz_foo.cxx FooSeeds.cxx BankDecoderTraits.h)
    file(WRITE ${tree}/plugins/foo-decoder/${file} "")
  endforeach()
  file(WRITE ${tree}/plugins/counter/CMakeLists.txt "")
  file(WRITE ${tree}/plugins/counter/Counter.cxx "")
  file(WRITE ${tree}/programs/midas-write/src/boards/PlainBoard.cxx "")
  cmake_language(EVAL CODE "${change}")
endfunction()

function(append_row tree row)
  file(APPEND ${tree}/plugins/boards.cmake "${row}\n")
endfunction()

# Each case: name, the change, and what the failure says ("" for a tree that passes).
set(cases
  "agrees" "" ""
  "generator without a row" [[file(WRITE ${tree}/plugins/bar-decoder/BarBoard.cxx "")]]
    "plugins/bar-decoder/BarBoard.cxx: its folder plugins/bar-decoder is no row's PLUGIN"
  "traits without a row" [[file(WRITE ${tree}/plugins/counter/BankDecoderTraits.h "")]]
    "plugins/counter/BankDecoderTraits.h: its folder plugins/counter is no row's PLUGIN"
  "fuzz source the row does not name" [[file(WRITE ${tree}/plugins/foo-decoder/fuzz_foo_more.cxx "")]]
    "plugins/foo-decoder/fuzz_foo_more.cxx: not named by the row of its folder"
  "writer generator of midas-write without a row"
    [[file(WRITE ${tree}/programs/midas-write/src/boards/OtherBoard.cxx "")]]
    "programs/midas-write/src/boards/OtherBoard.cxx: not named by the row of its folder"
  "row without its folder"
    [[append_row(${tree} "pf_board(gone PLUGIN gone-decoder GENERATOR GoneBoard.cxx WRITER gone MakeGone g)")]]
    "row gone: its folder plugins/gone-decoder is missing or has no CMakeLists.txt"
  "row whose fuzz source is missing" [[file(REMOVE ${tree}/plugins/foo-decoder/fuzz_foo.cxx)]]
    "row foo: plugins/foo-decoder/fuzz_foo.cxx is missing"
  "row whose generator is missing" [[file(REMOVE ${tree}/plugins/foo-decoder/FooBoard.cxx)]]
    "row foo: plugins/foo-decoder/FooBoard.cxx is missing"
  "typed row without traits" [[file(REMOVE ${tree}/plugins/foo-decoder/BankDecoderTraits.h)]]
    "row foo: plugins/foo-decoder/BankDecoderTraits.h is missing"
  "a writer board in two rows"
    [[append_row(${tree} "pf_board(again GENERATOR PlainBoard.cxx WRITER foo MakeFoo f)")]]
    "midas-write board foo is in two rows")

set(failures 0)
list(LENGTH cases n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR c "${i} + 1")
  math(EXPR e "${i} + 2")
  list(GET cases ${i} name)
  list(GET cases ${c} change)
  list(GET cases ${e} expected)
  set(tree ${WORK_DIR}/board-list-check/tree)
  make_tree(${tree} "${change}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the check fails:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${err}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected a failure saying \"${expected}\", got (exit ${result}):\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/board-list-check)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
