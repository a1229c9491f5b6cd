# ThreadSanitizer over the sobol command's threads: chunks made and formatted on several threads
# and written in order (clang, tsan preset; only these tests are built).
set -euo pipefail
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j 8 --target record_writer_test sobol_split_runs_test
ctest --preset tsan -R '^(RecordWriter\.|SobolSplitRuns\.(ThreadsAndShards|ScrambledPoints))'
