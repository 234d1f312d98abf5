# Writes a C++ source that holds a text file's contents, so that the
# program carries its reference with it:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_text.cmake
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}.new"
  "// Made from ${INPUT}; edit that file, not this one.\n"
  "#include <string_view>\n"
  "namespace pelion::reference {\n"
  "extern const std::string_view ${SYMBOL};\n"
  "const std::string_view ${SYMBOL} = R\"pelion_text(${text})pelion_text\";\n"
  "}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
