# SOBOL_SANITIZE applies to every target of the build, so that the test binaries, the module and
# the host layer all carry the same runtime.
if(SOBOL_SANITIZE)
    set(_sobol_san -fsanitize=${SOBOL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND SOBOL_SANITIZE MATCHES "undefined")
        list(APPEND _sobol_san -fsanitize=float-cast-overflow)
    endif()
    add_compile_options(${_sobol_san})
    add_link_options(${_sobol_san})
endif()
