# The Python package as a user installs it from a checkout: a fresh virtual environment over
# Debian's python3-* packages, `pip install` of the project with no package index (the build
# backend, pybind11 and CMake come from the machine), then the extension's stubs against the
# installed extension (stubtest) and the Python tests against the installed package, run from
# outside the checkout so that it is the installed package that they import.
set -euo pipefail
root=$PWD
venv=$root/build/python-venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8} \
    "$venv/bin/pip" install --no-build-isolation --no-index --no-deps --quiet "$root"
cd "$venv"
installed=$("$venv/bin/python" -c 'import sobol_points; print(sobol_points.__file__)')
echo "installed: $installed"
[[ "$installed" == "$venv/"* ]] || { echo "python: imported $installed, not the installed package"; exit 1; }
"$venv/bin/python" -m mypy.stubtest sobol_points._core
"$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
