"""Core.eval: the simulator's expressions from a script, against the state the module shows."""

import pytest

import zarn
from conftest import DEMO, EXAMPLES


def test_values_follow_the_state():
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    core.run(cycles=20)
    text = core.address("@text")
    assert core.eval("mem8[@text]") == core.memory[text] == ord("H")
    assert core.eval("mem32[@text + 1]") == core.read(text + 1, 4)
    assert core.eval("clock") == core.session_clock
    for t in range(zarn.THREADS):
        assert core.eval("t", thread=t) == t
        assert core.eval("pc", thread=t) == core.threads[t].pc
        assert core.eval("lvl0 + lvl7", thread=t) == (core.threads[t].stacks[0].level
                                                       + core.threads[t].stacks[7].level)
    core.threads[2].stacks[1].push(-1)
    assert core.eval("s1", thread=2) == 0xFFFFFFFF  # a word reads as unsigned
    assert core.eval("sx(s1) == -1", thread=2) == 1
    assert core.eval("(1 << 40) - 1") == 2**40 - 1
    assert core.eval("-1") == -1


def test_registers_peek():
    core = zarn.Core(str(EXAMPLES / "echo.zsm"), uart_drain=False)
    core.registers["IO"] = 0x41
    core.uart_rx_fifo.push(0x70)
    assert core.eval("IO") == 0x41 == core.registers["IO"]
    assert core.eval("U_RX") == core.eval("u_rx") == 0x70
    assert core.uart_rx_fifo.level == 1  # never popped


@pytest.mark.parametrize("text, message", [
    ("1 + cnt", "unknown name `cnt` at column 5"),
    ("mem32[@nowhere]", "unknown label `@nowhere` at column 7"),
    ("old", "known only in a write's condition: `old` at column 1"),
    ("1 / (t - t)", "division by zero `/` at column 3"),
    ("", "empty expression"),
])
def test_errors(text, message):
    core = zarn.Core()
    with pytest.raises(ValueError) as e:
        core.eval(text)
    assert str(e.value) == message


def test_bad_arguments():
    core = zarn.Core()
    with pytest.raises(ValueError):
        core.eval("t", thread=8)
    with pytest.raises(TypeError):
        core.eval(5)


def demo_core():
    return zarn.Core(str(DEMO))


def test_conditions_pick_the_hits_and_skip_counts_only_those():
    plain = demo_core()
    plain.watch_register("IO", value=3)
    want = plain.run(cycles=2000).hit
    core = demo_core()
    p = core.watch_register("IO", condition="new == old + 1 && new >= 2", skip=1)
    hit = core.run(cycles=2000).hit
    assert (hit.clock, hit.new, hit.thread) == (want.clock, want.new, want.thread)
    assert p.condition == "new == old + 1 && new >= 2" and p.hits == 2 and p.faults == 0


def test_a_failing_condition_is_false_and_counted():
    core = demo_core()
    p = core.break_at("@counter.loop", condition="1 / (t - 1)")
    assert core.run(cycles=1000).reason == "clocks"
    assert p.hits == 0 and p.faults == 3  # thread 1 at clocks 32, 3280 and 6528


def test_log_points_go_on_and_log():
    core = demo_core()
    b = core.break_at("@counter.loop", log="t{t} io={IO:x}")
    w = core.watch_register("IO", log=True)
    assert (b.log, w.log) == ("t{t} io={IO:x}", True)
    assert core.run(cycles=900).reason == "clocks"
    lines = core.log
    assert [str(line) for line in lines[:2]] == [
        "clock 32, 1: t1 io=0",
        "clock 42, 2: write IO by thread 1 at 0x54 @counter.loop+0x3 (0 -> 0x1)"]
    assert [line.point for line in lines] == [1, 2] * 3
    assert lines[1].hit.new == 1 and lines[1].clock == 42 and lines[1].text.startswith("write IO")
    assert b.hits == 3
    core.clear_log()
    assert core.log == []


def test_on_hit_decides_whether_to_stop():
    core = demo_core()
    core.watch_register("IO", log=True)
    seen = []

    def on_hit(hit):
        seen.append((hit.clock, hit.new, core.eval("IO")))
        return hit.new == 2

    core.on_hit = on_hit
    assert core.on_hit is on_hit
    r = core.run(cycles=2000)
    assert r.reason == "hit" and r.hit.new == 2 and [s[1] for s in seen] == [1, 2]
    core.on_hit = lambda hit: 1 // 0
    with pytest.raises(ZeroDivisionError):
        core.run(cycles=2000)
    core.on_hit = None
    assert core.run(cycles=10).reason == "clocks"
    with pytest.raises(TypeError):
        core.on_hit = 5


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(condition="cnt"), ValueError, "condition: unknown name `cnt` at column 1"),
    (dict(condition="old"), ValueError, "condition: known only in a write's condition: `old` at column 1"),
    (dict(log="n={t"), ValueError, "log text: unclosed `{` at column 3"),
    (dict(condition=3), TypeError, "condition must be a str"),
    (dict(log=3), TypeError, "log must be a bool or a str"),
])
def test_bad_conditions_and_texts(kwargs, error, message):
    core = demo_core()
    with pytest.raises(error) as e:
        core.break_at("@counter.loop", **kwargs)
    assert str(e.value) == message
    assert core.points == ()
