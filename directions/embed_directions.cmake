# Turns a direction-number file into C++ source: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P <this>.
#
# The file holds one header line, then one line "d s a m_1 ... m_s" per dimension, from 2 up.
# Each line becomes the words "s, a, m_1, ..., m_s" of kEmbeddedRecords. Only the layout is
# checked here (field count, dimension order); the values are checked when the library loads
# the records, and a test compares them with the parsed file.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${INPUT}" lines)
list(POP_FRONT lines)
set(body "")
set(expected 2)
set(words 0)
foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ \t\r]+" fields "${line}")
    list(LENGTH fields count)
    if(count EQUAL 0)
        continue()
    endif()
    list(GET fields 0 dim)
    list(GET fields 1 degree)
    math(EXPR want "${degree} + 3")
    if(NOT dim EQUAL expected OR NOT count EQUAL want)
        message(FATAL_ERROR "${INPUT}: bad record for dimension ${expected}: '${line}'")
    endif()
    list(POP_FRONT fields)
    list(JOIN fields ", " record)
    string(APPEND body "    ${record},\n")
    math(EXPR expected "${expected} + 1")
    math(EXPR words "${words} + ${count} - 1")
endforeach()
math(EXPR last "${expected} - 1")

get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${name} at build time; do not edit.
#include <cstddef>
#include <cstdint>

namespace sobol::detail {

extern const std::uint32_t kEmbeddedDimensions = ${last};
extern const std::size_t kEmbeddedWords = ${words};
extern const std::uint32_t kEmbeddedRecords[] = {
${body}};

}  // namespace sobol::detail
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
