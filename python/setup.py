"""Builds the extension sobol_points._core with the project's CMake build (the kernels, the direction
numbers and their embedded table are built exactly as for the C++ library), then packages it.

The package is built from a checkout: the C++ sources are in the folder above this one. CMake
(3.25 or later), a C++20 compiler and pybind11's CMake files must be on the machine; set
CMAKE_BUILD_PARALLEL_LEVEL to choose the build's jobs.
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "kernels" / "point_kernels.hpp").is_file():
            sys.exit(f"sobol: the C++ sources are not in {ROOT}; build from a checkout of the project")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DSOBOL_BUILD_TESTS=OFF", "-DSOBOL_BUILD_TOOLS=OFF",
                     "-DSOBOL_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        try:  # pybind11's own CMake files, where the Python package carries them
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except (ImportError, AttributeError):
            pass
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "sobol_python"], check=True)
        built = next((build / "python" / "sobol_points").glob("_core*" + _suffix()))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


def _suffix():
    import sysconfig

    return sysconfig.get_config_var("EXT_SUFFIX")


setup(ext_modules=[CMakeExtension("sobol_points._core")], cmdclass={"build_ext": CMakeBuild})
