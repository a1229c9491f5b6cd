# The installed package: install the dev and the windows builds into fresh prefixes, then build
# tests/consumer against each (find_package, and pkg-config natively) and run what was built.
set -euo pipefail
root=$PWD
# The builds to install (the presets' folders unless told otherwise) and the scratch folder.
dev=${SOBOL_DEV_BUILD:-build/dev}
windows=${SOBOL_WINDOWS_BUILD:-build/windows}
out=$root/${SOBOL_CONSUMER_OUT:-build/consumer}
rm -rf "$out"

echo "--- native: install, find_package, pkg-config"
cmake --preset dev -B "$dev" >/dev/null
cmake --build "$dev" --parallel 8
cmake --install "$dev" --prefix "$out/dev/prefix" >/dev/null
prefix=$out/dev/prefix
# Every installed header lies under include/sobol, and no internal one is installed.
stray=$(cd "$prefix/include" && find . -type f ! -path './sobol/*' -o -path '*/internal/*')
if [ -n "$stray" ]; then
    echo "installed headers outside include/sobol or internal: $stray"
    exit 1
fi
cmake -S tests/consumer -B "$out/dev/cmake" -G Ninja -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$out/dev/cmake"
"$out/dev/cmake/sobol_consumer"
# pkg-config gives no run-time path: the program finds libzel through LD_LIBRARY_PATH.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs sobol)
g++ -std=c++20 tests/consumer/consumer.cpp $flags -o "$out/dev/pkgconfig-consumer"
LD_LIBRARY_PATH="$prefix/lib" "$out/dev/pkgconfig-consumer"
# The installed command finds the installed module.
"$prefix/bin/sobol" points --count 2 --dims 2
"$prefix/bin/sobol" matrix --dim 3 --bits 4
# The program that opens docs/engine.md is tests/consumer/engine_example.cpp, and it prints what
# the command prints, built both ways.
awk '/^```cpp$/ { if (!done) { inside = 1; next } } /^```$/ { if (inside) { inside = 0; done = 1 } }
     inside' docs/engine.md | diff - tests/consumer/engine_example.cpp ||
    { echo "docs/engine.md's program is not tests/consumer/engine_example.cpp"; exit 1; }
expected=$("$prefix/bin/sobol" points --dims 3 --count 4 --scramble owen --seed 7)
[ "$("$out/dev/cmake/sobol_engine_example")" = "$expected" ] ||
    { echo "the engine example (find_package) does not print the command's points"; exit 1; }
g++ -std=c++20 tests/consumer/engine_example.cpp $flags -o "$out/dev/pkgconfig-engine-example"
[ "$("$out/dev/pkgconfig-engine-example")" = "$expected" ] ||
    { echo "the engine example (pkg-config) does not print the command's points"; exit 1; }

echo "--- windows: install, find_package, run under wine"
cmake --preset windows -B "$windows" >/dev/null
cmake --build "$windows" --parallel 8
cmake --install "$windows" --prefix "$out/windows/prefix" >/dev/null
prefix=$out/windows/prefix
# The toolchain searches packages only under its own root: point at the package directly.
cmake -S tests/consumer -B "$out/windows/cmake" -G Ninja \
    --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
    -Dsobol_DIR="$prefix/lib/cmake/sobol" >/dev/null
cmake --build "$out/windows/cmake"
export WINEPREFIX=$root/$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# Now and then a wine process hangs in its start-up: such a run is cut short and made again.
under_wine() {
    local attempt rc
    for attempt in 1 2 3; do
        rc=0
        timeout 120 wine "$@" || rc=$?
        [ "$rc" -ne 124 ] && return "$rc"
        echo "timed out under wine (attempt $attempt): $*" >&2
    done
    return 124
}
status=0
under_wine "$out/windows/cmake/sobol_consumer.exe" || status=$?
points=$(under_wine "$out/windows/cmake/sobol_engine_example.exe" | tr -d '\r') || status=$?
if [ "$points" != "$expected" ]; then
    echo "the engine example under wine does not print the command's points"
    status=1
fi
under_wine "$prefix/bin/sobol.exe" matrix --dim 3 --bits 4 || status=$?
wineserver -k 2>/dev/null || true
exit $status
