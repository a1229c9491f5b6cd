#!/usr/bin/env bash
# Runs under a limit on the user's processes (every thread counts as one): a thread that the
# system refuses makes a run slower, never failed or different. The limit binds users other than
# root, so as root the runs are made as `nobody`. Exit 77: skipped (nobody cannot reach the build).
#   process_limit.sh command SOBOL          the sobol command under a limit of 8
#   process_limit.sh python PYTHON PACKAGE  the Python engine under a limit of 4 (PACKAGE: the
#                                           folder holding sobol_points)
set -euo pipefail

# limited N COMMAND...: COMMAND under a limit of N processes.
limited() {
    local limit=$1
    shift
    if ((EUID == 0)); then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
            bash -c 'ulimit -u "$0" && exec "$@"' "$limit" "$@"
    else
        bash -c 'ulimit -u "$0" && exec "$@"' "$limit" "$@"
    fi
}

case $1 in
command)
    sobol=$2
    limited 8 test -x "$sobol" || exit 77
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
python)
    python=$2
    limited 4 test -r "$3/sobol_points/__init__.py" || exit 77
    limited 4 env PYTHONPATH="$3" PYTHONDONTWRITEBYTECODE=1 OPENBLAS_NUM_THREADS=1 \
        OMP_NUM_THREADS=1 "$python" - <<'PY'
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
    echo "usage: process_limit.sh command SOBOL | python PYTHON PACKAGE" >&2
    exit 2
    ;;
esac
