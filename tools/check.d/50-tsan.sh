# ThreadSanitizer over the concurrency tests: kernel and module threads at once, callers of the
# parallel layer at once, the layer's scheduler (also under a process limit, where the system
# refuses threads), and the quality measures on several threads (t-values with their progress,
# discrepancies on every instruction path) (clang, tsan preset). Only those tests and what they
# load are built, which keeps the stage to a few minutes.
set -euo pipefail
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j 8 --target concurrency_test parallel_concurrency_test scheduler_test \
    scheduler_limit_test t_values_test discrepancy_test
ctest --preset tsan -R '^(Concurrency|ParallelConcurrency|Scheduler)\.|^TValues\.(DoNotDependOnTheThreadCount|TellTheirProgress)|Discrepancies\.AreTheSameBitsForEveryThreadCount|^scheduler_under_a_process_limit$'
