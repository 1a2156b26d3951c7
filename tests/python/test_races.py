"""The race finder from Python: watch_races and Core.races on a known lost update, runs that stop
at one, ranges, writes through the buffer (which race with nothing) and going back."""

import pathlib

import pytest

import zarn
from conftest import SRC, write

LOST = str(SRC / "tests" / "data" / "lost_update.zsm")


def loop(core):
    return core.address("@inc.loop")


def test_races_are_counted_and_runs_go_on():
    core = zarn.Core(LOST)
    point = core.watch_races()
    assert point.kind == "race" and point.address == 0 and point.size == 0x4000
    result = core.run(clocks=200)
    assert result.clocks == 200
    [race] = core.races
    assert race["count"] == 4 and race["clocks"] == [52, 92, 132, 172]
    assert (race["clock"], race["thread"]) == (52, 1)
    assert (race["pc"], race["read_pc"], race["other_pc"]) == (loop(core) + 5, loop(core),
                                                               loop(core) + 5)
    assert race["label"] == "@inc.loop+0x5"
    assert race["first"].kind == "race" and race["first"].point == point.id
    assert point.hits == 4


def test_a_run_stops_at_a_race_with_its_three_accesses():
    core = zarn.Core(LOST)
    core.watch_races(0x200, 4, stop=True)
    result = core.run(clocks=1000)
    [hit] = result.hits
    assert (hit.clock, hit.thread, hit.pc) == (52, 1, loop(core) + 5)
    assert (hit.address, hit.size, hit.access, hit.old, hit.new) == (0x200, 4, "w", 1, 1)
    assert hit.race["read"] == {"clock": 37, "thread": 1, "pc": loop(core),
                                "label": "@inc.loop", "value": 0}
    assert hit.race["other"] == {"clock": 51, "thread": 0, "pc": loop(core) + 5,
                                 "label": "@inc.loop+0x5", "value": 1}
    assert str(hit).startswith("1: race on 4 bytes at 0x200: thread 1 writes at 0x26")


@pytest.mark.parametrize("args, kwargs, found", [
    ((0x203,), {}, True),                 # one byte of the word
    ((0x204, 16), {}, False),             # beside it
    ((), {"thread": 0}, False),           # thread 0 loses nothing
    ((), {"condition": "t == 1"}, True),
    ((), {"condition": "new != old"}, False),
])
def test_ranges_threads_and_conditions(args, kwargs, found):
    core = zarn.Core(LOST)
    core.watch_races(*args, **kwargs)
    core.run(clocks=200)
    assert bool(core.races) == found


def test_buffer_writes_race_with_nothing():
    alone = pathlib.Path(LOST).read_text().replace("0x04 pc := @inc", "0x04 hlt")
    core = zarn.Core(write("alone.zsm", alone))  # only thread 0 adds
    core.watch_races()
    for _ in range(100):
        core.run(clocks=5)
        core.memory[0x200] = 9
    assert core.races == []


def test_going_back_drops_later_races_and_finds_them_again():
    core = zarn.Core(LOST, history=True)
    races = core.watch_races()
    writes = core.watch(0x200, 4, log=True)  # 51, 52, 91, 92, ...
    core.run(clocks=200)
    core.go_to(100)
    assert core.races[0]["clocks"] == [52, 92]
    # The counts of every point are those of the time line up to here, too.
    assert (races.hits, writes.hits) == (2, 4)
    core.go_to(45)  # between the read and the other write of the first race
    core.clear_races()
    core.run(clocks=155)
    assert core.races[0]["clocks"] == [52, 92, 132, 172]


def test_bad_arguments():
    core = zarn.Core(LOST)
    with pytest.raises(ValueError):
        core.watch_races(0x3ffe, 4)
    with pytest.raises(ValueError):
        core.watch_races(size=4)
    with pytest.raises(ValueError):
        core.watch_races(condition="1 +")
