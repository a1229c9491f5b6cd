"""The package for the benchmark scripts, or an exit that says what to build."""

import importlib.util
import os
import sys


def import_package(script):
    """sobol_points, or an exit that says what to build: a package folder of a build without its
    extension otherwise fails with a misleading circular-import error."""
    try:
        import sobol_points
    except ImportError as error:
        located = importlib.util.find_spec("sobol_points")
        found = ("the package at %s has no extension _core: it was not built"
                 % os.path.dirname(located.origin) if located and located.origin
                 else "sobol_points is not on the path (%s)" % error)
        sys.exit("%s: %s. Build the extension and run with its package first on the path:\n"
                 "    cmake --build build/bench --target sobol_python\n"
                 "    PYTHONPATH=build/bench/python /usr/bin/python3 bench/%s\n"
                 "or install the package (docs/python.md)." % (script, found, script))
    return sobol_points
