"""Properties of the engine that hold whatever the implementation: calls in sequence, random
access, restarts, seeds, threads and output layouts give the points of one run."""

import copy
import os
import pickle
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import sobol_points
from conftest import SCRAMBLES

pytestmark = pytest.mark.filterwarnings("ignore:The balance properties")


@pytest.mark.parametrize("order", ["gray", "standard"])
@pytest.mark.parametrize("d, splits",
                         [(3, [1, 2, 5, 100, 1]), (700, [33, 64, 31]), (1, [4096, 5000]),
                          (8, [1, 16, 255, 4000])])
def test_calls_in_sequence_equal_one_call(scramble, order, d, splits):
    whole = sobol_points.Sobol(d, scramble=scramble, seed=11, order=order).random(sum(splits))
    engine = sobol_points.Sobol(d, scramble=scramble, seed=11, order=order)
    parts = [engine.random(n) for n in splits]
    np.testing.assert_array_equal(np.vstack(parts), whole)


@pytest.mark.parametrize("interlace", [1, 3])
def test_short_draws_equal_the_rows_of_a_long_one(scramble, interlace):
    # Short draws, made in one block on the calling thread, against one long draw (150 720
    # values), made column by column: raw values into new arrays, and doubles of the open
    # interval into C-ordered arrays of the caller.
    options = dict(scramble=scramble, seed=9, interlace=interlace, bits=60)
    splits = [1, 2, 13, 128, 30000]
    whole = sobol_points.Sobol(5, **options).raw(sum(splits))
    engine = sobol_points.Sobol(5, **options)
    np.testing.assert_array_equal(np.vstack([engine.raw(n) for n in splits]), whole)
    whole = sobol_points.Sobol(5, interval="open", **options).random(sum(splits))
    engine = sobol_points.Sobol(5, interval="open", **options)
    rows = [engine.random(n, out=np.empty((n, 5))) for n in splits]
    np.testing.assert_array_equal(np.vstack(rows), whole)


@pytest.mark.parametrize("order", ["gray", "standard"])
def test_points_of_a_range_equal_the_slice_of_one_run(scramble, order):
    engine = sobol_points.Sobol(20, scramble=scramble, seed=5, order=order, bits=40)
    run = engine.random(3000)
    np.testing.assert_array_equal(engine.points(range(1000, 2500)), run[1000:2500])
    shuffled = np.random.default_rng(1).permutation(3000)
    np.testing.assert_array_equal(engine.points(shuffled), run[shuffled])
    np.testing.assert_array_equal(engine.points(np.array([7.0, 7.0, 0.0])), run[[7, 7, 0]])
    assert engine.num_generated == 3000  # random access does not move the engine


def test_fast_forward_and_reset(scramble):
    engine = sobol_points.Sobol(9, scramble=scramble, seed=3)
    run = engine.random(64)
    assert engine.reset() is engine
    np.testing.assert_array_equal(engine.random(64), run)
    engine.reset().fast_forward(10)
    np.testing.assert_array_equal(engine.random(54), run[10:])


def test_threads_do_not_change_the_points(scramble):
    # Large enough for several threads, with a chunk that ends inside a thread's share.
    kwargs = dict(scramble=scramble, seed=8, bits=64)
    one = sobol_points.Sobol(16, threads=1, **kwargs).raw(3 * 2**14 + 5)
    for threads in [3, None]:
        np.testing.assert_array_equal(
            sobol_points.Sobol(16, threads=threads, **kwargs).raw(3 * 2**14 + 5), one)
    values = sobol_points.Sobol(16, threads=1, **kwargs).random(3 * 2**14 + 5)
    for workers in [-1, 4]:  # SciPy's per-call name
        np.testing.assert_array_equal(
            sobol_points.Sobol(16, threads=1, **kwargs).random(3 * 2**14 + 5, workers=workers),
            values)


# Views of an (n, d) array of zeros in every kind of layout, negative strides included.
LAYOUTS = {
    "F": lambda n, d, dtype: np.zeros((n, d), dtype=dtype, order="F"),
    "C": lambda n, d, dtype: np.zeros((n, d), dtype=dtype, order="C"),
    "column-slice": lambda n, d, dtype: np.zeros((n, 2 * d), dtype=dtype, order="F")[:, ::2],
    "F-reversed-columns": lambda n, d, dtype: np.zeros((n, d), dtype=dtype, order="F")[:, ::-1],
    "F-reversed": lambda n, d, dtype: np.zeros((n, d), dtype=dtype, order="F")[::-1, ::-1],
    "C-reversed-rows": lambda n, d, dtype: np.zeros((n, d), dtype=dtype)[::-1],
}


