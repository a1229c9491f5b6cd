"""Builds the extension sobol_points._core with the project's CMake build (the kernels, the
direction numbers and their embedded table are built exactly as for the C++ library, and nothing
else: no tests, no tools), then packages it with the Python files of python/sobol_points.

Works from a checkout and from the source distribution, which holds the C++ areas the extension
is built from (MANIFEST.in). CMake (3.25 or later), a C++20 compiler, the interpreter's headers
and pybind11's CMake files must be on the machine (Debian: cmake g++ python3-dev pybind11-dev);
set CMAKE_BUILD_PARALLEL_LEVEL to choose the build's jobs. The version is the CMake project's.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def cmake_version():
    """The version of the CMake project: project(sobol VERSION x.y.z ...) in CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*sobol\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if match is None:
        sys.exit(f"sobol-points: no project(sobol VERSION ...) in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "kernels" / "point_kernels.hpp").is_file():
            sys.exit(f"sobol-points: the C++ sources are not in {ROOT}")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        # The Python package and the libraries it links; every other part is off.
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DSOBOL_BUILD_PYTHON=ON", "-DSOBOL_BUILD_TESTS=OFF",
                     "-DSOBOL_BUILD_TOOLS=OFF", "-DSOBOL_BUILD_BENCH=OFF",
                     "-DSOBOL_BUILD_EXAMPLES=OFF", "-DSOBOL_BUILD_FUZZ=OFF",
                     f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        try:  # pybind11's own CMake files, where the Python package carries them
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except (ImportError, AttributeError):
            pass
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--config", "Release",
                        "--target", "sobol_python"], check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = next((build / "python" / "sobol_points").glob("_core*" + suffix))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=cmake_version(),
    # The package's Python files stay beside the rest of the Python side, in python/.
    package_dir={"": "python"},
    packages=["sobol_points"],
    package_data={"sobol_points": ["py.typed", "*.pyi"]},
    # The embedded direction numbers travel in the extension: their notice travels with it.
    license_files=["directions/data/NOTICE"],
    ext_modules=[CMakeExtension("sobol_points._core")],
    cmdclass={"build_ext": CMakeBuild},
)
