# The optional parts of the build, each built when what it needs is on the machine. The kernels,
# the direction numbers, the parallel layer, the module and the `sobol` command need only CMake,
# a C++20 compiler and a build tool; everything here is optional.
#
# A part's option SOBOL_BUILD_<PART> is
#   AUTO  build it if its packages are found; otherwise skip it and say so in one line, with the
#         Debian packages that bring what is missing (the default where the part can be built,
#         but for the benchmarks, which are OFF unless asked for: the release preset asks AUTO),
#   ON    build it; a missing package stops the configure,
#   OFF   do not build it.
# Any CMake boolean (TRUE, 1, NO, ...) works for ON and OFF. Once decided, ${SOBOL_BUILD_<PART>} is
# ON or OFF (a variable over the cached AUTO), so `if(SOBOL_BUILD_<PART>)` reads "it is built".
#
# To add a part: declare it with sobol_part(), search for its packages QUIETly when it is not
# OFF, then decide it with sobol_part_found().
include_guard(GLOBAL)

# sobol_part(<option> <default> <help>)
macro(sobol_part option default help)
    set(${option} ${default} CACHE STRING "${help}: AUTO (if its packages are found), ON or OFF")
    set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
endmacro()

# sobol_part_wanted(<option> <out>): <out> is true unless the part is OFF.
function(sobol_part_wanted option out)
    string(TOUPPER "${${option}}" mode)
    if(mode STREQUAL "AUTO" OR ${option})
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# sobol_part_found(<option> <what> <missing> <debian>): decides the part once its packages were
# searched for. <missing> names what was not found (empty: everything was), <debian> the Debian
# packages that bring it.
function(sobol_part_found option what missing debian)
    string(TOUPPER "${${option}}" mode)
    if(NOT mode MATCHES "^(AUTO|ON|OFF|TRUE|FALSE|YES|NO|Y|N|1|0)$")
        message(FATAL_ERROR "sobol: ${option} must be AUTO, ON or OFF, not '${${option}}'")
    endif()
    sobol_part_wanted(${option} wanted)
    if(NOT wanted)
        set(${option} OFF PARENT_SCOPE)
    elseif(missing STREQUAL "")
        set(${option} ON PARENT_SCOPE)
    elseif(mode STREQUAL "AUTO")
        message(STATUS "sobol: skipping ${what}: ${missing} not found (Debian: ${debian})")
        set(${option} OFF PARENT_SCOPE)
    else()
        message(FATAL_ERROR "sobol: ${option} is ${${option}}, but ${what} needs ${missing}, "
                            "which was not found (Debian: ${debian}). Install it, or configure "
                            "with -D${option}=AUTO to build without ${what}.")
    endif()
endfunction()

# Where each part can be built, it is AUTO; the Python package and the MPI example are native
# Linux only, and the package is not built under sanitizers (the interpreter carries no sanitizer
# runtime) or libFuzzer.
set(_sobol_auto OFF)
if(PROJECT_IS_TOP_LEVEL)
    set(_sobol_auto AUTO)
endif()
set(_sobol_native_auto OFF)
if(PROJECT_IS_TOP_LEVEL AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
    set(_sobol_native_auto AUTO)
endif()
set(_sobol_python_auto ${_sobol_native_auto})
if(SOBOL_SANITIZE OR SOBOL_BUILD_FUZZ)
    set(_sobol_python_auto OFF)
endif()

sobol_part(SOBOL_BUILD_TESTS ${_sobol_auto} "Build the test suite (GoogleTest)")
sobol_part(SOBOL_BUILD_BENCH OFF "Build the benchmarks (Google Benchmark)")
sobol_part(SOBOL_BUILD_PYTHON ${_sobol_python_auto} "Build the Python package (pybind11)")
sobol_part(SOBOL_BUILD_EXAMPLES ${_sobol_native_auto} "Build the MPI example (MPI)")

# The tests: the system's GoogleTest, or in a cross build its sources, compiled by the cross
# compiler (see SobolGTest.cmake).
sobol_part_wanted(SOBOL_BUILD_TESTS wanted)
set(missing "")
if(wanted AND CMAKE_CROSSCOMPILING)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
        set(missing "GoogleTest's sources (/usr/src/googletest)")
    endif()
    sobol_part_found(SOBOL_BUILD_TESTS "the tests" "${missing}" "googletest")
else()
    if(wanted)
        find_package(GTest QUIET)
        if(NOT GTest_FOUND)
            set(missing "GoogleTest")
        endif()
    endif()
    sobol_part_found(SOBOL_BUILD_TESTS "the tests" "${missing}" "libgtest-dev")
endif()

sobol_part_wanted(SOBOL_BUILD_BENCH wanted)
set(missing "")
if(wanted)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
        set(missing "Google Benchmark")
    endif()
endif()
sobol_part_found(SOBOL_BUILD_BENCH "the benchmarks" "${missing}" "libbenchmark-dev")

# The Python package: the interpreter with its headers, then pybind11 over that interpreter.
# Debian's interpreter sees Debian's python3-* packages (NumPy, pybind11, pytest); another
# python3 earlier on PATH may not.
sobol_part_wanted(SOBOL_BUILD_PYTHON wanted)
set(missing "")
if(wanted)
    if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
        set(Python_EXECUTABLE /usr/bin/python3
            CACHE FILEPATH "The Python that the package is built for")
    endif()
    find_package(Python 3.9 COMPONENTS Interpreter Development.Module QUIET)
    if(NOT Python_FOUND)
        set(missing "Python's development files")
    else()
        set(PYBIND11_FINDPYTHON ON)
        find_package(pybind11 CONFIG QUIET)
        if(NOT pybind11_FOUND)
            set(missing "pybind11")
        endif()
    endif()
endif()
sobol_part_found(SOBOL_BUILD_PYTHON "the Python package" "${missing}" "pybind11-dev python3-dev")

sobol_part_wanted(SOBOL_BUILD_EXAMPLES wanted)
set(missing "")
if(wanted)
    find_package(MPI COMPONENTS CXX QUIET)
    if(NOT MPI_CXX_FOUND)
        set(missing "MPI")
    endif()
endif()
sobol_part_found(SOBOL_BUILD_EXAMPLES "the MPI example" "${missing}" "libopenmpi-dev")
unset(wanted)
unset(missing)
