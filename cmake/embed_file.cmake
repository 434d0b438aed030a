# Script mode: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<function> -DNAMESPACE=<ns> -DHEADER=<h> -P embed_file.cmake
# Writes a C++ source whose function returns the file's bytes.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
set(body "// Generated; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\nconst unsigned char kData[] = {\n${bytes}\n};\n}  // namespace\n\nstd::span<const unsigned char> ${SYMBOL}() { return kData; }\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUTPUT}.new "${body}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
