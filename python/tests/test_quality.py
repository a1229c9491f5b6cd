"""Discrepancies against exact rational arithmetic and SciPy, t-values against the net property,
and Ctrl-C in both."""

import itertools
import os
import pathlib
import subprocess
import warnings
from fractions import Fraction

import numpy as np
import pytest

import sobol_points

METHODS = ["CD", "WD", "MD", "L2-star"]
ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "tests" / "data" / "nets" / "mps.nx_b2_m30_s8_Cs.txt"  # 8 dimensions, 2**30 points


def exact_discrepancy(sample, method, iterative=False):
    """The formula of each method in exact rational arithmetic (L2-star: its square), and its
    pair term (1/n^2 of the sum over all pairs)."""
    x = [[Fraction(float(v)) for v in row] for row in sample]
    n, d = len(x), len(x[0])
    count = n + 1 if iterative else n
    half = Fraction(1, 2)

    def prod(values):
        result = Fraction(1)
        for v in values:
            result *= v
        return result

    a = [[abs(v - half) for v in row] for row in x]
    if method == "CD":
        constant = Fraction(13, 12) ** d
        single = sum(prod(1 + ak / 2 - ak * ak / 2 for ak in row) for row in a)
        pair = sum(prod(1 + ai / 2 + aj / 2 - abs(xi - xj) / 2
                        for ai, aj, xi, xj in zip(a[i], a[j], x[i], x[j]))
                   for i in range(n) for j in range(n)) / count**2
        return constant - 2 * single / count + pair, pair
    if method == "WD":
        pair = sum(prod(Fraction(3, 2) - abs(xi - xj) * (1 - abs(xi - xj))
                        for xi, xj in zip(x[i], x[j]))
                   for i in range(n) for j in range(n)) / count**2
        return -Fraction(4, 3) ** d + pair, pair
    if method == "MD":
        single = sum(prod(Fraction(5, 3) - ak / 4 - ak * ak / 4 for ak in row) for row in a)
        pair = sum(prod(Fraction(15, 8) - ai / 4 - aj / 4 - 3 * abs(xi - xj) / 4
                        + abs(xi - xj) ** 2 / 2
                        for ai, aj, xi, xj in zip(a[i], a[j], x[i], x[j]))
                   for i in range(n) for j in range(n)) / count**2
        return Fraction(19, 12) ** d - 2 * single / count + pair, pair
    single = sum(prod(1 - v * v for v in row) for row in x)
    pair = sum(prod(1 - max(xi, xj) for xi, xj in zip(x[i], x[j]))
               for i in range(n) for j in range(n)) / count**2
    return Fraction(1, 3) ** d - Fraction(2, 2**d) * single / count + pair, pair


# Roundings in one pair factor, in the stated bound 2**-52 |D| + (r + 1) d 2**-53 P.
ROUNDINGS = {"CD": 2, "WD": 2, "MD": 5, "L2-star": 0}

SAMPLES = {
    "sobol 32x4": sobol_points.Sobol(4, scramble=False).random(32),
    "scrambled 19x3": sobol_points.Sobol(3, seed=5).random(32)[:19],
    # (its terms are about 3000 times its value: the bound is wide here in relative terms)
    "shifted 64x2": sobol_points.Sobol(2, scramble="shift", seed=3).random(64),
    "uniform 11x6": np.random.default_rng(3).random((11, 6)),
    "one point": np.array([[0.25, 1.0, 0.0]]),
}


@pytest.mark.parametrize("name", SAMPLES)
@pytest.mark.parametrize("method", METHODS)
def test_discrepancy_is_within_the_stated_bound_of_the_exact_value(name, method):
    sample = SAMPLES[name]
    d = sample.shape[1]
    for iterative in (False, True):
        exact, pair = exact_discrepancy(sample, method, iterative)
        bound = (Fraction(2, 2**53) * abs(exact)
                 + Fraction((ROUNDINGS[method] + 1) * d, 2**53) * pair)
        got = Fraction(sobol_points.discrepancy(sample, method=method, iterative=iterative))
        if method == "L2-star":  # its formula is the square, within one more rounding
            got, bound = got**2, bound + Fraction(4, 2**53) * abs(exact)
        assert abs(got - exact) <= bound, (float(got), float(exact), float(bound))


