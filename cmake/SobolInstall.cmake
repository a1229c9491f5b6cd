# cmake --install: the headers, the kernel and direction-number libraries, the host layer (zel),
# the module, the `sobol` command, and the package files that find them again:
#   find_package(sobol CONFIG)  ->  sobol::kernels, sobol::parallel, sobol::directions, sobol::zel,
#                                   sobol::bitmatrix
#   pkg-config sobol            ->  the same libraries (but the module) for other build systems
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SOBOL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/sobol)
# The module goes where a host looks for it: beside the programs on Windows, in a folder of its
# own under the library folder elsewhere (tools/sobol knows this path).
if(WIN32)
    set(SOBOL_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
    set(SOBOL_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/sobol)
endif()

install(TARGETS sobol_kernels EXPORT sobolTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET sobol_parallel)
    install(TARGETS sobol_parallel EXPORT sobolTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/parallel/parallel.hpp ${PROJECT_SOURCE_DIR}/parallel/shards.hpp
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/parallel)
endif()
if(TARGET sobol_directions)
    install(TARGETS sobol_directions EXPORT sobolTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET zel)
    # zel.dll beside the programs, its import library (or libzel.so) in the library folder.
    install(TARGETS zel EXPORT sobolTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/kernels/point_kernels.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kernels)
if(TARGET sobol_directions)
    install(FILES ${PROJECT_SOURCE_DIR}/directions/direction_numbers.hpp
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/directions)
    # The embedded numbers travel in the libraries: their notice travels with them.
    install(FILES ${PROJECT_SOURCE_DIR}/directions/data/new-joe-kuo-6.21201
                  ${PROJECT_SOURCE_DIR}/directions/data/NOTICE
            DESTINATION ${CMAKE_INSTALL_DATADIR}/sobol)
endif()
if(TARGET zel)
    install(FILES ${PROJECT_SOURCE_DIR}/host/zel.h ${PROJECT_SOURCE_DIR}/host/vorn.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/host)
endif()

if(NOT WIN32)
    # Installed binaries find libzel in the library folder.
    file(RELATIVE_PATH _sobol_bin_to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    file(RELATIVE_PATH _sobol_module_to_lib ${CMAKE_INSTALL_PREFIX}/${SOBOL_INSTALL_MODULEDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    string(REGEX REPLACE "/$" "" _sobol_module_to_lib "${_sobol_module_to_lib}")
endif()
if(TARGET bitmatrix)
    install(TARGETS bitmatrix EXPORT sobolTargets
        LIBRARY DESTINATION ${SOBOL_INSTALL_MODULEDIR}
        RUNTIME DESTINATION ${SOBOL_INSTALL_MODULEDIR})
    if(NOT WIN32)
        set_target_properties(bitmatrix PROPERTIES INSTALL_RPATH "$ORIGIN/${_sobol_module_to_lib}")
    endif()
endif()
if(TARGET sobol)
    install(TARGETS sobol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(NOT WIN32)
        set_target_properties(sobol PROPERTIES INSTALL_RPATH "$ORIGIN/${_sobol_bin_to_lib}")
    endif()
endif()

install(EXPORT sobolTargets NAMESPACE sobol:: FILE sobolTargets.cmake
        DESTINATION ${SOBOL_INSTALL_CMAKEDIR})
file(WRITE ${PROJECT_BINARY_DIR}/sobolConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/sobolTargets.cmake")
check_required_components(sobol)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/sobolConfig.cmake.in
    ${PROJECT_BINARY_DIR}/sobolConfig.cmake
    INSTALL_DESTINATION ${SOBOL_INSTALL_CMAKEDIR})
# 0.x: a new minor version may change the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sobolConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sobolConfig.cmake ${PROJECT_BINARY_DIR}/sobolConfigVersion.cmake
        DESTINATION ${SOBOL_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file, so the installed tree can move.
set(_sobol_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH _sobol_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${_sobol_pc_dir}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _sobol_pc_to_prefix "${_sobol_pc_to_prefix}")
set(_sobol_pc_libs "")
foreach(name sobol_parallel sobol_directions sobol_kernels zel)
    if(TARGET ${name})
        string(APPEND _sobol_pc_libs " -l${name}")
    endif()
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/sobol.pc @ONLY CONTENT [=[
prefix=${pcfiledir}/@_sobol_pc_to_prefix@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: sobol
Description: @PROJECT_DESCRIPTION@ (C++20 headers)
Version: @PROJECT_VERSION@
Libs: -L${libdir}@_sobol_pc_libs@
Cflags: -I${includedir}
]=])
install(FILES ${PROJECT_BINARY_DIR}/sobol.pc DESTINATION ${_sobol_pc_dir})
