# GoogleTest for the test suite, and sobol_add_gtest() to register a test binary.
#
# Natively the system's GoogleTest is used and tests are discovered one by one. A cross build
# compiles GoogleTest from the system's sources with the cross compiler and registers each binary
# as a single test: discovery would have to run every binary under the emulator at build time.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    # wine's server outlives the programs it runs and would keep ctest's pipes open: the fixture
    # "wine" starts it (and the prefix) once before the tests under wine and stops it after them.
    # A server left running by an interrupted run is used as it is.
    if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine" AND NOT TEST wine_start)
        set(_wine_env ${CMAKE_CROSSCOMPILING_EMULATOR})
        list(POP_BACK _wine_env)  # the settings, without the wine command itself
        add_test(NAME wine_start COMMAND ${_wine_env} sh -c
                 "mkdir -p \"$WINEPREFIX\" && { wineserver -p </dev/null >/dev/null 2>&1 || true; } && wine wineboot -i </dev/null >/dev/null 2>&1")
        add_test(NAME wine_stop COMMAND ${_wine_env} sh -c "wineserver -k || true")
        set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
        set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
    endif()
else()
    include(GoogleTest)  # the system's GoogleTest was found with the options (SobolParts.cmake)
endif()

# sobol_add_gtest(<name> SOURCES <src>... [LIBS <lib>...])
function(sobol_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    sobol_warnings(${name})
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
