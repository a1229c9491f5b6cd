# clang-tidy over every source of ours that the dev build compiles (its warnings are errors).
set -euo pipefail
db=build/dev
[ -f "$db/compile_commands.json" ] || cmake --preset dev >/dev/null
run-clang-tidy -p "$db" -quiet -j "$(nproc)" "$PWD/(kernels|parallel|directions|engine|quality|estimators|paths|host|entry|python|tools|tests|bench|fuzz|examples)/" \
    > build/tidy.log 2>&1 || { grep -E -A3 'error:|warning:' build/tidy.log | head -100; exit 1; }
echo "clang-tidy clean"
