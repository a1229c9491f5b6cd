# Every fuzz target under libFuzzer with ASan and UBSan (fuzz preset) for a bounded time,
# starting from its checked-in seeds. Any crash, leak, sanitizer report, timeout or
# out-of-memory fails the stage. Inputs the fuzzer finds accumulate under build/fuzz/runs, never
# in the checked-in corpus. SOBOL_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
seconds=${SOBOL_FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 8

runs=build/fuzz/runs
pids=()
names=()
for seeds in fuzz/corpus/*/; do
    name=$(basename "$seeds")
    fuzzer=build/fuzz/bin/${name}_fuzzer
    [[ -x "$fuzzer" ]] || { echo "fuzz: no fuzzer for corpus $name"; exit 1; }
    # The corpus grows from run to run; findings are this run's alone.
    rm -rf "$runs/$name/findings"
    mkdir -p "$runs/$name/corpus" "$runs/$name/findings"
    # New inputs go to the first folder; the seeds are only read.
    "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$runs/$name/findings/" \
        "$runs/$name/corpus" "$seeds" >"$runs/$name/log" 2>&1 &
    pids+=($!)
    names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
    name=${names[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    log=$runs/$name/log
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    inputs=$(find "$runs/$name/corpus" -type f | wc -l)
    seedCount=$(find "fuzz/corpus/$name" -type f | wc -l)
    findings=$(find "$runs/$name/findings" -type f | wc -l)
    echo "fuzz $name: ${executions:-?} executions in ${seconds} s, $seedCount seeds," \
        "$inputs inputs found, $findings findings, exit $status"
    if ((status != 0 || findings != 0)); then
        failed=1
        grep -E -A12 'finding:|ERROR:|runtime error|SUMMARY' "$log" | head -60
        ls "$runs/$name/findings"
    fi
done
exit "$failed"
