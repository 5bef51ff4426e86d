"""The package's build backend: setuptools' own, which asks for CMake too when the machine has
no CMake new enough to configure the project (an isolated build then installs it)."""

import re
import shutil
import subprocess

from setuptools import build_meta as _setuptools
from setuptools.build_meta import *  # noqa: F401,F403 (the hooks this backend does not change)

CMAKE_MINIMUM = (3, 20)


def cmake_requirement():
    """[] when a CMake of at least CMAKE_MINIMUM is on PATH, else the requirement of one."""
    cmake = shutil.which("cmake")
    if cmake:
        try:
            text = subprocess.run([cmake, "--version"], capture_output=True, text=True,
                                  timeout=60).stdout
            found = re.search(r"(\d+)\.(\d+)", text)
            if found and tuple(int(part) for part in found.groups()) >= CMAKE_MINIMUM:
                return []
        except (OSError, subprocess.SubprocessError):
            pass
    return ["cmake>=%d.%d" % CMAKE_MINIMUM]


def get_requires_for_build_wheel(config_settings=None):
    """setuptools' requirements for a wheel, and CMake when the machine lacks it."""
    return _setuptools.get_requires_for_build_wheel(config_settings) + cmake_requirement()


def get_requires_for_build_editable(config_settings=None):
    """setuptools' requirements for an editable install, and CMake when the machine lacks it."""
    return _setuptools.get_requires_for_build_editable(config_settings) + cmake_requirement()
