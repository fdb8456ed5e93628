# cmake -DIN=<class file> -DOUT=<cpp> -P bytes_to_cpp.cmake: the class file as a byte table.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from the bootstrap class at build time.\n#include <cstddef>\n#include <span>\n\nnamespace launcher_core::launch {\nnamespace {\nconst unsigned char kBootstrapClass[${size}] = {${bytes}};\n}\nstd::span<const unsigned char> bootstrap_class_bytes() { return {kBootstrapClass, sizeof kBootstrapClass}; }\n}  // namespace launcher_core::launch\n")
