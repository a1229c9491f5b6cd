# cmake --install: the headers (under include/sobol), the kernel and direction-number libraries,
# the host layer (zel), the module, the `sobol` command, and the package files that find them
# again:
#   find_package(sobol CONFIG)  ->  sobol::kernels, sobol::parallel, sobol::engine,
#                                   sobol::quality, sobol::estimators, sobol::paths,
#                                   sobol::directions,
#                                   sobol::zel,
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

# Headers go under include/sobol/<area>/, every public header of an area by rule (its internal/
# folder stays behind), so a header added to an area is installed with it. Users include them
# as <sobol/kernels/point_kernels.hpp>. The headers include each other as they do in the source
# tree ("kernels/point_kernels.hpp"), so the package puts include/sobol on the include path
# beside include/: both spellings resolve to the installed files, and no name of ours lies
# directly in include/.
set(SOBOL_INSTALL_INCLUDEDIRS ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_INCLUDEDIR}/sobol)
function(sobol_install_headers area pattern)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${area}/
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sobol/${area}
            FILES_MATCHING PATTERN "${pattern}" PATTERN internal EXCLUDE PATTERN data EXCLUDE)
endfunction()

# The static libraries of the kernels and the layers above them, each with its headers; a
# layer whose folder the tree does not have yet installs nothing.
set(SOBOL_INSTALL_LIBRARIES)
foreach(area kernels directions parallel engine quality estimators paths)
    sobol_install_headers(${area} "*.hpp")
    if(TARGET sobol::${area})
        get_target_property(library sobol::${area} ALIASED_TARGET)
        install(TARGETS ${library} EXPORT sobolTargets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            INCLUDES DESTINATION ${SOBOL_INSTALL_INCLUDEDIRS})
        list(PREPEND SOBOL_INSTALL_LIBRARIES ${library})  # a layer before those it uses
    endif()
endforeach()
# The embedded numbers travel in the libraries: their notice travels with them.
install(FILES ${PROJECT_SOURCE_DIR}/directions/data/new-joe-kuo-6.21201
              ${PROJECT_SOURCE_DIR}/directions/data/NOTICE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/sobol)
# zel.dll beside the programs, its import library (or libzel.so) in the library folder.
install(TARGETS zel EXPORT sobolTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${SOBOL_INSTALL_INCLUDEDIRS})
list(APPEND SOBOL_INSTALL_LIBRARIES zel)
sobol_install_headers(host "*.h")

if(NOT WIN32)
    # Installed binaries find libzel in the library folder.
    file(RELATIVE_PATH _sobol_bin_to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    file(RELATIVE_PATH _sobol_module_to_lib ${CMAKE_INSTALL_PREFIX}/${SOBOL_INSTALL_MODULEDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    string(REGEX REPLACE "/$" "" _sobol_module_to_lib "${_sobol_module_to_lib}")
endif()
install(TARGETS bitmatrix EXPORT sobolTargets
    LIBRARY DESTINATION ${SOBOL_INSTALL_MODULEDIR}
    RUNTIME DESTINATION ${SOBOL_INSTALL_MODULEDIR})
if(NOT WIN32)
    set_target_properties(bitmatrix PROPERTIES INSTALL_RPATH "$ORIGIN/${_sobol_module_to_lib}")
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
# sobol::parallel links the system's threads.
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

# pkg-config: paths relative to the .pc file, so the installed tree can move. The libraries are
# static and the parallel one starts threads, so the link flags carry the thread flag.
set(_sobol_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH _sobol_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${_sobol_pc_dir}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _sobol_pc_to_prefix "${_sobol_pc_to_prefix}")
set(_sobol_pc_libs "")
foreach(library IN LISTS SOBOL_INSTALL_LIBRARIES)
    get_target_property(name ${library} OUTPUT_NAME)
    if(NOT name)
        set(name ${library})
    endif()
    string(APPEND _sobol_pc_libs " -l${name}")
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/sobol.pc @ONLY CONTENT [=[
prefix=${pcfiledir}/@_sobol_pc_to_prefix@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: sobol
Description: @PROJECT_DESCRIPTION@ (C++20 headers)
Version: @PROJECT_VERSION@
Libs: -L${libdir}@_sobol_pc_libs@ -pthread
Cflags: -I${includedir} -I${includedir}/sobol
]=])
install(FILES ${PROJECT_BINARY_DIR}/sobol.pc DESTINATION ${_sobol_pc_dir})
