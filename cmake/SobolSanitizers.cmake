# SOBOL_SANITIZE applies to every target of the build, so that the test binaries, the module and
# the host layer all carry the same runtime. Every finding stops the run.
if(SOBOL_SANITIZE)
    set(_sobol_san -fsanitize=${SOBOL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    if(SOBOL_SANITIZE MATCHES "undefined")
        # Not part of "undefined" everywhere: a double out of an integer's range is undefined too.
        list(APPEND _sobol_san -fsanitize=float-cast-overflow)
    endif()
    add_compile_options(${_sobol_san})
    add_link_options(${_sobol_san})
endif()
