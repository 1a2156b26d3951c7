"""Installs the Python module `zarn` with `pip install .`, offline.

The module is built by CMake exactly as `make` builds it (the library `zarn` and the pybind11
layer in src/python/), for the interpreter that runs pip; setuptools only copies it into place.
There is no pyproject.toml on purpose: without one pip builds with the setuptools it already has
instead of downloading one into an isolated environment. ZARN_BUILD_DIR names a configured
CMake build to reuse (the tests use it); JOBS the parallel jobs of the build (default 2).
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(zarn_sim VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def run(self):
        super().run()
        # The types: a stub-only package (PEP 561) beside the module, where mypy finds them.
        if not self.inplace:
            stubs = os.path.join(self.build_lib, "zarn-stubs")
            os.makedirs(stubs, exist_ok=True)
            shutil.copyfile(os.path.join(HERE, "src", "python", "zarn.pyi"),
                            os.path.join(stubs, "__init__.pyi"))

    def build_extension(self, ext):
        build_dir = os.environ.get("ZARN_BUILD_DIR")
        if not build_dir:
            build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            subprocess.check_call([
                "cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                "-DZARN_TESTS=OFF", "-DZARN_BENCH=OFF", "-DZARN_PYTHON=ON",
                "-DPython3_EXECUTABLE=" + sys.executable
            ])
        subprocess.check_call([
            "cmake", "--build", build_dir, "--target", "zarn_py", "-j",
            os.environ.get("JOBS", "2")
        ])
        target = self.get_ext_fullpath(ext.name)
        built = os.path.join(build_dir, "python", os.path.basename(target))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


with open(os.path.join(HERE, "README.md"), encoding="utf-8") as f:
    long_description = f.read()

setup(
    name="zarn",
    version=version(),
    description="The ZARN assembler and cycle-exact core for test scripts and co-simulation",
    long_description=long_description,
    long_description_content_type="text/markdown",
    ext_modules=[Extension("zarn", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    license="MIT",
    classifiers=["License :: OSI Approved :: MIT License", "Typing :: Typed"],
    python_requires=">=3.9",
    zip_safe=False,
)
