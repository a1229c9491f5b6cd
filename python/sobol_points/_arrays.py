"""The arrays that the engine writes and reads: the checks of an `out=`, listed indices, and the
integers of a sample."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

from ._arguments import _describe


def _check_out(out: object, dtype: type[np.generic], shape: tuple[int, int]) -> None:
    """Refuses an `out` that the fill cannot write as it is, saying what is wrong with it. Any
    layout is written where its strides point (negative ones too); an array of no elements is
    never written, whatever its strides."""
    if type(out) is np.ndarray and out.shape == shape and out.dtype == dtype:
        # The common case first, with no other check: a contiguous array (which has no overlap)
        # of the machine's byte order (as the dtype's equality says).
        flags = out.flags
        if flags.writeable and flags.aligned and (flags.f_contiguous or flags.c_contiguous):
            return
    kind = np.dtype(dtype)
    wanted = f"a writable {kind.name} array of shape {shape}"
    if isinstance(out, np.ndarray) and out.dtype.newbyteorder("=") == kind \
            and not out.dtype.isnative:
        raise ValueError(f"out must be {wanted} in the machine's byte order; it is byte-swapped"
                         f" ({out.dtype.str})")
    if not isinstance(out, np.ndarray) or out.dtype != kind or out.shape != shape:
        raise ValueError(f"out must be {wanted}, got {_describe(out)}")
    if not out.flags.writeable:
        raise ValueError(f"out must be {wanted}; it is read-only")
    if out.size == 0:
        return
    if not out.flags.aligned or any(s % kind.itemsize for s in out.strides):
        raise ValueError(f"out must be {wanted}; it is misaligned (its data or strides are not"
                         f" multiples of {kind.itemsize} bytes)")
    # Distinct elements: with the strides' sizes in increasing order, each one must step past
    # every element that the smaller ones reach (whichever way each one steps).
    span = kind.itemsize
    for stride, length in sorted((abs(s), n) for s, n in zip(out.strides, out.shape) if n > 1):
        if stride < span:
            raise ValueError(f"out must be {wanted}; its elements overlap (strides"
                             f" {out.strides}), so that points would overwrite each other")
        span = stride * (length - 1) + span


def _integer_bounds(l_bounds: npt.ArrayLike, u_bounds: npt.ArrayLike | None, endpoint: bool,
                    d: int) -> tuple[npt.NDArray[Any], npt.NDArray[Any]]:
    """The bounds of ``integers`` checked, as SciPy checks them: d lowest values and d values
    past the highest, as Python ints (no overflow), each lowest below its highest and both
    within int64."""
    if u_bounds is None:
        l_bounds, u_bounds = 0, l_bounds
    low = np.atleast_1d(l_bounds)
    high = np.atleast_1d(u_bounds)
    if not (np.issubdtype(low.dtype, np.integer) and np.issubdtype(high.dtype, np.integer)):
        raise ValueError("'u_bounds' and 'l_bounds' must be integers or array-like of integers")
    low, high = low.astype(object), high.astype(object)  # Python ints: no overflow
    if endpoint:
        high = high + 1
    try:
        low, high = np.broadcast_arrays(low, high, np.empty(d))[:2]
    except ValueError:
        raise ValueError("'l_bounds' and 'u_bounds' must be broadcastable and respect the"
                         " sample dimension") from None
    if low.shape != (d,):
        raise ValueError("'l_bounds' and 'u_bounds' must be broadcastable and respect the"
                         " sample dimension")
    if np.any(low >= high):
        raise ValueError("Bounds are not consistent 'l_bounds' < 'u_bounds'")
    if np.any(low < -2**63) or np.any(high > 2**63):
        raise ValueError("'l_bounds' and 'u_bounds' must keep the integers within int64")
    return low, high


def _scaled_integers(sample: npt.NDArray[np.float64], low: npt.NDArray[Any],
                     high: npt.NDArray[Any]) -> npt.NDArray[np.int64]:
    """floor(low + x * (high - low)) for each coordinate x of `sample`, exactly: x * 2**54 is a
    whole number j below 2**54 and the result is low + (j * (high - low)) >> 54, computed in
    64-bit halves (the span high - low may reach 2**64)."""
    out = np.empty(sample.shape, dtype=np.int64)
    mask = np.uint64(0xFFFFFFFF)
    for k in range(sample.shape[1]):
        span = int(high[k]) - int(low[k])
        j = (sample[:, k] * 2.0**54).astype(np.uint64)
        if span == 2**64:
            offset = j << np.uint64(10)
        else:
            jh, jl = j >> np.uint64(32), j & mask
            wh, wl = np.uint64(span >> 32), np.uint64(span & 0xFFFFFFFF)
            low_product = jl * wl
            mid_a, mid_b = jh * wl, jl * wh  # (j * span) = jh wh 2^64 + (mid_a + mid_b) 2^32 + ...
            mid = mid_a + mid_b
            mid_carry = (mid < mid_b).astype(np.uint64)
            bottom = low_product + (mid << np.uint64(32))
            bottom_carry = (bottom < low_product).astype(np.uint64)
            top = jh * wh + (mid >> np.uint64(32)) + (mid_carry << np.uint64(32)) + bottom_carry
            offset = (top << np.uint64(10)) | (bottom >> np.uint64(54))
        out[:, k] = (np.uint64(int(low[k]) % 2**64) + offset).view(np.int64)
    return out


def _indices(indices: npt.ArrayLike, limit: int) -> npt.NDArray[np.uint64]:
    """The listed indices as uint64, checked to be whole and in range."""
    array = np.asarray(indices)
    if array.ndim == 0:
        array = array.reshape(1)
    if array.ndim != 1:
        raise ValueError(f"indices must be one-dimensional, got shape {array.shape}")
    if array.dtype.kind not in "iuf" and array.size:
        raise TypeError(f"indices must be integers, got {array.dtype.name}")
    if array.dtype.kind == "f" and not np.all(np.isfinite(array) & (array == np.floor(array))):
        raise ValueError("indices must be whole numbers; got values with fractions")
    if array.size and (array.min() < 0 or array.max() >= limit):
        raise ValueError(f"indices must be in [0, {limit}), got values from {array.min()}"
                         f" to {array.max()}")
    return np.ascontiguousarray(array, dtype=np.uint64)
