# Valgrind memcheck of the programs that load the module (dev build): the module test host,
# which loads bitmatrix by path and calls it, the concurrency test, and sobol-host on good and
# refused input and with output that cannot be written. Any memory error or definite leak fails
# the stage.
set -euo pipefail
cmake --preset dev >/dev/null
cmake --build --preset dev -j 8 --target module_test concurrency_test sobol-host bitmatrix \
    hostile_no_entry

bin=build/dev/bin
memcheck() {
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --track-origins=yes -q "$@"
}
# A run whose own status is expected: 0, or 1 for a refused input; 99 means memcheck found
# something, anything else a crash. Standard output goes to $out (default /dev/null).
expect() {
    local want=$1 status=0
    shift
    memcheck "$@" >"${out:-/dev/null}" || status=$?
    if ((status != want)); then
        echo "valgrind: exit $status, expected $want: $*"
        return 1
    fi
    echo "valgrind: clean: $*${out:+ >$out}"
}

expect 0 "$bin/module_test" --gtest_brief=1
expect 0 "$bin/concurrency_test" --gtest_brief=1
expect 0 "$bin/sobol-host"
expect 0 "$bin/sobol-host" 7 0 3 18446744073709551615
expect 1 "$bin/sobol-host" --module "$bin/hostile_no_entry.so" 4 2 1
expect 1 "$bin/sobol-host" --module build/dev/no_such_module.so 4 2 1
expect 1 "$bin/sobol-host" --module tools/check 4 2 1
out=/dev/full expect 1 "$bin/sobol-host"
out=/dev/full expect 1 "$bin/sobol-host" --help
