# pf_embed_files(OUTPUT FILE.cxx BASE DIR FILES NAME... INCLUDE HEADER NAMESPACE NS FUNCTION NAME
#                TYPE STRUCT [PREFIX TEXT] COMMENT TEXT)
#
# Generates FILE.cxx from the files under DIR at build time (PfEmbed.cmake), again whenever one of
# them changes; add FILE.cxx to the target's sources.
function(pf_embed_files)
  cmake_parse_arguments(ARG "" "OUTPUT;BASE;INCLUDE;NAMESPACE;FUNCTION;TYPE;PREFIX;COMMENT" "FILES" ${ARGN})
  list(JOIN ARG_FILES "|" list)
  set(sources ${ARG_FILES})
  list(TRANSFORM sources PREPEND ${ARG_BASE}/)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} -DBASE=${ARG_BASE} -DFILES=${list}
            -DINCLUDE=${ARG_INCLUDE} -DNAMESPACE=${ARG_NAMESPACE} -DFUNCTION=${ARG_FUNCTION}
            -DTYPE=${ARG_TYPE} -DPREFIX=${ARG_PREFIX}
            -P ${PROJECT_SOURCE_DIR}/cmake/PfEmbed.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/PfEmbed.cmake
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()
