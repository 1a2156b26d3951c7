"""`pip install .` offline: setup.py has CMake build the module (here it reuses the tests' build)
and installs it where a fresh interpreter imports it."""

import importlib.util
import os
import subprocess
import sys

import pytest

from conftest import EXAMPLES, SRC


def test_pip_installs_the_module(work):
    build = os.environ.get("ZARN_BUILD_DIR")
    if not build or (importlib.util.find_spec("pip") is None and os.environ.get("CI") != "true"):
        pytest.skip("needs pip and the tests' build (ZARN_BUILD_DIR)")
    env = dict(os.environ, ZARN_BUILD_DIR=build)
    env.pop("PYTHONPATH", None)
    site = work / "site"
    done = subprocess.run([
        sys.executable, "-m", "pip", "install", "--no-deps", "--no-index", "--no-cache-dir",
        "--no-build-isolation", "--target", str(site), str(SRC)
    ], env=env, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    check = ("import sys, zarn; "
             "assert zarn.__file__.startswith(sys.argv[1]), zarn.__file__; "
             "c = zarn.Core(sys.argv[2]); c.run(until_halt=True); print(c.uart_read().decode())")
    done = subprocess.run([sys.executable, "-c", check, str(site), str(EXAMPLES / "hello.zsm")],
                          env=dict(env, PYTHONPATH=str(site)), capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "Hello, world!\n\n"
    # The types come along as the stub-only package zarn-stubs, where mypy finds them.
    stub = site / "zarn-stubs" / "__init__.pyi"
    assert stub.read_text() == (SRC / "src" / "python" / "zarn.pyi").read_text()
    if importlib.util.find_spec("mypy") is None and os.environ.get("CI") != "true":
        return
    (work / "typed.py").write_text("import zarn\nreveal_type(zarn.Core().run().hit)\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "typed.py"],
                          env=dict(env, PYTHONPATH=str(site), MYPY_CACHE_DIR=str(work / "cache")),
                          capture_output=True, text=True, check=False, cwd=work)
    assert done.returncode == 0, done.stdout + done.stderr
    assert 'Revealed type is "Union[zarn.Hit, None]"' in done.stdout, done.stdout
