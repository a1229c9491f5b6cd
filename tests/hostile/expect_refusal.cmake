# cmake -DEMULATOR=<words|...> -DPROGRAM=<path> -DARGS=<words|...> -DSTDERR=<regex>
#       [-DSTDOUT=<redirection>] -P expect_refusal.cmake
# Runs PROGRAM with ARGS ('|'-separated; "<empty>" is an empty argument) and passes when it exits
# with an ordinary failure status (1 to 125: not 0, not a signal, not a crash code), says what
# is wrong on stderr (matching STDERR) and prints no sanitizer or crash report. With STDOUT, the
# program runs under sh with its standard output redirected so: '>/dev/full', '>&-' (closed).
# execute_process keeps a quoted empty argument, but a list expands without its empty elements:
# build the call word by word.
string(REPLACE "|" ";" command "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
list(APPEND command "${PROGRAM}" ${args})
if(DEFINED STDOUT AND NOT STDOUT STREQUAL "")
    list(PREPEND command sh -c "exec \"$@\" ${STDOUT}" sh)
endif()
set(words)
foreach(word IN LISTS command)
    if(word STREQUAL "<empty>")
        string(APPEND words " \"\"")
    else()
        string(APPEND words " [==[${word}]==]")
    endif()
endforeach()
cmake_language(EVAL CODE
    "execute_process(COMMAND ${words} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)")

set(report "exit status '${rc}'\nstdout:\n${out}\nstderr:\n${err}")
if(NOT rc MATCHES "^[0-9]+$" OR rc EQUAL 0 OR rc GREATER 125)
    message(FATAL_ERROR "expected an ordinary failure status\n${report}")
endif()
if(err MATCHES "Sanitizer|runtime error:|Segmentation|Aborted|core dumped|unhandled exception")
    message(FATAL_ERROR "a crash or sanitizer report\n${report}")
endif()
if(NOT err MATCHES "${STDERR}")
    message(FATAL_ERROR "stderr does not match '${STDERR}'\n${report}")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "a refused run printed to stdout\n${report}")
endif()
