"""Checks what sobol-mpi-integrate prints: the estimate against its own replica estimates, a run
whose seed is one stream step (0x9E3779B97F4A7C15) from another's sharing none of its replica
estimates, and, with --python, every printed number against the Python package's integrate on
the same options, bit for bit (the same replicas, the same rule, the same sums).

usage: check_estimates.py MPIEXEC NUMPROC_FLAG PROGRAM [--python]"""

import math
import os
import re
import subprocess
import sys
import warnings

STEP = 0x9E3779B97F4A7C15


def run(mpiexec, numproc_flag, program, ranks, *options):
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
               OMPI_MCA_rmaps_base_oversubscribe="1")
    out = subprocess.run([mpiexec, numproc_flag, str(ranks), program, *options],
                         check=True, capture_output=True, text=True, env=env).stdout
    lower, upper = re.search(r"^interval (\S+) (\S+)$", out, re.M).groups()
    return dict(
        replicas=[float(x) for x in re.findall(r"^replica \d+: (\S+)$", out, re.M)],
        estimate=float(re.search(r"^estimate (\S+)$", out, re.M).group(1)),
        interval=(float(lower), float(upper)),
        n=2 ** int(re.search(r"replicas of 2\^(\d+) points", out).group(1)),
        converged=re.search(r"^converged$", out, re.M) is not None)


def product(x):
    """The program's integrand, in its order of operations."""
    values = 1.0
    for k in range(x.shape[1]):
        values = values * (1.0 + (x[:, k] - 0.5) / (k + 1))
    return values


def check_against_python(mpiexec, numproc_flag, program):
    import sobol_points

    d = 5
    bounds = (math.prod(1 - 0.5 / k for k in range(1, d + 1)),
              math.prod(1 + 0.5 / k for k in range(1, d + 1)))
    cases = [
        (2, dict(interval="t", scramble="owen", abs_tol=1e-6, replicas=8)),
        (3, dict(interval="median", scramble="lms+shift", abs_tol=2e-6, replicas=9)),
        (2, dict(interval="betting", scramble="owen", abs_tol=0.05, replicas=32)),
        (3, dict(interval="t", scramble="lms+shift", abs_tol=0.0, rel_tol=1e-10, replicas=4)),
    ]
    for ranks, case in cases:
        printed = run(mpiexec, numproc_flag, program, ranks, "--dims", str(d), "--seed", "77",
                      "--log2-init", "8", "--log2-max", "18", "--interval", case["interval"],
                      "--scramble", case["scramble"], "--replicas", str(case["replicas"]),
                      "--abs-tol", repr(case["abs_tol"]),
                      "--rel-tol", repr(case.get("rel_tol", 0.0)))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            result = sobol_points.integrate(product, d, seed=77, n_init=2**8, n_max=2**18,
                                            bounds=bounds, **case)
        assert result.n == printed["n"], (case, result.n, printed["n"])
        assert result.converged == printed["converged"], case
        assert [x.hex() for x in result.values] == [x.hex() for x in printed["replicas"]], case
        assert result.estimate.hex() == printed["estimate"].hex(), (case, result.estimate)
        assert [x.hex() for x in result.interval] == [x.hex() for x in printed["interval"]], case
        print(f"{ranks} ranks, {case}: n = {result.n}, the same numbers as integrate")


def main(mpiexec, numproc_flag, program, *flags):
    seed = 2026
    options = ("--log2-init", "10", "--log2-max", "10", "--replicas", "5")
    printed = run(mpiexec, numproc_flag, program, 2, *options, "--seed", str(seed))
    replicas = printed["replicas"]
    assert len(replicas) == 5, replicas
    assert math.isclose(printed["estimate"], sum(replicas) / 5, rel_tol=1e-15), printed

    related = run(mpiexec, numproc_flag, program, 2, *options, "--seed", str(seed + STEP))
    shared = set(replicas) & set(related["replicas"])
    assert not shared, f"seeds {seed} and {seed} + {STEP:#x} share estimates {sorted(shared)}"
    print("the estimate is the replicas' mean; no estimate shared with a related seed")
    if "--python" in flags:
        check_against_python(mpiexec, numproc_flag, program)


if __name__ == "__main__":
    main(*sys.argv[1:])
