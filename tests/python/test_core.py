"""zarn.Core: runs in C++ against clock-by-clock stepping, the changes made from outside, the
views, and arguments that must be refused without harm to the interpreter."""

import gc
import random
import signal

import pytest

import zarn
from conftest import DEMO, EXAMPLES, PROLOGUE, write

MEMBERS = ("id", "time_2", "oc", "pc", "pcr_3", "pcr_4", "a", "b", "rbus_rd_data_3", "pop_er",
           "psh_er", "cla_i", "xsr_i", "isr_i", "clt", "irq", "clt_pend", "irq_pend", "clt_sr",
           "irq_sr", "armed", "insvc", "error_reg", "io_wr_reg", "io_rd_reg", "uart_tx_reg",
           "uart_rx_reg", "spi_wr_reg", "spi_rd_reg", "spdif_l_rd_reg", "spdif_r_rd_reg",
           "pitch_rd_reg", "volume_rd_reg", "tuner_wr_reg", "lcd_wr_reg", "enc_rd_reg", "clt_0",
           "irq_0", "oc_0", "pc_0")


def everything(core):
    """Every member, the whole state and the FIFO contents."""
    fifos = [(f.level, f.peek()) for f in (core.uart_tx_fifo, core.uart_rx_fifo, core.lcd_fifo)]
    return {m: getattr(core, m) for m in MEMBERS} | core.state() | {"fifos_words": fifos}


def random_events(rng, clocks):
    """Changes from outside at random clocks: (clock, target, value)."""
    kinds = [("IO", lambda: rng.randrange(-8, 8)), ("PTCH", lambda: rng.getrandbits(32)),
             ("U_RX", lambda: bytes(rng.randrange(256) for _ in range(rng.randrange(1, 700)))),
             ("isr", lambda: rng.sample(range(8), rng.randrange(1, 3))),
             ("xsr", lambda: [4]), ("clr", lambda: [rng.randrange(8)]), ("cla", lambda: None)]
    events = []
    for _ in range(40):
        target, value = rng.choice(kinds)
        events.append((rng.randrange(clocks), target, value()))
    return sorted(events, key=lambda e: e[0])


def apply_now(core, target, value):
    """The same change through the immediate API."""
    if target == "U_RX":
        core.uart_write(value)
    elif target in ("isr", "xsr"):
        core.interrupt(value, armed_only=target == "xsr")
    elif target == "clr":
        core.clear(value)
    elif target == "cla":
        core.clear()
    else:
        core.registers[target] = value


@pytest.mark.parametrize("seed", range(3))
def test_runs_equal_clock_by_clock_stepping(seed):
    """Scheduled events and a stimulus file, run in random stretches, give the state that
    stepping clock by clock with the same changes made by hand gives."""
    rng = random.Random(seed)
    clocks = 6000
    events = random_events(rng, clocks)
    fast, slow = zarn.Core(DEMO), zarn.Core(DEMO)
    for core in (fast, slow):
        core.stimulus(str(EXAMPLES / "pitch_sweep.stim"))
    for clock, target, value in events:
        fast.at(clock, target, value)
    while fast.clock < clocks:
        fast.run(clocks=min(rng.choice([1, 7, 8, 13, 64, 999]), clocks - fast.clock))
    pending = list(events)
    while slow.clock < clocks:
        while pending and pending[0][0] == slow.clock:
            apply_now(slow, *pending.pop(0)[1:])
        slow.clk()
    assert fast.scheduled == 0
    assert fast.uart_read() == slow.uart_read()
    ours, theirs = everything(fast), everything(slow)
    assert [k for k in ours if ours[k] != theirs[k]] == []


def test_run_counts_and_halt():
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    assert core.run(clocks=5).clocks == 5 and core.clock == 5
    assert core.run(cycles=3).clocks == 24
    core.cycle()
    core.clk()
    assert core.clock == 38 and core.time_2 == 7 + 38
    r = core.run(cycles=10**6, until_halt=True)
    assert r.halted and r.reason == "halt" and core.halted
    assert core.uart_read() == b"Hello, world!\n"
    # Already halted: a run with until_halt runs nothing.
    assert core.run(until_halt=True).clocks == 0
    # An event still to come keeps the run going until the clock after it.
    core.at(core.clock + 100, "IO", 1)
    assert not core.halted
    assert core.run(until_halt=True).clocks == 101


@pytest.mark.parametrize("feed", ["uart_write", "at", "stimulus"])
def test_bytes_a_halted_program_never_reads_do_not_keep_it_running(feed):
    # More bytes than the receive FIFO holds: the rest waits for room that never comes.
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    data = b"q" * 1100
    if feed == "uart_write":
        core.uart_write(data)
    elif feed == "at":
        core.at(0, "U_RX", data)
    else:
        core.stimulus(text='0 U_RX "%s"\n' % data.decode())
    r = core.run(cycles=5000, until_halt=True)
    # The halt: the clock at which thread 0's hlt reaches stage 0.
    assert r.reason == "halt" and r.clocks == 599 and core.halted