def test_discrepancy_keeps_its_digits_where_cancellation_is_severe():
    # 2048 Sobol points in 10 dimensions: the three terms cancel to about five digits. The
    # reference sums the formula in 80-bit long double, row block by row block.
    x = sobol_points.Sobol(10, scramble=False).random(2048).astype(np.longdouble)
    a = np.abs(x - 0.5)
    single = np.prod(1 + a / 2 - a * a / 2, axis=1).sum()
    pair = np.longdouble(0)
    for start in range(0, len(x), 256):
        block = slice(start, start + 256)
        factor = (1 + a[block, None, :] / 2 + a[None, :, :] / 2
                  - np.abs(x[block, None, :] - x[None, :, :]) / 2)
        pair += np.prod(factor, axis=2).sum()
    n = np.longdouble(len(x))
    reference = (np.longdouble(13) / 12) ** 10 - 2 * single / n + pair / (n * n)
    got = sobol_points.discrepancy(x.astype(np.float64))
    assert abs(got - reference) <= 1e-12 * reference


@pytest.mark.parametrize("method", METHODS)
def test_discrepancy_is_the_same_bits_for_every_worker_count_and_layout(method):
    sample = np.random.default_rng(8).random((777, 5))
    values = {sobol_points.discrepancy(s, method=method, workers=w)
              for w in (1, 2, 3, 8, -1)
              for s in (sample, np.asfortranarray(sample), sample[::-1][::-1])}
    assert len(values) == 1
    # A strided view is read in place.
    wide = np.random.default_rng(9).random((100, 10))
    assert (sobol_points.discrepancy(wide[::2, ::3], method=method)
            == sobol_points.discrepancy(np.ascontiguousarray(wide[::2, ::3]), method=method))


@pytest.mark.parametrize("method", METHODS)
def test_discrepancy_agrees_with_scipy(method):
    qmc = pytest.importorskip("scipy.stats.qmc")
    sample = sobol_points.Sobol(5, seed=1).random(256)
    for iterative in (False, True):
        ours = sobol_points.discrepancy(sample, method=method, iterative=iterative)
        theirs = qmc.discrepancy(sample, method=method, iterative=iterative)
        assert ours == pytest.approx(theirs, rel=1e-9)


def test_discrepancy_refuses_what_scipy_refuses():
    with pytest.raises(ValueError, match="Sample is not a 2D array"):
        sobol_points.discrepancy(np.zeros(4))
    with pytest.raises(ValueError, match="Sample is not in unit hypercube"):
        sobol_points.discrepancy(np.array([[0.5, 1.5]]))
    with pytest.raises(ValueError, match="'XD' is not a valid method"):
        sobol_points.discrepancy(np.zeros((2, 2)), method="XD")
    for workers in (0, 2**40):
        with pytest.raises(ValueError, match="Invalid number of workers"):
            sobol_points.discrepancy(np.zeros((2, 2)), workers=workers)
    # (SciPy returns NaN for a NaN coordinate; it is refused here, as any point outside.)
    with pytest.raises(ValueError, match="Sample is not in unit hypercube"):
        sobol_points.discrepancy(np.array([[0.5, 0.5], [np.nan, 0.5]]))


