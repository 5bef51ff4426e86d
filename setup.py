"""The build step of the Python package (its metadata is in pyproject.toml): the project's own
CMake configures the project with only what the module needs (no tests, no benchmarks) and
builds the module's target; the module built is then placed where setuptools packs it.

Environment: CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of compile jobs (else one per
processor); CMAKE_ARGS adds arguments to the configure step (split at spaces)."""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# The module target of python/CMakeLists.txt, and where it puts the module in its build tree.
MODULE_TARGET = "spectra_python"
MODULE_FOLDER = pathlib.Path("python", "spectra")


class CMakeExtension(Extension):
    """An extension whose sources CMake knows: setuptools is given none."""

    def __init__(self, name):
        super().__init__(name, sources=[])


def pybind11_arguments():
    """The CMake folder of the pybind11 Python package when it is importable (an isolated build
    installs it); otherwise none, and CMake finds the system's (Debian: pybind11-dev)."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


class CMakeBuild(build_ext):
    """Builds each extension with the project's CMake, for the interpreter running the build."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("spectra: CMake is needed to build the module (Debian: cmake)")
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [cmake, "-S", str(ROOT), "-B", str(build_dir),
                     "-DCMAKE_BUILD_TYPE=Release", "-DSPECTRA_TESTS=OFF", "-DSPECTRA_BENCH=OFF",
                     "-DSPECTRA_PYTHON=ON", "-DSPECTRA_PYTHON_REQUIRED=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        configure += pybind11_arguments() + os.environ.get("CMAKE_ARGS", "").split()
        build = [cmake, "--build", str(build_dir), "--target", MODULE_TARGET]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(len(os.sched_getaffinity(0)))]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)
        name = ext.name.rpartition(".")[2] + sysconfig.get_config_var("EXT_SUFFIX")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build_dir / MODULE_FOLDER / name, target)


setup(
    ext_modules=[CMakeExtension("spectra._core")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' work folder, apart from the project's CMake build folders (build/).
    options={"build": {"build_base": "build-python"}},
)