def test_a_long_run_stops_on_a_signal():
    core = zarn.Core(DEMO)  # never halts

    def stop(*_):
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, stop)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(KeyboardInterrupt):
            core.run(until_halt=True)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert core.clock > 0 and core.clock % 8 == 0
    core.run(cycles=1)  # still usable


def test_outside_changes_reach_the_program():
    core = zarn.Core(str(EXAMPLES / "uart_sum.zsm"))
    core.uart_rx_fifo.push(5)
    core.uart_rx_fifo.push(0x10)
    core.run(cycles=100)
    # IO reads the input, and drives out what the program wrote.
    assert core.registers["io"] == 0 and core.outputs["IO"] == 21
    assert core.threads[0].stacks[0].top == 21

    core = zarn.Core(DEMO)
    core.run(cycles=500)
    core.registers["PTCH"], core.registers["IO"] = 1000, 2
    core.run(cycles=100)
    assert core.outputs["TUNER"] == 1032 and core.pitch_rd_reg == 1000
    count = core.address("@irq_count")
    served = core.read(count)
    core.interrupt(4, armed_only=True)
    core.run(cycles=100)
    assert core.read(count) == served + 1 and core.uart_read().endswith(b"!")
    core.at(core.clock + 50, "isr", "all")
    core.run(cycles=100)
    assert core.read(count) == served + 2


def test_uart_output_and_input_beyond_the_fifo():
    text = bytes(range(256)) * 12  # three times the receive FIFO
    core = zarn.Core(str(EXAMPLES / "echo.zsm"))
    core.uart_write(text)
    assert core.uart_rx_fifo.full
    core.run(cycles=20000)
    assert core.uart_read() == text and core.uart_read() == b""
    core.uart_write(bytearray(b"ab"))
    core.uart_write(memoryview(b"cd"))
    core.uart_write([101, 102])
    core.uart_write("\u00e9")  # a str goes as UTF-8
    core.run(cycles=100)
    assert core.uart_read() == b"abcdef\xc3\xa9"
    # Without draining, the transmit FIFO fills as the hardware's would and drops the rest.
    core = zarn.Core(str(EXAMPLES / "echo.zsm"), uart_drain=False)
    core.uart_write(text)
    core.run(cycles=20000)
    assert core.uart_tx_fifo.level == zarn.FIFO_DEPTH
    assert core.uart_read() == text[:zarn.FIFO_DEPTH]


def test_memory_and_stacks_read_and_written():
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    text = core.address("@text")
    core.memory[text:text + 5] = b"HELLO"
    assert core.read(text, 2) == 0x4548
    core.write(text + 5, -1, 1)
    assert core.memory[text + 5] == 0xff
    core.run(until_halt=True)
    assert core.uart_read() == b"HELLO\xff world!\n"

    stack = core.threads[3].stacks[6]
    for v in (1, -2, 2**32 - 1):
        stack.push(v)
    assert stack.entries == (-1, -2, 1) and len(stack) == 3 and stack[-1] == 1
    stack[1] = 7
    assert list(stack) == [-1, 7, 1] and stack.pop() == -1 and stack.top == 7
    # The views show what the stack holds after a change by hand, as the simulator's do.
    assert core.state()["threads"][3]["stacks"][6]["entries"] == [7, 1]
    while len(stack) < zarn.STACK_DEPTH:
        stack.push(0)
    with pytest.raises(IndexError, match="full"):
        stack.push(1)
    stack.clear()
    with pytest.raises(IndexError, match="empty"):
        stack.pop()
    assert stack.top is None and not stack.push_error


def test_views_outlive_their_core():
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    mem, thread, regs, fifo = core.memory, core.threads[0], core.registers, core.lcd_fifo
    stack = thread.stacks[1]
    del core
    gc.collect()
    mem[0x100] = 1
    assert mem[0x100] == 1 and thread.pc == 0 and regs["VECT"] == 0x13040000
    assert len(stack) == 0 and fifo.level == 0


def test_a_failed_assembly_leaves_a_usable_core(work):
    bad = write("bad.zsm", PROLOGUE + "@main {\n  pc := @nowhere\n}\n")
    with pytest.raises(zarn.AssemblyError):
        zarn.Core(bad)
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    image = bytes(core.memory)
    asm = core.load(bad, check=False)
    assert not asm.ok and core.assembly is asm
    assert bytes(core.memory) == image  # as cfg leaves it: a pass before the image failed
    core.run(cycles=100)
    assert core.uart_read() == b"Hello, world!\n"
    assert len(core.state()["threads"]) == 8 and core.threads[0].text
    with pytest.raises(zarn.AssemblyError):
        core.load(zarn.assemble(bad))
    core.load(zarn.assemble(str(EXAMPLES / "countdown.zsm")))
    assert core.clock == 0 and core.symbols["@main.loop"].kind == "label"


def test_members_and_views_after_reset():
    core = zarn.Core(DEMO)
    core.run(cycles=300)
    core.reset()
    assert core.id == (1, 0, 7, 6, 5, 4, 3, 2) and core.pc == (4, 0, 28, 24, 20, 16, 12, 8)
    assert core.time_2 == 7 and core.clt_pend == 0xff and core.clock == 0
    assert [t.pc for t in core.threads] == [4 * t for t in range(8)]
    core.cla_i, core.xsr_i, core.error_reg = True, 0x10, 3
    assert (core.cla_i, core.xsr_i, core.error_reg) == (True, 0x10, 3)


