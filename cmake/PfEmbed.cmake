# cmake -DOUTPUT=FILE.cxx -DBASE=DIR -DFILES="a|b" -DINCLUDE=HEADER -DNAMESPACE=NS -DFUNCTION=NAME
#       -DTYPE=STRUCT [-DPREFIX=TEXT] -P PfEmbed.cmake
#
# Writes files (paths relative to BASE) into a C++ source that defines
# `std::span<const NS::STRUCT> NS::NAME()`, declared in <HEADER>: one {PREFIX + path, body} per
# file, each body a raw string literal. pf_embed_files (PfEmbedFiles.cmake) runs it at build time.
set(delimiter "pfembed")
string(REPLACE "|" ";" FILES "${FILES}")
set(out "// Generated from ${BASE} by cmake/PfEmbed.cmake; do not edit.\n#include <${INCLUDE}>\n\nnamespace ${NAMESPACE} {\n\nstd::span<const ${TYPE}> ${FUNCTION}() {\n    static const ${TYPE} files[] = {\n")
foreach(name IN LISTS FILES)
  file(READ ${BASE}/${name} body)
  string(FIND "${body}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the text )${delimiter}\" that ends the literal")
  endif()
  string(APPEND out "        {\"${PREFIX}${name}\", R\"${delimiter}(${body})${delimiter}\"},\n")
endforeach()
string(APPEND out "    };\n    return files;\n}\n\n} // namespace ${NAMESPACE}\n")
file(WRITE ${OUTPUT}.tmp "${out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
