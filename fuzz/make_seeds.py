#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

Each seed spells one case in the byte layout that the target reads (see the comments at the top
of each *_fuzz.cpp), so the fuzzer starts from every kernel, the landmark values and the module's
error paths rather than having to find them. Run it again after changing a layout.
"""
import pathlib
import re
import struct

HERE = pathlib.Path(__file__).resolve().parent


def u64(value):
    return struct.pack("<Q", value % (1 << 64))


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


# ---- kernels_fuzz.cpp: kernel byte, seed word, then the case's bytes. The kernel byte is the
# position of the kernel in the target's table kKernels, read from the source.
def kernel_table():
    source = (HERE / "kernels_fuzz.cpp").read_text()
    table = source[source.index("kKernels[] = {"):]
    return re.findall(r'^\s*\{"(\w+)",', table[:table.index("\n};")], re.MULTILINE)


KERNELS = kernel_table()


def count(n):  # Draw::pointCount
    return [n] if n < 70 else [200, n & 0xFF, n >> 8]


def small(n):  # Draw::index, mode 0
    return [0, n & 0xFF, n >> 8]


def near53(offset):  # Draw::index, mode 1: 2^53 - 1100 + offset
    return [1, offset & 0xFF, offset >> 8]


def wrapping(back):  # Draw::index, mode 2: 2^64 - back
    return [2, back & 0xFF, back >> 8]


def raw(value):  # Draw::index, mode 3
    return [3] + list(u64(value))


def leap(mode, *extra):  # Draw::leap
    return [mode] + list(extra)


def kernel(name, seed, body):
    return [KERNELS.index(name)] + list(u64(seed)) + body


k = "kernels"
write(k, "unpack_bit63", kernel("unpackBits", 1, raw(1 << 63) + [80]))
write(k, "unpack_negative_length", kernel("unpackBits", 2, small(11) + [3]))
write(k, "xorfill", kernel("xorFill", 3, count(17)))
write(k, "xorstrided_apart", kernel("xorStrided", 4, [3, 0, 2, 0]))
write(k, "xorstrided_in_place", kernel("xorStrided", 5, [5, 1, 1]))
write(k, "xorcolumns", kernel("xorColumns", 6, count(9) + [3]))
write(k, "accumulate_all_bits", kernel("accumulatePoint", 7, [2] + raw((1 << 64) - 1) + [1]))
write(k, "accumulate_2p53", kernel("accumulatePoint", 8, [1] + raw((1 << 53) + 5) + [0]))
write(k, "steppoint_copy", kernel("stepPoint", 9, [2] + raw(1 << 53) + [0, 3, 0]))
write(k, "steppoint_in_place", kernel("stepPoint", 10, [4] + small(3) + [1, 2]))
write(k, "pointforindex_gray", kernel("pointForIndex", 11, [3] + small(6) + [1]))
write(k, "strided_consecutive", kernel("stridedRun", 12, count(40) + [3] + small(3) + leap(0) + [0]))
write(k, "strided_gray_leap", kernel("stridedRun", 13, count(30) + [2] + small(3) + leap(1, 1) + [1]))
write(k, "strided_long_power_step",
      kernel("stridedRun", 14, count(1500) + [4] + small(77) + leap(2, 3) + [0]))
write(k, "strided_long_gray", kernel("stridedRun", 15, count(2100) + [9] + small(5) + leap(0) + [1]))
write(k, "strided_step_zero", kernel("stridedRun", 16, count(8) + [2] + small(9) + leap(3) + [0]))
# No row is needed, so the table is an empty array (a null pointer): nothing may be formed from it.
write(k, "run_of_no_rows_on_a_null_table",
      kernel("stridedRun", 36, count(100) + [9] + small(0) + leap(3) + [1]))
write(k, "strided_downward", kernel("stridedRun", 17, count(20) + [2] + small(10) + leap(4) + [1]))
write(k, "strided_wrapping", kernel("stridedRun", 18, count(50) + [3] + wrapping(20) + leap(0) + [0]))
write(k, "strided_above_2p53", kernel("stridedRun", 19, count(64) + [2] + near53(1090) + leap(0) + [1]))
write(k, "stridedfrom", kernel("stridedRunFrom", 20, count(33) + [3] + small(100) + leap(1, 2) + [1]))
write(k, "stridedfrom_long",
      kernel("stridedRunFrom", 21, count(1100) + [5] + small(1) + leap(2, 0) + [0]))
write(k, "extendstrided", kernel("extendStridedRun", 22, count(25) + [2] + small(7) + leap(0) + [0, 0]))
write(k, "extendstrided_any_prev",
      kernel("extendStridedRun", 23, count(25) + [2] + small(7) + leap(1, 3) + [1, 1]))
write(k, "grayrun_from_zero", kernel("grayRun", 24, count(8) + [1] + small(0)))
write(k, "grayrun_long", kernel("grayRun", 25, count(2050) + [6] + small(999)))
write(k, "grayrun_below_2p53", kernel("grayRun", 26, count(60) + [2] + near53(1000)))
write(k, "grayrunfrom", kernel("grayRunFrom", 27, count(30) + [3] + small(1)))
write(k, "grayrunfrom_zero", kernel("grayRunFrom", 28, count(5) + [2] + small(0) + [0]))
write(k, "extendgray", kernel("extendGrayRun", 29, count(40) + [3] + small(8)))
write(k, "listed_nearby", kernel("pointsForIndices", 30, count(40) + [3, 0, 1] + small(500)))
write(k, "list_of_no_rows_on_a_null_table",
      kernel("pointsForIndices", 37, count(90) + [9, 0, 2] + small(0)))
write(k, "listed_anywhere", kernel("pointsForIndices", 31, count(20) + [2, 1, 0] + small(0)))
write(k, "fillstandard", kernel("fillStandardOrder", 32, count(65) + [3]))
write(k, "fillstandard_long", kernel("fillStandardOrder", 33, count(2048) + [4]))
write(k, "fillgray", kernel("fillGrayOrder", 34, count(6) + [2]))
write(k, "fillgray_long", kernel("fillGrayOrder", 35, count(1025) + [10]))
# owenScrambledRun: count, dims, gray, first, stride (0..4 past count), streamed, line offset.
write(k, "owenrun_gray_streamed",
      kernel("owenScrambledRun", 40, count(300) + [3, 1] + small(13) + [1, 1, 0]))
write(k, "owenrun_across_2p53",
      kernel("owenScrambledRun", 41, count(2100) + [2, 0] + near53(1000) + [0, 1, 3]))
write(k, "owenrun_to_2p64", kernel("owenScrambledRun", 42, count(64) + [4, 1] + wrapping(64) + [2, 0, 1]))
write(k, "strided_wide", kernel("stridedRun", 38, count(300) + [220, 23] + small(5) + leap(1, 2) + [0]))
write(k, "listed_wide", kernel("pointsForIndices", 39, count(130) + [221, 29, 1, 1] + small(9)))

# ---- listed_indices_fuzz.cpp: flags byte (bit 0 Gray order, bits 1-2 dimensions), seed word,
# then entries: selector byte (0 raw bits, 1 + 4*landmark with a signed ulp offset, 2 or 3 a
# whole number of either sign).
def landmark(index, offset=0):
    return [1 + 4 * index, offset & 0xFF]


def whole(value, shift=0, frac=0, negative=False):
    return [3 if negative else 2] + list(u64(value)) + [shift, frac]


def rawbits(bits):
    return [0] + list(u64(bits))


LANDMARKS = 22
l = "listed_indices"
for gray in (0, 1):
    write(l, f"landmarks_{gray}",
          [gray | 2] + list(u64(100 + gray)) + sum((landmark(i) for i in range(LANDMARKS)), []))
    write(l, f"landmark_neighbours_{gray}",
          [gray | 4] + list(u64(200 + gray))
          + sum((landmark(i, d) for i in range(LANDMARKS) for d in (-1, 1)), []))
write(l, "fractions", [2] + list(u64(3)) + whole(5, 0, 0) + whole(5, 0, 128) + whole(5, 0, 230)
      + whole(0, 0, 192) + whole(0, 0, 128, True))
write(l, "big_wholes", [5] + list(u64(4)) + whole((1 << 63) + (1 << 11)) + whole((1 << 53) + 4)
      + whole(1 << 63) + whole((1 << 64) - 1) + whole(3, 0, 0, True))
write(l, "nan_payloads", [3] + list(u64(5)) + rawbits(0x7FF0000000000001)
      + rawbits(0xFFF8000000000123) + rawbits(0x7FFFFFFFFFFFFFFF))
write(l, "repeated", [2] + list(u64(6)) + whole(5) + whole(5) + whole(6) + whole(5))
write(l, "empty_list", [6] + list(u64(7)))
# Every value gives index 0, so no row is needed and the table is an empty array (null).
write(l, "no_rows_on_a_null_table", [6] + list(u64(8)) + landmark(19) * 40 + landmark(6, -3) * 30)

# ---- module_fuzz.cpp: input count + 1, output count + 1, then per input: class (0 or 1 uint64,
# 2 double, 3 bytes), dimension count - 2, the dimensions, contents (even: a seed word follows,
# odd: the bytes follow).
UINT64, DOUBLE, UINT8 = 0, 2, 3


def array(cls, dims, words=None, seed=None):
    head = [cls, len(dims) - 2] + list(dims)
    if words is None:
        return head + [0] + list(u64(seed or 1))
    return head + [1] + sum((list(u64(w)) for w in words), [])


def call(inputs, outputs, *arrays):
    return [inputs + 1, outputs + 1] + sum(arrays, [])


m = "module"
write(m, "identity_3", call(1, 1, array(UINT64, [1, 3], [4, 2, 1])))
write(m, "anti_diagonal", call(1, 1, array(UINT64, [3, 1], [1, 2, 4])))
write(m, "high_bits_dropped", call(1, 1, array(UINT64, [1, 2], [5, 6])))
write(m, "seven_zero_three", call(1, 1, array(UINT64, [1, 3], [7, 0, 3])))
write(m, "single_all_ones", call(1, 1, array(UINT64, [1, 1], [(1 << 64) - 1])))
write(m, "n64", call(1, 1, array(UINT64, [64, 1], seed=64)))
write(m, "n65", call(1, 1, array(UINT64, [1, 65], seed=65)))
write(m, "n70_three_dims", call(1, 1, array(UINT64, [35, 2, 1], seed=70)))
write(m, "square_input", call(1, 1, array(UINT64, [2, 2], [1, 2, 3, 4])))
write(m, "no_output_asked", call(1, 0, array(UINT64, [1, 3], [4, 2, 1])))
write(m, "negative_output_count", call(1, -1, array(UINT64, [1, 2], [3, 1])))
write(m, "three_outputs_three_inputs",
      call(3, 3, array(UINT64, [1, 4], seed=9), array(DOUBLE, [2, 2], seed=3),
           array(UINT8, [5, 1], seed=4)))
write(m, "no_input", call(0, 1))
write(m, "negative_input_count", call(-1, 1))
write(m, "double_input", call(1, 1, array(DOUBLE, [1, 3], seed=5)))
write(m, "byte_input", call(1, 1, array(UINT8, [1, 9], seed=6)))
write(m, "empty_row", call(1, 1, array(UINT64, [1, 0])))
write(m, "empty_three_dims", call(1, 1, array(UINT64, [3, 0, 2])))
write(m, "empty_bytes", call(1, 1, array(UINT8, [0, 0])))
