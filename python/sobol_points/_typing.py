"""The types of the package's arguments, as its annotations name them (for type checkers; the
modules import this one only while type checking)."""

import os
from typing import Any, Literal, Union

import numpy as np
import numpy.typing as npt

# A whole number given as a Python or NumPy integer (a bool is refused at run time).
Integer = Union[int, np.integer[Any]]
# What SciPy's engines take as a seed.
Seed = Union[None, int, np.integer[Any], np.random.Generator, np.random.RandomState]
# A point set other than the embedded numbers: a file's path, or a net's matrix columns.
Directions = Union[None, str, bytes, os.PathLike[str], os.PathLike[bytes],
                   npt.NDArray[np.integer[Any]]]
Scramble = Union[bool, None, Literal["lms+shift", "lms", "shift", "owen"]]
Order = Literal["gray", "standard"]
Interval = Literal["half-open", "open"]
Method = Literal["CD", "WD", "MD", "L2-star"]
IntervalKind = Literal["t", "median", "bernstein", "betting"]
