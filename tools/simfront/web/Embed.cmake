# Writes a text file into a C++ header as a raw string constant, so that the page is built into the
# program: cmake -DINPUT=FILE -DOUTPUT=HEADER -DNAME=CONSTANT -P Embed.cmake
file(READ ${INPUT} text)
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#pragma once\ninline constexpr const char ${NAME}[] = R\"simfront_web(${text})simfront_web\";\n")
