"""The demo's tuner thread on a sweep of its inputs: TUNER must read PTCH + 16 * IO (modulo
2**32) for every pair. The cases are independent, so pytest-xdist can run them in parallel:
`pytest -n 2 examples/python/test_sweep.py`."""

import itertools

import pytest

import zarn

PITCHES = [0, 1, 440, 1000, 0x7fffffff, 0x80000000, 0xffffffff]
IOS = [0, 1, 2, 100, -1, -0x8000000]


@pytest.mark.parametrize("pitch,io", itertools.product(PITCHES, IOS))
def test_tuner_follows_pitch_and_io(demo: zarn.Core, pitch: int, io: int) -> None:
    demo.registers["PTCH"] = pitch
    demo.registers["IO"] = io
    demo.run(cycles=100)
    assert demo.outputs["TUNER"] == (pitch + 16 * io) % 2**32


@pytest.mark.parametrize("clock", range(0, 800, 40))
def test_a_change_at_any_clock_shows_within_a_loop(demo: zarn.Core, clock: int) -> None:
    """The same input change scheduled at different clocks: the output follows within one pass
    of the tuner's loop (seven instructions, 56 clocks)."""
    demo.at(clock, "PTCH", 12345)
    demo.run(clocks=clock + 7 * 8 * 2)
    assert demo.outputs["TUNER"] == 12345
