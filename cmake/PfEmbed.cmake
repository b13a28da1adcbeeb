# cmake -DOUTPUT=FILE.cxx -DBASE=DIR -DFILES="a|b" -P PfEmbed.cmake
#
# Writes the page files (paths relative to BASE) into a C++ source defining pflive::PageAssets(),
# each as a raw string literal.
set(delimiter "pfpage")
string(REPLACE "|" ";" FILES "${FILES}")
set(out "// Generated from ${BASE} by cmake/PfEmbed.cmake; do not edit.\n#include <pulseflow/live/PageAssets.h>\n\nnamespace pflive {\n\nstd::span<const PageAsset> PageAssets() {\n    static const PageAsset assets[] = {\n")
foreach(name IN LISTS FILES)
  file(READ ${BASE}/${name} body)
  string(FIND "${body}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the text )${delimiter}\" that ends the literal")
  endif()
  string(APPEND out "        {\"/${name}\", R\"${delimiter}(${body})${delimiter}\"},\n")
endforeach()
string(APPEND out "    };\n    return assets;\n}\n\n} // namespace pflive\n")
file(WRITE ${OUTPUT}.tmp "${out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
