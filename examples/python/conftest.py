"""Firmware tests of the bundled programs, written with pytest against the `zarn` module.

Run them with `pytest examples/python` (add `-n 2` for pytest-xdist) once the module is built
(`make test`, which runs them, or `pip install .`). The fixtures give each test a core with the
program loaded and reset, ready to run.

Coverage: the cores of the `uart_sum` fixture count which lines, labels and conditional jumps
ran (``Core(coverage=True)``). After each test its counts go to a tracefile of their own; at the
end of the session the tracefiles of every test, from every pytest-xdist worker, are merged by
``lcov --add-tracefile`` into one report, ZARN_COVERAGE (by default zarn-coverage.info in the
working directory). ``genhtml -o html zarn-coverage.info`` makes it a web page."""

import os
import pathlib
import re
import shutil
import subprocess
import warnings
from collections.abc import Callable, Iterator

import pytest

import zarn

# The folder that holds demo/ and examples/: the source tree, or share/zarn_sim when installed.
HOME = pathlib.Path(__file__).resolve().parents[2]

# The merged coverage report, and the folder where the tests leave their tracefiles meanwhile.
REPORT = pathlib.Path(os.environ.get("ZARN_COVERAGE", "zarn-coverage.info")).resolve()
PARTS = REPORT.with_name(REPORT.name + ".parts")


def is_worker(config: pytest.Config) -> bool:
    return hasattr(config, "workerinput")


def pytest_sessionstart(session: pytest.Session) -> None:
    """The tracefiles of an earlier session go (the workers write theirs only after tests)."""
    if not is_worker(session.config):
        shutil.rmtree(PARTS, ignore_errors=True)


def pytest_sessionfinish(session: pytest.Session) -> None:
    """Once every worker is done: all tracefiles into one report."""
    parts = sorted(PARTS.glob("*.info"))
    if is_worker(session.config) or not parts:
        return
    lcov = shutil.which("lcov")
    if lcov is None:
        warnings.warn(f"lcov is not installed: the tracefiles stay apart in {PARTS}")
        return
    merge = [lcov, "--quiet", "--rc", "lcov_branch_coverage=1", "--output-file", str(REPORT)]
    for p in parts:
        merge += ["--add-tracefile", str(p)]
    subprocess.run(merge, check=True)
    shutil.rmtree(PARTS)


@pytest.fixture
def uart_sum(request: pytest.FixtureRequest) -> Iterator[zarn.Core]:
    """The UART adder, its coverage written to a tracefile named after the test."""
    core = zarn.Core(HOME / "examples" / "uart_sum.zsm", coverage=True)
    yield core
    PARTS.mkdir(parents=True, exist_ok=True)
    test = re.sub(r"\W", "_", request.node.nodeid)
    worker = os.environ.get("PYTEST_XDIST_WORKER", "main")
    core.write_coverage(PARTS / f"{worker}-{test}.info", test=test)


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
