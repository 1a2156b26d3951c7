"""Firmware tests of the bundled programs, written with pytest against the `zarn` module.

Run them with `pytest examples/python` (add `-n 2` for pytest-xdist) once the module is built
(`make test`, which runs them, or `pip install .`). The fixtures give each test a core with the
program loaded and reset, ready to run."""

import pathlib
from collections.abc import Callable

import pytest

import zarn

# The folder that holds demo/ and examples/: the source tree, or share/zarn_sim when installed.
HOME = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def demo() -> zarn.Core:
    """The demo program: tuner, counter, UART greeting and echo, LCD banner, an interrupt routine
    and Fibonacci numbers on six threads."""
    return zarn.Core(HOME / "demo" / "theremin.zsm")


@pytest.fixture
def echo() -> zarn.Core:
    return zarn.Core(HOME / "examples" / "echo.zsm")


def run_until(core: zarn.Core, done: Callable[[zarn.Core], bool], cycles: int = 100_000,
              step: int = 8) -> None:
    """Runs `step` cycles at a time until done(core) holds; fails after `cycles` cycles."""
    for _ in range(0, cycles, step):
        if done(core):
            return
        core.run(cycles=step)
    pytest.fail(f"not done after {cycles} cycles")