@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_out_takes_any_layout(scramble, layout):
    d, n = 5, 5000  # (more than one chunk of rows)
    expected_values = sobol_points.Sobol(d, scramble=scramble, seed=2).random(n)
    expected_raw = sobol_points.Sobol(d, scramble=scramble, seed=2).raw(n)
    for dtype, method, expected in [(np.float64, "random", expected_values),
                                    (np.uint64, "raw", expected_raw)]:
        out = LAYOUTS[layout](n, d, dtype)
        base = out.base
        assert getattr(sobol_points.Sobol(d, scramble=scramble, seed=2), method)(n, out=out) is out
        np.testing.assert_array_equal(out, expected)
        if layout == "column-slice":  # (nothing written between the columns)
            assert not base[:, 1::2].any()


@pytest.mark.parametrize("n, d, strides", [(0, 3, (0, 0)), (0, 3, (8, 8)), (4, 0, (0, 0)),
                                           (0, 0, (0, 0))])
def test_an_out_of_no_elements_is_taken_whatever_its_strides(n, d, strides):
    engine = sobol_points.Sobol(d, seed=1).fast_forward(2)
    for method, dtype in [("random", np.float64), ("raw", np.uint64)]:
        out = np.lib.stride_tricks.as_strided(np.zeros(1, dtype=dtype), (n, d), strides)
        assert getattr(engine, method)(n, out=out) is out
    assert engine.num_generated == 2 + 2 * n


@pytest.mark.parametrize("bits", [1, 30, 52, 53, 64])
def test_values_are_the_coordinates_over_two_to_the_bits(scramble, bits):
    engine = sobol_points.Sobol(4, scramble=scramble, seed=9, bits=bits)
    n = min(1024, 2**bits)
    raw, values = engine.raw(n), engine.reset().random(n)
    assert raw.dtype == np.uint64 and values.flags.f_contiguous
    if bits <= 53:
        assert raw.max() < 2**bits
        np.testing.assert_array_equal(values, raw.astype(np.float64) * 2.0**-bits)
    else:  # a double keeps the top 53 bits
        np.testing.assert_array_equal(values, (raw >> np.uint64(11)).astype(np.float64) * 2.0**-53)
    assert values.min() >= 0 and values.max() < 1


@pytest.mark.parametrize("bits", [1, 8, 52, 53, 64])
def test_open_interval_is_the_centre_of_each_cell(scramble, bits):
    n = min(512, 2**bits)
    engine = sobol_points.Sobol(3, scramble=scramble, seed=4, bits=bits, interval="open")
    raw = engine.raw(n)
    values = engine.reset().random(n)
    cell = min(bits, 52)
    expected = ((raw >> np.uint64(bits - cell)).astype(np.float64) + 0.5) * 2.0**-cell
    np.testing.assert_array_equal(values, expected)
    assert values.min() > 0 and values.max() < 1


@pytest.mark.parametrize("scramble", [s for s in SCRAMBLES if s is not False], ids=str)
def test_the_same_seed_gives_the_same_points_and_another_seed_others(scramble):
    a = sobol_points.Sobol(6, scramble=scramble, seed=123).random(128)
    np.testing.assert_array_equal(sobol_points.Sobol(6, scramble=scramble, seed=123).random(128), a)
    other = sobol_points.Sobol(6, scramble=scramble, seed=124).random(128)
    assert np.all(other[1:] != a[1:])  # (without a shift, point 0 is 0 whatever the seed)
    generator = np.random.default_rng(7)
    b = sobol_points.Sobol(6, scramble=scramble, seed=generator).random(128)
    c = sobol_points.Sobol(6, scramble=scramble, seed=generator).random(128)
    assert not np.array_equal(b, c)  # a generator gives each engine a seed of its own
    np.testing.assert_array_equal(
        sobol_points.Sobol(6, scramble=scramble, seed=np.random.default_rng(7)).random(128), b)


def _hashed(seed):
    return int(np.random.SeedSequence(seed).generate_state(1, np.uint64)[0])


def _drawn(rng):
    if isinstance(rng, np.random.Generator):
        return int(rng.integers(0, 2**64, dtype=np.uint64))
    return int(rng.randint(0, 2**64, dtype=np.uint64))


