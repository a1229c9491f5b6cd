#!/usr/bin/env bash
# Runs under a limit on the user's processes (every thread counts as one): a thread that the
# system refuses makes a run slower, never failed or different. The limit binds users other than
# root, and counts every process of the user on the machine, so as root the runs are made as a
# user of their own: a uid that no account has and no process runs as, picked from this script's
# process id (so that runs at the same time differ). Exit 77: skipped (that user cannot reach
# the build, or no such uid is free).
#   process_limit.sh command SOBOL          the sobol command under a limit of 8
#   process_limit.sh python PYTHON PACKAGE  the Python engine under a limit of 4 (PACKAGE: the
#                                           folder holding sobol_points)
#   process_limit.sh scheduler TEST         tests/parallel/scheduler_limit_test.cpp's program
#                                           under a limit of 4
set -euo pipefail

# LeakSanitizer's check at exit starts a thread of its own, and a thread that has just been
# joined may hold its place under the limit a moment longer: in a sanitizer build the check could
# be refused and fail the run. The limited runs leave leaks to the same programs' runs without a
# limit. (Builds without AddressSanitizer ignore the option.)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

uid=
if ((EUID == 0)); then
    uid=$((3000000000 + $$))
    # A uid of the same pid left from an earlier run, if any process still runs as it: the next.
    while [[ -n "$(ps -o pid= -u "$uid" 2>/dev/null)" ]] || getent passwd "$uid" >/dev/null; do
        uid=$((uid + 4194304))
    done
    setpriv --reuid="$uid" --regid="$uid" --clear-groups -- true 2>/dev/null || {
        echo "process_limit: cannot run as uid $uid: skipped"
        exit 77
    }
fi

# limited N COMMAND...: COMMAND under a limit of N processes.
limited() {
    local limit=$1
    shift
    if [[ -n "$uid" ]]; then
        setpriv --reuid="$uid" --regid="$uid" --clear-groups -- \
            bash -c 'ulimit -u "$0" && exec "$@"' "$limit" "$@"
    else
        bash -c 'ulimit -u "$0" && exec "$@"' "$limit" "$@"
    fi
}

# reachable PATH: whether the limited user can read PATH (else the run is skipped).
reachable() {
    limited 8 test -r "$1" || {
        echo "process_limit: uid ${uid:-$EUID} cannot read $1: skipped"
        exit 77
    }
}

case $1 in
command)
    sobol=$2
    reachable "$sobol"
    for args in "--format u64" "--format f64 --scramble owen --seed 5" "--scramble lms+shift --seed 9"; do
        # shellcheck disable=SC2086
        expected=$("$sobol" points --dims 8 --count 1048576 $args --threads 1 | sha256sum)
        for threads in "" "--threads 16"; do
            # shellcheck disable=SC2086
            got=$(limited 8 "$sobol" points --dims 8 --count 1048576 $args $threads | sha256sum)
            [[ "$got" == "$expected" ]] || {
                echo "sobol points $args $threads under a limit of 8 processes: other bytes"
                exit 1
            }
        done
    done
    echo "sobol points: the same bytes under a limit of 8 processes"
    ;;
scheduler)
    reachable "$2"
    limited 4 "$2"
    ;;
python)
    python=$2
    reachable "$3/sobol_points/__init__.py"
    limited 4 env PYTHONPATH="$3" PYTHONDONTWRITEBYTECODE=1 PYTHONNOUSERSITE=1 \
        OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "$python" - <<'PY'
import threading

import numpy as np

import sobol_points

# The limit binds: of 8 threads asked, the system starts fewer.
release = threading.Event()
started = []
try:
    for _ in range(8):
        thread = threading.Thread(target=release.wait)
        thread.start()
        started.append(thread)
except RuntimeError:
    pass
release.set()
for thread in started:
    thread.join()
assert len(started) < 8, "the process limit does not bind"

for scramble in (False, True):
    one = sobol_points.Sobol(8, scramble=scramble, seed=3, threads=1).random(1 << 20)
    many = sobol_points.Sobol(8, scramble=scramble, seed=3, threads=8).random(1 << 20)
    assert np.array_equal(one, many), f"scramble={scramble}: other points on 8 threads"
print("sobol_points: the same points under a limit of 4 processes")
PY
    ;;
*)
    echo "usage: process_limit.sh command SOBOL | scheduler TEST | python PYTHON PACKAGE" >&2
    exit 2
    ;;
esac
