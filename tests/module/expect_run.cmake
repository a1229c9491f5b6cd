# cmake "-DCOMMAND=<program;args...>" -DEXIT=<zero|nonzero> [-DSTDOUT=<regex>...]
#       [-DSTDERR=<regex>] -P expect_run.cmake
# Runs a program and checks its exit status and that its output matches. COMMAND's words are
# separated by '|'; STDOUT may hold several regexes separated by '|||', each of which must match.
string(REPLACE "|" ";" COMMAND "${COMMAND}")
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(EXIT STREQUAL "zero" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "exit status ${rc}, expected 0\nstdout:\n${out}\nstderr:\n${err}")
elseif(EXIT STREQUAL "nonzero" AND (rc EQUAL 0 OR NOT rc MATCHES "^[0-9]+$"))
    message(FATAL_ERROR "exit status '${rc}', expected a failure status\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED STDOUT)
    string(REPLACE "|||" ";" patterns "${STDOUT}")
    foreach(pattern IN LISTS patterns)
        if(NOT out MATCHES "${pattern}")
            message(FATAL_ERROR "stdout does not match '${pattern}':\n${out}\nstderr:\n${err}")
        endif()
    endforeach()
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
    message(FATAL_ERROR "stderr does not match '${STDERR}':\n${err}")
endif()