@pytest.mark.parametrize("seed, word", [
    (0, 0), (2**64 - 1, 2**64 - 1), (2**64, _hashed(2**64)), (2**64 + 1, _hashed(2**64 + 1)),
    (3**100, _hashed(3**100)), (np.uint64(2**64 - 1), 2**64 - 1), (np.int8(7), 7),
    (np.int64(2**40), 2**40), ("Generator", None), ("RandomState", None),
], ids=str)
def test_each_kind_of_seed_gives_its_64_bit_word(seed, word):
    if isinstance(seed, str):  # a generator, which draws the word
        make = {"Generator": np.random.default_rng, "RandomState": np.random.RandomState}[seed]
        seed, word = make(3), _drawn(make(3))
    engine = sobol_points.Sobol(3, seed=seed)
    assert engine.seed == word and 0 <= word < 2**64
    if isinstance(seed, (np.random.Generator, np.random.RandomState)):
        assert engine.rng is seed
    np.testing.assert_array_equal(engine.random(8), sobol_points.Sobol(3, seed=word).random(8))


def test_generator_matrix_gives_the_standard_order_coordinates():
    bits = 10
    for dim in [1, 2, 3, 37]:
        matrix = sobol_points.generator_matrix(dim, bits)
        assert matrix.shape == (bits, bits) and matrix.dtype == np.uint8
        matrix = matrix.astype(np.int64)
        index_bits = (np.arange(2**bits)[:, None] >> np.arange(bits)) & 1
        coordinate_bits = index_bits @ matrix.T % 2
        expected = coordinate_bits @ (1 << np.arange(bits - 1, -1, -1))
        raw = sobol_points.Sobol(dim, scramble=False, bits=bits, order="standard").raw(2**bits)
        np.testing.assert_array_equal(raw[:, dim - 1], expected)


def test_directions_from_a_file(tmp_path):
    file = tmp_path / "directions.txt"
    file.write_text("d s a m_i\n2 1 0 1\n3 2 1 1 3\n")
    from_file = sobol_points.Sobol(3, scramble=False, directions=file).random(256)
    np.testing.assert_array_equal(from_file, sobol_points.Sobol(3, scramble=False).random(256))
    with pytest.raises(ValueError, match="d must be between 0 and 3"):
        sobol_points.Sobol(4, directions=file)


def test_a_direction_file_is_read_once(tmp_path, direction_call):
    # A pipe gives the numbers to its first reader only: the writer below answers every later
    # reader with an empty text, which a second read of the file would refuse.
    fifo = tmp_path / "numbers.fifo"
    os.mkfifo(fifo)
    numbers = b"d s a m_i\n2 1 0 1\n3 2 1 1 3\n"
    done = threading.Event()

    def writer():
        text = numbers
        while not done.is_set():
            with open(fifo, "wb") as pipe:  # (waits for a reader)
                pipe.write(text)
            text = b""

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        from_fifo = direction_call(fifo)
    finally:
        done.set()
        # A reader that stays until the writer has gone: its last open cannot wait.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        thread.join()
        os.close(reader)
    file = tmp_path / "numbers.txt"
    file.write_bytes(numbers)
    np.testing.assert_array_equal(from_fifo, direction_call(file))


def test_repr_names_the_point_set_and_the_options_that_are_not_the_defaults(tmp_path):
    file = tmp_path / "directions.txt"
    file.write_text("d s a m_i\n2 1 0 1\n3 2 1 1 3\n")
    plain = sobol_points.Sobol(2, seed=1)
    assert repr(plain) == ("sobol_points.Sobol(2, scramble='lms+shift', bits=53, order='gray',"
                           " num_generated=0)")
    engine = sobol_points.Sobol(1, scramble="owen", seed=1, directions=file, interlace=2,
                                interval="open", optimization="lloyd")
    engine.fast_forward(4)
    assert repr(engine) == (f"sobol_points.Sobol(1, scramble='owen', bits=53, order='gray',"
                            f" directions={str(file)!r}, interlace=2, interval='open',"
                            f" optimization='lloyd', num_generated=4)")
    columns = np.array([[1, 2], [1, 3]], dtype=np.uint64) << np.uint64(62)
    assert "directions=<array of 2 x 2 matrix columns>" in repr(
        sobol_points.Sobol(2, scramble=False, directions=columns))


