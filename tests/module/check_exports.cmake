# cmake -DTOOL=<nm|objdump> -DFILE=<module> -DFORMAT=<elf|pe> -DEXPECTED=<name;...> -P check_exports.cmake
# Fails unless the dynamic symbols the module defines (ELF) or its export table (PE) are exactly
# EXPECTED.
if(FORMAT STREQUAL "elf")
    execute_process(COMMAND ${TOOL} -D --defined-only ${FILE}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
else()
    execute_process(COMMAND ${TOOL} -p ${FILE}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${FILE}: ${err}")
endif()

set(names "")
string(REPLACE "\n" ";" lines "${out}")
if(FORMAT STREQUAL "elf")
    # "<address> <type> <name>"
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
else()
    # The "[Ordinal/Name Pointer] Table" of the export section: "\t[   0] <name>"
    set(in_table FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
            set(in_table TRUE)
        elseif(in_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        elseif(in_table AND NOT line MATCHES "^[ \t]*$")
            set(in_table FALSE)
        endif()
    endforeach()
endif()

list(SORT names)
set(want ${EXPECTED})
list(SORT want)
if(NOT names STREQUAL want)
    message(FATAL_ERROR "${FILE} exports [${names}], expected exactly [${want}]\n${out}")
endif()
message(STATUS "${FILE} exports exactly [${names}]")
