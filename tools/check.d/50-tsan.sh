# ThreadSanitizer over the concurrency test: kernel and module threads at once (clang, tsan
# preset). Only that test and what it loads are built, which keeps the stage to a few minutes.
set -euo pipefail
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j 8 --target concurrency_test
ctest --preset tsan -R '^Concurrency\.'