def test_threads_sharing_an_engine_get_consecutive_ranges():
    n = 2**18  # long enough that the two fills overlap
    whole = sobol_points.Sobol(4, seed=3, threads=1).random(2 * n)
    engine = sobol_points.Sobol(4, seed=3, threads=1)
    results = []
    threads = [threading.Thread(target=lambda: results.append(engine.random(n))) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    first, second = sorted(results, key=lambda points: not np.array_equal(points, whole[:n]))
    np.testing.assert_array_equal(first, whole[:n])
    np.testing.assert_array_equal(second, whole[n:])
    assert engine.num_generated == 2 * n


class _FailingFirstFill:
    """An engine's compiled source whose first fill fails, once the test has done what
    `meanwhile` does while that fill holds its range."""

    def __init__(self, source, meanwhile):
        self.source, self.meanwhile, self.fills = source, meanwhile, 0

    def _fail_first(self):
        self.fills += 1
        if self.fills == 1:
            self.meanwhile()
            raise RuntimeError("the fill failed")

    def fill_run(self, first, out, output, threads):
        self._fail_first()
        self.source.fill_run(first, out, output, threads)

    def draw(self, first, count, output, threads):  # (into a new array)
        self._fail_first()
        return self.source.draw(first, count, output, threads)


@pytest.mark.parametrize("meanwhile, position", [
    ([], 0),  # nothing moved since: the range is given back
    (["random"], 16),  # another call took the next range: the failed one stays taken
    (["reset", "random"], 8),  # a restart and a call that took the range again
    (["fast_forward"], 11),
])
def test_a_failed_fill_gives_its_range_back_only_if_nothing_moved_since(meanwhile, position):
    # The failing fill runs on its own thread, holding its range [0, 8) while the test's thread
    # makes its calls on the engine; their ranges must never be taken twice.
    whole = sobol_points.Sobol(3, seed=5).random(64)
    engine = sobol_points.Sobol(3, seed=5)
    holding, resume, results = threading.Event(), threading.Event(), {}

    def hold():
        holding.set()
        resume.wait()

    engine._generator = _FailingFirstFill(engine._generator, hold)

    def failing():
        try:
            engine.random(8)
        except RuntimeError as error:
            results["error"] = error

    thread = threading.Thread(target=failing)
    thread.start()
    holding.wait()
    try:
        assert engine.num_generated == 8
        for call in meanwhile:
            results[call] = {"random": lambda: engine.random(8), "reset": engine.reset,
                             "fast_forward": lambda: engine.fast_forward(3)}[call]()
    finally:
        resume.set()
        thread.join()
    assert "error" in results and engine.num_generated == position
    if "random" in results:
        np.testing.assert_array_equal(results["random"], whole[position - 8:position])
    np.testing.assert_array_equal(engine.random(8), whole[position:position + 8])


@pytest.mark.parametrize("directions", [False, True])
def test_a_copy_continues_the_same_run(scramble, directions, tmp_path, monkeypatch):
    kwargs = dict(scramble=scramble, seed=np.random.default_rng(4), bits=40, order="standard")
    if directions:
        file = tmp_path / "directions.txt"
        file.write_text("d s a m_i\n2 1 0 1\n3 2 1 1 3\n")
        kwargs["directions"] = file
    engine = sobol_points.Sobol(3, **kwargs)
    whole = copy.deepcopy(engine).random(96)
    engine.random(32)
    pickled = pickle.dumps(engine)
    if directions:  # the copy holds the numbers: the file is not read again
        file.unlink()
        monkeypatch.chdir(tmp_path)
    for other in [copy.deepcopy(engine), pickle.loads(pickled)]:
        assert other.num_generated == 32
        np.testing.assert_array_equal(other.random(64), whole[32:])
    np.testing.assert_array_equal(engine.random(64), whole[32:])


def test_a_copy_of_an_engine_of_no_dimensions_needs_no_file_and_keeps_the_nets_size(tmp_path):
    file = tmp_path / "net.txt"
    file.write_text("# dnet\n2\n1\n3\n3\n4 2 1\n")
    engine = sobol_points.Sobol(0, directions=file)
    file.unlink()
    for other in [copy.deepcopy(engine), pickle.loads(pickle.dumps(engine))]:
        assert other.random(8).shape == (8, 0)
        with pytest.raises(ValueError, match="at most 2\\*\\*3=8"):
            other.random(1)


def test_a_copy_continues_the_run_of_an_array_of_columns_that_the_caller_then_changes():
    columns = np.array([[2**63 >> j for j in range(4)], [2**60 << j for j in range(4)]],
                       dtype=np.uint64)
    engine = sobol_points.Sobol(2, directions=columns, scramble=False)
    engine.random(8)
    columns[1] = columns[0]
    np.testing.assert_array_equal(copy.deepcopy(engine).random(8), engine.random(8))


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_long_fill_and_leaves_the_engine_as_it_was(ctrl_c, threads):
    engine = sobol_points.Sobol(8, scramble="owen", seed=1, threads=threads)
    engine.random(4)
    out = np.zeros((2**21, 8), order="F")
    if threads == 1:
        # Once the fill has written its first chunk (the calling thread alone writes).
        state = ctrl_c(lambda check: out[0, 0] != 0)
    else:
        # At the second look, after the first chunk of rows or as another thread ends a task.
        state = ctrl_c(lambda check: check == 2)
    with pytest.raises(KeyboardInterrupt):
        engine.random(2**21, out=out)
    assert state.fired is not None and state.checks == state.fired  # no look after the signal
    if threads == 1:
        assert out[-1, -1] == 0  # stopped long before the end
    assert engine.num_generated == 4
    np.testing.assert_array_equal(engine.random(4),
                                  sobol_points.Sobol(8, scramble="owen", seed=1).random(8)[4:])


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or not os.path.isdir("/proc/self/task"),
                    reason="needs Linux's affinity masks")