def test_an_overflowing_discrepancy_is_inf_with_a_warning_where_scipy_gives_inf():
    qmc = pytest.importorskip("scipy.stats.qmc")
    # Points at the origin: a pair factor of 1.5 a dimension (CD, WD) and 1.625 (MD), so the
    # products overflow beyond 1750 and 1460 dimensions. At the centre, MD's single factors
    # (5/3) overflow too, and SciPy's difference of two infinities is NaN.
    for method, x, d, scipy_inf in (("CD", 0.0, 1800, True), ("WD", 0.0, 1800, True),
                                    ("MD", 0.0, 1500, True), ("MD", 0.5, 1500, False)):
        sample = np.full((3, d), x)
        with pytest.warns(RuntimeWarning, match=rf"The {method} discrepancy of {d} dimensions"
                                                r" overflows: .* Measure fewer dimensions"):
            assert sobol_points.discrepancy(sample, method=method, workers=2) == np.inf
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # (SciPy's own overflow warnings)
            theirs = qmc.discrepancy(sample, method=method)
        assert theirs == np.inf if scipy_inf else np.isnan(theirs)
    # The star discrepancy's factors stay at most 1; MD's products below the range are right.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert sobol_points.discrepancy(np.zeros((3, 1800)), method="L2-star") == 1.0
        assert np.isfinite(sobol_points.discrepancy(np.zeros((3, 1400)), method="MD"))


def test_ctrl_c_stops_a_long_discrepancy(ctrl_c):
    # 8192 points in 50 dimensions, in some 100 chunks, each asking whether to go on. A Ctrl-C
    # at the 40th question (a point the test chooses, no timer) stops the call there: it asks
    # no further, and it runs again afterwards.
    sample = np.random.default_rng(2).random((2**13, 50))
    state = ctrl_c(lambda check: check == 40)
    with pytest.raises(KeyboardInterrupt):
        sobol_points.discrepancy(sample)
    assert state.checks == state.fired == 40
    assert np.isfinite(sobol_points.discrepancy(sample[:64]))


def _net_t(points, m, dims):
    """The least t such that every elementary box of volume 2**(t - m) of the projection holds
    2**t points, by counting (points: uint64 coordinates of the first 2**m points)."""
    for t in range(m + 1):
        q = m - t
        ok = True
        for split in itertools.product(range(q + 1), repeat=len(dims) - 1):
            if sum(split) > q:
                continue
            digits = list(split) + [q - sum(split)]
            box = np.zeros(len(points), dtype=np.uint64)
            for k, b in zip(dims, digits):
                if b:
                    box = (box << np.uint64(b)) | (points[:, k] >> np.uint64(64 - b))
            if np.any(np.bincount(box.astype(np.int64), minlength=2**q) != 2**t):
                ok = False
                break
        if ok:
            return t
    return m


@pytest.mark.parametrize("projections", [2, 3])
def test_tvalues_are_those_of_the_points(projections):
    d, m = 7, 9
    points = sobol_points.Sobol(d, scramble=False, bits=64).raw(2**m)
    rows = sobol_points.tvalues(d, m, projections=projections, threads=2)
    assert rows.dtype == np.int64
    expected = list(itertools.combinations(range(1, d + 1), projections))
    assert [tuple(r[:-1]) for r in rows] == expected
    for row in rows:
        assert row[-1] == _net_t(points, m, [k - 1 for k in row[:-1]]), row


def test_tvalues_known_facts_and_errors():
    for m in (0, 1, 13, 40, 64):  # dimensions 1 and 2 are a (0, 2)-sequence
        assert sobol_points.tvalues(2, m).tolist() == [[1, 2, 0]]
    assert sobol_points.tvalues(1, 10).shape == (0, 3)
    assert sobol_points.tvalues(2, 10, projections=3).shape == (0, 4)
    with pytest.raises(ValueError, match="m must be at most 64"):
        sobol_points.tvalues(3, 65)
    with pytest.raises(ValueError, match="projections must be 2 or 3"):
        sobol_points.tvalues(3, 4, projections=4)
    with pytest.raises(ValueError, match="d must be between 1 and 21201"):
        sobol_points.tvalues(21202, 4)
    with pytest.raises(TypeError, match="projections must be an integer"):
        sobol_points.tvalues(3, 4, projections=2.0)
    with pytest.raises(ValueError, match="threads must be"):
        sobol_points.tvalues(3, 4, threads=2**40)


