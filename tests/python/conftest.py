"""Shared set-up of the module's tests: where the sources and the headless tool are (CTest sets
ZARN_SOURCE_DIR and ZARN_TOOL), and a fresh working directory for every test."""

import os
import pathlib

import pytest

SRC = pathlib.Path(os.environ.get("ZARN_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
DEMO = SRC / "demo" / "theremin.zsm"
EXAMPLES = SRC / "examples"


@pytest.fixture(autouse=True)
def work(tmp_path, monkeypatch):
    """Every test runs in an empty directory of its own."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def tool():
    path = os.environ.get("ZARN_TOOL")
    if not path:
        pytest.skip("ZARN_TOOL names no headless tool")
    return path


def write(path, text):
    """A small source file in the working directory; returns its name."""
    pathlib.Path(path).write_text(text)
    return str(path)


# Every thread but 0 halts at once; thread 0 runs the body from @main.
PROLOGUE = "pc := @main\n" + "".join(f"0x{4 * t:02x} hlt\n" for t in range(1, 8))
