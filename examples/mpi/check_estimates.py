"""Checks what sobol-mpi-integrate prints against its own replica estimates: the mean and the
standard error of the mean are recomputed from the printed replicas, and a run whose seed is one
stream step (0x9E3779B97F4A7C15) from another's shares none of its replica estimates.

usage: check_estimates.py MPIEXEC NUMPROC_FLAG PROGRAM"""

import math
import os
import re
import subprocess
import sys

STEP = 0x9E3779B97F4A7C15


def run(mpiexec, numproc_flag, program, seed):
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
               OMPI_MCA_rmaps_base_oversubscribe="1")
    out = subprocess.run([mpiexec, numproc_flag, "2", program, "--log2-points", "10",
                          "--replicas", "5", "--seed", str(seed)],
                         check=True, capture_output=True, text=True, env=env).stdout
    replicas = [float(x) for x in re.findall(r"^replica \d+: (\S+)$", out, re.M)]
    mean = float(re.search(r"^mean (\S+)$", out, re.M).group(1))
    error = float(re.search(r"^standard error (\S+)$", out, re.M).group(1))
    return replicas, mean, error


def main(mpiexec, numproc_flag, program):
    seed = 2026
    replicas, mean, error = run(mpiexec, numproc_flag, program, seed)
    r = len(replicas)
    assert r == 5, replicas
    expected_mean = sum(replicas) / r
    spread = sum((x - expected_mean) ** 2 for x in replicas) / (r - 1)
    expected_error = math.sqrt(spread / r)
    assert math.isclose(mean, expected_mean, rel_tol=1e-15), (mean, expected_mean)
    assert math.isclose(error, expected_error, rel_tol=1e-5), (error, expected_error)

    related, _, _ = run(mpiexec, numproc_flag, program, seed + STEP)
    shared = set(replicas) & set(related)
    assert not shared, f"seeds {seed} and {seed} + {STEP:#x} share estimates {sorted(shared)}"
    print(f"standard error {error} from {r} replicas; no estimate shared with a related seed")


if __name__ == "__main__":
    main(*sys.argv[1:])
