"""Save states from Python: a Core saved at clock N and made again from the state runs on as the
first one does (a stimulus in flight, UART bytes waiting); pickling, deep copies and fork give the
same bytes and an independent Core; bad states are refused with what is wrong with them."""

import copy
import pickle

import pytest
import zarn
from conftest import DEMO, write

STIM = """0 PTCH 100 every 50 times 1000 step 7
10 U_RX "0123456789abcdef" 1 2 3
20 VOL 9 every 333
700 isr 3
"""


def demo():
    c = zarn.Core(DEMO, uart_drain=False)
    c.stimulus(text=STIM)
    c.uart_write(bytes(range(128)) * 9)  # more than the receive FIFO holds: bytes wait
    return c


@pytest.mark.parametrize("n", [0, 5, 1234])
@pytest.mark.parametrize("how", ["file", "bytes", "pickle", "deepcopy", "fork"])
def test_a_copy_runs_on_as_the_first(n, how):
    a = demo()
    a.run(clocks=n)
    if how == "file":
        a.save("a.state")
        b = zarn.Core.from_state("a.state", uart_drain=False)
    elif how == "bytes":
        b = zarn.Core.from_state(a.save(), uart_drain=False)
    elif how == "pickle":
        b = pickle.loads(pickle.dumps(a))
    elif how == "deepcopy":
        b = copy.deepcopy(a)
    else:
        b = a.fork()
    assert b.save() == a.save()
    assert (b.clock, b.session_clock) == (a.clock, a.session_clock)
    for m in (1, 800, 3000):
        a.run(clocks=m)
        b.run(clocks=m)
        assert b.save() == a.save(), (how, n, m)
    assert b.state() == a.state()
    assert b.label(b.pc_0[0]) == a.label(a.pc_0[0])  # the program's symbols came along


def test_copies_are_independent_and_keep_their_settings():
    a = zarn.Core(DEMO, uart_drain=False, history=1 << 20)
    a.run(cycles=10)
    a.break_at("@tuner.loop")
    b = a.fork()
    assert b.uart_drain is False
    assert b.points == ()  # points, history and callbacks stay with the Core they were set on
    b.run(cycles=100)
    assert a.clock == 80 and b.clock == 880
    c = pickle.loads(pickle.dumps(a))
    assert c.uart_drain is False and c.clock == 80


def test_a_fork_and_its_original_never_show_each_others_changes():
    a = zarn.Core(DEMO, uart_drain=False)
    a.run(clocks=500)
    b = a.fork()
    symbols, state_b = b.symbols, b.state()
    frames = [t.frames for t in b.threads]  # their files and lines come from the notes
    a.load(write("other.zsm", "@other nop\n  pc := @other\n"))  # a new program in the original
    assert "@other" in a.symbols and "@other" not in b.symbols
    assert b.symbols.keys() == symbols.keys() and b.state() == state_b
    assert [t.frames for t in b.threads] == frames
    b.memory[0x100] = 0x5A  # through the buffer, and by a run
    b.run(clocks=3000)
    assert a.memory[0x100] != 0x5A and a.clock == 0
    c = a.fork()
    c.load(DEMO)
    assert "@other" in a.symbols and a.label(0) == "@other"


def test_bad_states_are_refused_with_what_is_wrong():
    a = demo()
    good = a.save()
    for state, message in [
        (b"", "not a save state"),
        (good[:20], "truncated: the header ends after 20 bytes"),
        (good[:-1], "truncated: "),
        (good + b"\0", "altered: bytes follow"),
        (good[:28] + bytes([good[28] ^ 1]) + good[29:], "altered: the checksum"),
        (good[:8] + b"\x09" + good[9:], "save-state format 9, this build reads format 1"),
    ]:
        with pytest.raises(ValueError, match=message):
            zarn.Core.from_state(state)
    with pytest.raises(FileNotFoundError):
        zarn.Core.from_state("missing.state")
    with pytest.raises(TypeError):
        zarn.Core.from_state(12)
    with pytest.raises(OSError, match="cannot write the save state"):
        a.save("no/such/dir/a.state")


def test_scheduled_events_cannot_be_saved():
    a = demo()
    a.at(5000, "IO", 7)
    with pytest.raises(ValueError, match="cannot hold the 1 scheduled event"):
        a.save()
    with pytest.raises(ValueError):
        pickle.dumps(a)
    a.run(clocks=6000)
    assert len(a.save()) > 0
