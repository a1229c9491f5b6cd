# The Python package's source distribution: `python3 -m build --sdist` (Debian's python3-build)
# must hold what the extension is built from, the Python tests and the nets they read, and none
# of the tests, benchmarks, fuzz targets or tools of the C++ project; `pip install` of it into a
# fresh environment, in a folder outside the checkout, must build and import it; the Python tests
# of the unpacked distribution itself then run against that install, so that a file they need
# and the distribution lacks fails them.
set -euo pipefail
root=$PWD
scratch=$(mktemp -d /tmp/sobol-sdist.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Built from a copy of the checkout's files (tracked, and new ones that git does not ignore), so
# that no state of earlier builds takes part: setuptools would add every file that a stale
# python/sobol_points.egg-info lists.
mkdir "$scratch/source"
git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$root" --null -T - -cf - | tar -C "$scratch/source" -xf -
/usr/bin/python3 -m build --sdist --no-isolation --outdir "$scratch/dist" "$scratch/source" \
    >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
sdist=$(echo "$scratch"/dist/sobol[-_]points-*.tar.gz)
echo "sdist: $(basename "$sdist"), $(du -k "$sdist" | cut -f1) KiB"
contents=$(tar -tzf "$sdist" | sed 's|^[^/]*/||')
for file in pyproject.toml setup.py PKG-INFO CMakeLists.txt cmake/SobolParts.cmake \
    kernels/point_kernels.hpp directions/data/new-joe-kuo-6.21201 directions/data/NOTICE \
    parallel/shards.hpp engine/engine.hpp python/src/core.cpp python/sobol_points/__init__.py \
    python/sobol_points/_core.pyi python/sobol_points/py.typed python/README.md \
    python/tests/conftest.py tests/data/nets/NOTICE; do
    grep -qx "$file" <<<"$contents" || { echo "sdist: $file is missing"; exit 1; }
done
# (tests/data/nets holds the nets that the Python tests read)
if stray=$(grep -E '^(tests|bench|fuzz|tools|examples|build)/' <<<"$contents" |
    grep -vE '^tests/(data/(nets/.*)?)?$'); then
    echo "sdist: holds what the extension is not built from:"
    echo "$stray" | head
    exit 1
fi

venv=$scratch/venv
/usr/bin/python3 -m venv --system-site-packages "$venv"
cd "$scratch"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8} \
    "$venv/bin/pip" install --no-build-isolation --no-index --no-deps --quiet "$sdist"
installed=$("$venv/bin/python" -c 'import sobol_points; print(sobol_points.__file__, sobol_points.__version__)')
echo "installed: $installed"
[[ "$installed" == "$venv/"* ]] || { echo "sdist: imported $installed, not the installed package"; exit 1; }
# The stubs and the marker of a typed package are installed with it.
ls "$(dirname "${installed% *}")"/{_core.pyi,py.typed} >/dev/null
mkdir "$scratch/unpacked"
tar -xzf "$sdist" -C "$scratch/unpacked"
unpacked=$(echo "$scratch"/unpacked/sobol[-_]points-*)
"$venv/bin/python" -m pytest -q -p no:cacheprovider "$unpacked/python/tests"
