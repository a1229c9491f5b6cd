"""An engine's position in its sequence, shared by threads: the ranges of points that calls
take, and give back when they fail."""

from __future__ import annotations

import threading

from ._arguments import _MAX_INDEX_BITS, _warn


class _Sequence:
    """The position's bookkeeping, under a lock. A call takes its range before it fills it, so
    that calls from several threads get consecutive ranges; a call that fails or is interrupted
    gives its range back only if nothing has moved the position since (another call's range, a
    skip or a restart), so that ranges never overlap."""

    num_generated: int
    maxn: int
    bits: int
    _index_bits: int
    _lock: threading.Lock  # guards num_generated and _moves
    # Moves of the position so far (ranges taken and given back, skips, restarts).
    _moves: int

    def _start(self) -> None:
        """At the first point, with no move made."""
        self.num_generated = 0
        self._lock = threading.Lock()
        self._moves = 0

    def _take(self, n: int, name: str) -> int:
        """Checks that n more points exist and warns as SciPy does; returns the first index."""
        total = self.num_generated + n
        if total > self.maxn:
            by_bits = self.bits == self._index_bits < _MAX_INDEX_BITS
            hint = " Consider increasing `bits`." if by_bits else ""
            raise ValueError(
                f"{name}: at most 2**{self._index_bits}={self.maxn} distinct points"
                f" can be generated. {self.num_generated} points have been previously generated,"
                f" then: n={self.num_generated}+{n}={total}.{hint}")
        if self.num_generated == 0 and n & (n - 1) != 0:
            _warn("The balance properties of Sobol' points require n to be a power of 2.")
        return self.num_generated

    def _move_to(self, position: int) -> int:
        """Sets the position (under the lock); returns the count of moves that this one makes."""
        self.num_generated = position
        self._moves += 1
        return self._moves

    def _claim_quietly(self, n: int) -> tuple[int, int] | None:
        """The claim of _claim for a count `n` (an int) that needs no refusal and no warning,
        with no other check; None for any other, which _claim then takes."""
        with self._lock:
            first = self.num_generated
            if n < 0 or first + n > self.maxn or (first == 0 and n & (n - 1) != 0):
                return None
            self.num_generated = first + n
            self._moves += 1
            return first, self._moves

    def _claim(self, n: int, name: str) -> tuple[int, int]:
        """Takes the next n points for a fill: their first index, and the move that took them."""
        with self._lock:
            first = self._take(n, name)
            return first, self._move_to(first + n)

    def _give_back(self, first: int, move: int) -> None:
        """Gives back the range that `move` took from `first`, if nothing has moved the
        position since."""
        with self._lock:
            if self._moves == move:
                self._move_to(first)