def test_every_core_means_the_cores_that_the_process_may_use():
    # A process pinned to two cores (as `taskset -c 0,1` pins it; one where it has one) fills
    # with threads=None: the extension starts one thread beside the caller at most, however many
    # cores the machine has. The threads are counted at the fill's looks for signals.
    code = textwrap.dedent("""
        import os
        import sobol_points
        from sobol_points import _core
        cores = sorted(os.sched_getaffinity(0))[:2]
        os.sched_setaffinity(0, cores)
        engine = sobol_points.Sobol(4, scramble=False)
        before = len(os.listdir("/proc/self/task"))
        seen = []
        _core._set_interruption_hook(lambda: seen.append(len(os.listdir("/proc/self/task"))))
        engine.random(2**22)
        _core._set_interruption_hook(None)
        print(len(cores), max(seen) - before + 1)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    cores, workers = map(int, run.stdout.split())
    assert 1 <= workers <= cores


def test_fast_forward_reaches_the_last_point_and_no_further():
    engine = sobol_points.Sobol(2, bits=3, scramble=False)
    assert engine.fast_forward(8).num_generated == 8
    with pytest.raises(ValueError, match="n"):
        sobol_points.Sobol(2, bits=3, scramble=False).fast_forward(9)
    engine = sobol_points.Sobol(2, bits=3, scramble=False).fast_forward(7)
    np.testing.assert_array_equal(engine.random(1),
                                  sobol_points.Sobol(2, bits=3, scramble=False).random(8)[7:])


def test_spawned_engines_are_reproducible_independent_and_those_of_the_cpp_engine():
    parent = sobol_points.Sobol(3, scramble="owen", seed=5, bits=64)
    first = parent.spawn(2)
    later = parent.spawn(2)  # new children, not the first two again
    children = first + later
    again = sobol_points.Sobol(3, scramble="owen", seed=5, bits=64).spawn(4)
    starts = {parent.raw(8).tobytes()}
    for child, twin in zip(children, again):
        assert (child.d, child.scramble, child.bits, child.num_generated) == (3, "owen", 64, 0)
        np.testing.assert_array_equal(child.raw(8), twin.raw(8))
        starts.add(child.reset().raw(8).tobytes())
        # A child is an engine of its seed, the seed that sobol::spawnSeed gives.
        np.testing.assert_array_equal(
            sobol_points.Sobol(3, scramble="owen", seed=child.seed, bits=64).raw(8),
            child.reset().raw(8))
    assert len(starts) == 5
    # sobol::spawnSeed(5, 3), as tests/engine pins it.
    assert children[3].seed == 0x750A5DCC279C0103
    # A copy keeps the count of children; a grandchild follows the path.
    copied = copy.deepcopy(parent)
    assert copied.spawn(1)[0].seed == parent.spawn(1)[0].seed
    grandchild = children[1].spawn(1)[0]
    assert grandchild.seed == sobol_points._core.spawn_seed(
        sobol_points._core.spawn_seed(5, 1), 0)
    assert parent.spawn(0) == []
    with pytest.raises(ValueError, match="n must be non-negative"):
        parent.spawn(-1)
