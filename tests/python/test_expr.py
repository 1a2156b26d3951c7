"""Core.eval: the simulator's expressions from a script, against the state the module shows."""

import pytest

import zarn
from conftest import EXAMPLES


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
