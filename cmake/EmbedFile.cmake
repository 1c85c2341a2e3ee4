# Script mode: writes OUTPUT, a C++ file holding the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Wrap lines so compilers and editors stay happy with large files.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NS} {\nnamespace {\nconstexpr char kBytes[] = {\n  ${bytes}'\\0'};\n}  // namespace\n\nstd::string_view ${FUNCTION}() { return {kBytes, ${size}}; }\n\n}  // namespace ${NS}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
