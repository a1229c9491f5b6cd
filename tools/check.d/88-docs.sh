# The commands and programs of the README and docs/*.md whose blocks are marked runnable
# (<!-- runnable --> before the block; docs/development.md), against the dev build of this
# checkout (or the build that SOBOL_DOCS_BUILD names), each file's blocks in a temporary folder.
# A failure names the file, the line and the command.
set -euo pipefail
build=${SOBOL_DOCS_BUILD:-build/dev}
if [[ "$build" == build/dev && ! -f build/dev/build.ninja ]]; then
    cmake --preset dev >/dev/null
fi
targets=(sobol bitmatrix sobol_kernels sobol_directions sobol_parallel sobol_engine sobol_quality
         sobol_estimators)
# The Python blocks need the package's extension, where the build has it.
if cmake --build "$build" --target help | grep -q '^sobol_python:'; then
    targets+=(sobol_python)
fi
cmake --build "$build" --target "${targets[@]}"
/usr/bin/python3 tools/doc_blocks.py --build "$build"

# The runner itself: a marked block that fails is found, by its file, line and command.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '# A page\n\n<!-- runnable -->\n\n    sobol points --count 2\n    sobol points --count -4\n' \
    >"$scratch/fails.md"
if report=$(/usr/bin/python3 tools/doc_blocks.py --build "$build" "$scratch/fails.md"); then
    echo "$report"
    echo "docs: a failing block was not reported"
    exit 1
fi
grep -q "fails.md:6: sobol points --count -4" <<<"$report" ||
    { echo "$report"; echo "docs: the failure does not name its file, line and command"; exit 1; }