def test_tvalues_of_a_direction_file(tmp_path):
    # The embedded set's first four dimensions, written out: the same t-values.
    path = tmp_path / "directions.txt"
    path.write_text("d s a m_i\n2 1 0 1\n3 2 1 1 3\n4 3 1 1 3 1\n")
    np.testing.assert_array_equal(sobol_points.tvalues(4, 12, directions=path),
                                  sobol_points.tvalues(4, 12))
    # Another second dimension (m_1 = 1, m_2 = 1 on x^2 + x + 1) changes the pairs it is in.
    path.write_text("d s a m_i\n2 2 1 1 1\n")
    assert sobol_points.tvalues(2, 12, directions=path)[0, 2] > 0


def sample_words():
    """The sample net's columns read here without the package, row 1 of each matrix in bit 63."""
    lines = [line.split("#")[0].split() for line in SAMPLE.read_text().splitlines()]
    columns = np.array([[int(v) for v in line] for line in lines if len(line) > 1], dtype=np.uint64)
    return columns << np.uint64(64 - 30)


def test_tvalues_of_a_net_as_an_array_and_as_its_file():
    words = sample_words()
    for interlace, d in ((1, 8), (2, 4)):
        for projections in (2, 3):
            kwargs = dict(projections=projections, interlace=interlace)
            from_file = sobol_points.tvalues(d, 30, directions=SAMPLE, **kwargs)
            np.testing.assert_array_equal(sobol_points.tvalues(d, 30, directions=words, **kwargs),
                                          from_file)
            np.testing.assert_array_equal(
                sobol_points.tvalues(d, 30, directions=str(SAMPLE), **kwargs), from_file)
    # The interlaced net's values are those of its points.
    m = 8
    points = sobol_points.Sobol(4, scramble=False, bits=64, directions=words,
                                interlace=2).raw(2**m)
    rows = sobol_points.tvalues(4, m, directions=words, interlace=2, threads=2)
    assert [row[-1] for row in rows] == [_net_t(points, m, [i - 1, j - 1]) for i, j, _ in rows]
    # A net of 30 columns has 2**30 points.
    assert sobol_points.tvalues(2, 30, directions=words).shape == (1, 3)
    with pytest.raises(ValueError, match=r"m = 31 is above the net's 30 columns: .* 2\*\*30 "):
        sobol_points.tvalues(2, 31, directions=words)
    with pytest.raises(ValueError, match="d must be between 1 and 4"):
        sobol_points.tvalues(5, 10, directions=SAMPLE, interlace=2)
    with pytest.raises(ValueError, match="interlace must be between 1 and 8"):
        sobol_points.tvalues(2, 10, interlace=9)


def _command():
    """The built `sobol` command: $SOBOL_COMMAND, or the dev build of this checkout."""
    command = pathlib.Path(os.environ.get("SOBOL_COMMAND", ROOT / "build/dev/bin/sobol"))
    if not command.is_file():
        pytest.skip(f"no sobol command at {command}")
    return command


@pytest.mark.parametrize("projections", [2, 3])
@pytest.mark.parametrize("directions,d,m", [(None, 10, 24), (SAMPLE, 4, 30)],
                         ids=["embedded", "net"])
def test_interlaced_tvalues_agree_with_the_command(projections, directions, d, m):
    args = [_command(), "tvalues", "--dims", str(d), "--m", str(m), "--interlace", "2",
            "--projections", str(projections)]
    if directions is not None:
        args += ["--directions", str(directions)]
    result = subprocess.run(args, capture_output=True, text=True, check=True)
    expected = np.loadtxt(result.stdout.splitlines()[1:], dtype=np.int64, ndmin=2)
    ours = sobol_points.tvalues(d, m, projections=projections, directions=directions, interlace=2)
    np.testing.assert_array_equal(ours, expected)


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_long_tvalues(ctrl_c, threads):
    # A Ctrl-C as the first chunk of triples ends stops the compiled call itself: it looks for
    # signals no more (unstopped, the 9880 triples of 40 dimensions would be looked at after
    # each of their 1520 chunks), and the call raises where it was made.
    state = ctrl_c(lambda check: check == 2)
    with pytest.raises(KeyboardInterrupt) as stopped:
        sobol_points.tvalues(40, 20, projections=3, threads=threads)
    assert any("_core.tvalues(" in str(entry.statement) for entry in stopped.traceback)
    assert state.checks == state.fired == 2