def refusals():
    """(what a script does, the exception it gets, part of its message)."""
    return [
        (lambda c: c.threads[8], IndexError, "out of range"),
        (lambda c: c.threads[0].stacks[-9], IndexError, "out of range"),
        (lambda c: c.threads[0].stacks[0][0], IndexError, "stack entry"),
        (lambda c: c.read(zarn.MEMORY_SIZE), ValueError, "address"),
        (lambda c: c.read(-1), ValueError, "address"),
        (lambda c: c.read(zarn.MEMORY_SIZE - 2, 4), ValueError, "past the end"),
        (lambda c: c.read(0, 5), ValueError, "size"),
        (lambda c: c.write(0, 256, 1), ValueError, "value"),
        (lambda c: c.write(0, 2**32), ValueError, "value"),
        (lambda c: c.write(0, 1.5), TypeError, "int"),
        (lambda c: c.memory[zarn.MEMORY_SIZE], IndexError, ""),
        (lambda c: c.run(), TypeError, "clocks, cycles"),
        (lambda c: c.run(clocks=1, cycles=1), TypeError, "not both"),
        (lambda c: c.run(clocks=-1), ValueError, "negative"),
        (lambda c: c.run(clocks=2**64), ValueError, "range"),
        (lambda c: c.run(cycles=2**62), ValueError, "range"),
        (lambda c: c.run(clocks="10"), TypeError, "int"),
        (lambda c: c.interrupt(8), ValueError, "thread"),
        (lambda c: c.interrupt([0, -1]), ValueError, "thread"),
        (lambda c: c.interrupt("some"), ValueError, "all"),
        (lambda c: c.clear(True), TypeError, "bool"),
        (lambda c: c.registers["NOPE"], KeyError, "registers"),
        (lambda c: c.registers[7], KeyError, "address 7"),
        (lambda c: c.registers[15], IndexError, "register address"),
        (lambda c: c.registers.__setitem__("U_TX", 1), ValueError, "not an input"),
        (lambda c: c.registers.__setitem__("IO", 2**32), ValueError, "range"),
        (lambda c: c.outputs["PTCH"], KeyError, "drives nothing"),
        (lambda c: c.threads[0].stacks[0].push(-2**31 - 1), ValueError, "range"),
        (lambda c: c.uart_write([300]), ValueError, "byte"),
        (lambda c: c.uart_write(3), TypeError, "bytes"),
        (lambda c: c.stimulus(text=b"0 IO 1"), TypeError, "str"),
        (lambda c: c.run(clocks=9) and c.at(8, "IO", 1), ValueError, "has passed"),
        (lambda c: c.at(10, "TUNER", 1), ValueError, "unknown target"),
        (lambda c: c.at(10, "IO"), TypeError, "needs a value"),
        (lambda c: c.at(10, "cla", 1), TypeError, "no value"),
        (lambda c: c.stimulus("missing.stim"), FileNotFoundError, "missing.stim"),
        (lambda c: c.stimulus(text="0 NOPE 1\n"), ValueError, "<text>:1: error:"),
        (lambda c: c.load("a\0b.zsm"), ValueError, "null character"),
        (lambda c: c.load(3), TypeError, "PathLike"),
        (lambda c: c.load(zarn.assemble(str(EXAMPLES / "hello.zsm")), include_dirs=["x"]),
         TypeError, "Assembly"),
        (lambda c: c.address("@nowhere"), ValueError, "unknown label"),
        (lambda c: c.label(zarn.MEMORY_SIZE), ValueError, "address"),
        (lambda c: setattr(c, "xsr_i", 256), ValueError, "xsr_i"),
        (lambda c: setattr(c, "pc", 0), AttributeError, ""),
    ]


@pytest.mark.parametrize("action,error,text", refusals())
def test_bad_arguments_are_refused(action, error, text):
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    with pytest.raises(error, match=text):
        action(core)
    core.run(until_halt=True)  # and the core goes on
    assert core.uart_read() == b"Hello, world!\n"


def test_memory_is_read_and_written_by_labels():
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    text = core.address("@text")
    assert core.read("@text", size=1) == ord("H") and core.read("@text+1", 1) == ord("e")
    core.write("@text+2", 0x5A, size=1)
    assert core.memory[text + 2] == 0x5A
    with pytest.raises(ValueError, match="unknown label @nowhere"):
        core.read("@nowhere")
    with pytest.raises(ValueError, match="out of range 0 .. 16383"):
        core.write("@text+0x4000", 1)


def test_threads_show_their_instruction_with_labels():
    core = zarn.Core(str(EXAMPLES / "countdown.zsm"))
    core.break_at(0x26)
    assert core.run(cycles=100).reason == "hit"
    t = core.threads[0]
    assert (t.text, t.text_labels) == ("(s0 != 0) ? pc -= 0x9", "(s0 != 0) ? pc := @main.loop")
    assert core.state()["threads"][0]["text_labels"] == t.text_labels
