# Runs PROGRAM under MPIEXEC with each rank count of RANKS (a comma-separated list) and fails
# unless every run exits 0 and writes the same standard output, byte for byte.
# Open MPI refuses to run as root and to start more ranks than cores unless told: the
# environment tells it (other MPI implementations ignore these variables).
set(ENV{OMPI_ALLOW_RUN_AS_ROOT} 1)
set(ENV{OMPI_ALLOW_RUN_AS_ROOT_CONFIRM} 1)
set(ENV{OMPI_MCA_rmaps_base_oversubscribe} 1)
string(REPLACE "," ";" rank_counts "${RANKS}")
set(reference "")
foreach(ranks IN LISTS rank_counts)
    execute_process(COMMAND ${MPIEXEC} ${NUMPROC_FLAG} ${ranks} ${PROGRAM}
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ranks} ranks: exit status ${status}\n${errors}")
    endif()
    if(output STREQUAL "")
        message(FATAL_ERROR "${ranks} ranks: no output\n${errors}")
    endif()
    if(reference STREQUAL "")
        set(reference "${output}")
        set(reference_ranks ${ranks})
        message(STATUS "${ranks} ranks:\n${output}")
    elseif(NOT output STREQUAL reference)
        message(FATAL_ERROR "${ranks} ranks wrote\n${output}\n${reference_ranks} ranks wrote\n${reference}")
    else()
        message(STATUS "${ranks} ranks: the same output")
    endif()
endforeach()
