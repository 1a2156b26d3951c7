"""The debugger through zarn.Core: every kind of point against `zarn run --break/--watch` (the
engine's other client), going back and forward again against a fresh run with every kind of
change a script makes on the way, the searches back, steps, and refused arguments."""

import json
import signal
import subprocess

import pytest

import zarn
from conftest import EXAMPLES, SRC, write
from test_core import everything
from test_versus_tool import first_difference

POINTS = SRC / "tests" / "data" / "points.zsm"  # every thread busy with something a point sees
CALLS = SRC / "tests" / "data" / "calls.zsm"

# (the tool's argument, the same point through the module, the tool's stimulus or None)
KINDS = {
    "break": ("--break=@t1loop,t=3", lambda c: c.break_at("@t1loop", thread=3), None),
    "memory": ("--watch=0x200,v=5", lambda c: c.watch(0x200, value=5), None),
    "memory_word": ("--watch=0x3ffe..0x3fff", lambda c: c.watch(0x3ffe, 2), None),
    "memory_read": ("--watch=@magic+3,r", lambda c: c.watch("@magic+3", access="r"), None),
    "register": ("--watch=reg=IO,w", lambda c: c.watch_register("IO"), None),
    "register_read": ("--watch=reg=IO,r,t=2,skip=1",
                      lambda c: c.watch_register("IO", access="r", thread=2, skip=1), None),
    "stack_error": ("--watch=serr", lambda c: c.watch_event("stack_error"), None),
    "error": ("--watch=err", lambda c: c.watch_event("err"), None),
    "interrupt": ("--watch=irq", lambda c: c.watch_event("interrupt"), None),
    "return": ("--watch=irt", lambda c: c.watch_event("return"), None),
    "halt": ("--watch=hlt,t=7", lambda c: c.watch_event("halt", thread=7), None),
    # the clear that the stimulus (or at()) asks for, after the clears every reset makes
    "clear": ("--watch=clr,t=2,skip=1", lambda c: c.watch_event("clr", thread=2, skip=1), 300),
}


def tool_stop(tool, args):
    """`zarn run` of the points program to its first hit: the state then and the hit's line."""
    cmd = [tool, "run", str(POINTS), "--cycles", "1000", "--no-files", "--io", "0x777",
           "--state", "state.json", "--state-mem", "all"] + args
    done = subprocess.run(cmd, capture_output=True, check=False, text=True)
    assert done.returncode == 4, done.stderr  # a point ended the run
    with open("state.json", encoding="utf-8") as f:
        state = json.load(f)
    for key in ("cycles", "symbols", "stop"):
        state.pop(key)
    state["memory"] = bytes.fromhex(state.pop("memory")[0]["hex"])
    return state, done.stderr


def points_core():
    core = zarn.Core(POINTS)
    core.registers["IO"] = 0x777
    return core


@pytest.mark.parametrize("name", sorted(KINDS))
def test_every_kind_of_point_stops_where_the_tool_does(name, tool):
    arg, add, clear_at = KINDS[name]
    args = [arg]
    if clear_at is not None:
        args += ["--stim", write("clear.stim", f"{clear_at} clr 2\n")]
    theirs, line = tool_stop(tool, args)
    core = points_core()
    if clear_at is not None:
        core.at(clear_at, "clr", [2])
    point = add(core)
    skip = point.skip
    r = core.run(cycles=1000)
    assert r.reason == "hit" and r.clocks == theirs["clocks"]
    hit = r.hit
    assert f"zarn run: {hit.text}\n" == line
    assert hit.point == point.id and hit.kind == point.kind and hit.clock == r.clocks
    assert point.hits == 1 + skip and point.skip == 0  # the hits passed over count too
    assert hit.thread == r.thread and (hit.thread is None) == (hit.pc is None)
    if hit.thread is not None:
        assert hit.label == core.label(hit.pc)
    assert first_difference(core.state(), theirs) is None, first_difference(core.state(), theirs)


def test_hit_values_and_point_list():
    core = points_core()
    w = core.watch(0x200, value=5)
    r = core.run(cycles=1000)
    assert (r.hit.address, r.hit.size, r.hit.access, r.hit.old, r.hit.new) == (0x200, 1, "w", 0x68, 5)
    assert (r.hit.thread, r.hit.label) == (1, "@t1loop+0x3")
    reg = core.watch_register("IO", access="rw", enabled=False)
    brk = core.break_at("@t1loop", once=True)
    assert core.points == (w, reg, brk) and [p.id for p in core.points] == [1, 2, 3]
    assert (reg.kind, reg.access, reg.enabled, reg.size) == ("register", "rw", False, None)
    assert w.hits == 1 and w.value == 5 and w.size == 1 and brk.thread is None
    assert "0x200" in w.text and repr(brk).startswith("<Point 3:")
    w.disable()
    r = core.run(cycles=1000)
    assert r.reason == "hit" and r.hit.kind == "break" and brk.deleted  # once: gone after its hit
    assert core.points == (w, reg)
    with pytest.raises(ValueError, match="deleted"):
        brk.enable()
    reg.enabled = True
    r = core.run(cycles=1000)
    assert r.hit.point == reg.id and r.hit.old is not None
    core.enable_points(False)
    assert core.run(cycles=100).reason == "clocks"
    core.delete_points()
    assert core.points == () and w.deleted


def record(changes, clocks, history):
    """A run of the echo program with the changes made at their clocks, and everything about the
    core (members, state, FIFO contents) after the changes at each of those clocks."""
    core = zarn.Core(EXAMPLES / "echo.zsm", history=history)
    states = {}
    for at, change in changes:
        core.run(clocks=at - core.session_clock)
        change(core)
        states[at] = everything(core)
    core.run(clocks=clocks - core.session_clock)
    return core, states


def set_stack_entry(core):
    core.threads[3].stacks[2].push(7)
    core.threads[3].stacks[2].push(8)
    core.threads[3].stacks[2][1] = -5


CHANGES = [
    (10, lambda c: c.memory.__setitem__(slice(0x1000, 0x1004), b"\x01\x02\x03\x04")),
    (10, lambda c: c.uart_write(b"hello, echo" * 120)),  # more than the receive FIFO holds
    (51, lambda c: c.write(0x2000, -2, 2)),
    (64, set_stack_entry),
    (70, lambda c: c.threads[3].stacks[2].pop()),
    (90, lambda c: c.threads[4].stacks[1].clear()),
    (91, lambda c: c.lcd_fifo.push(0x123)),
    (99, lambda c: c.lcd_fifo.pop()),
    (130, lambda c: setattr(c, "error_reg", 0x40)),
    (131, lambda c: c.registers.__setitem__("PTCH", 77)),
    (200, lambda c: c.interrupt([5])),
    (333, lambda c: c.clear([6])),
    (333, lambda c: c.at(900, "IO", 5)),
    (400, lambda c: c.stimulus(text="410 SPI 9\n420 U_RX \"late\"\n")),
    (555, lambda c: setattr(c, "cla_i", True)),
    (556, lambda c: setattr(c, "cla_i", False)),
    (600, lambda c: c.uart_read()),
    (777, lambda c: c.memory.__setitem__(0x3000, 0xee)),
    (1200, lambda c: c.reset()),
    (1300, lambda c: c.memory.__setitem__(0x3001, 0xdd)),
]


def test_going_back_and_forward_again_gives_a_fresh_run():
    fresh, fresh_states = record(CHANGES, 3000, history=False)
    core, _ = record(CHANGES, 3000, history=True)
    end = everything(fresh)
    assert first_difference(everything(core), end) is None
    assert core.uart_read() == fresh.uart_read()
    # Back to each clock at which a change was made, then forward to the end again.
    for at in sorted({at for at, _ in CHANGES}, reverse=True):
        core.go_to(at)
        assert first_difference(everything(core), fresh_states[at]) is None, at
        core.go_to(3000)
        assert first_difference(everything(core), end) is None, at
    # A replayed run collects the UART output the program sent then (up to the reset, which
    # drops what was not read).
    core.go_to(600)
    core.uart_read()
    core.go_to(1199)
    before_reset, _ = record([c for c in CHANGES if c[0] <= 600], 1199, history=False)
    sent = before_reset.uart_read()
    assert len(sent) > 10 and core.uart_read() == sent


def test_a_change_after_going_back_replaces_the_future():
    core = zarn.Core(EXAMPLES / "hello.zsm", history=True)
    text = core.address("@text")
    core.run(until_halt=True)
    assert core.uart_read() == b"Hello, world!\n"
    core.go_to(0)
    core.memory[text] = ord("J")  # through the buffer, found before the next run
    core.run(until_halt=True)
    assert core.uart_read() == b"Jello, world!\n"
    end = core.session_clock
    core.back(cycles=20)
    core.go_to(end)
    assert core.memory[text] == ord("J") and core.halted
    # The write is recorded at clock 0: the last write of that byte, from outside.
    hit = core.back_to_write(text)
    assert (hit.clock, hit.thread, hit.pc, hit.point) == (0, None, None, None)
    assert core.session_clock == 0 and core.memory[text] == ord("J")
    # Bytes the buffer left as they were are no write, even between two written ones.
    core.go_to(40)
    core.memory[0x3000:0x3003] = b"\x01\x00\x02"
    core.run(clocks=8)
    assert core.back_to_write(0x3002).clock == 40
    core.go_to(48)
    assert core.back_to_write(0x3001).clock == 0  # the load's


@pytest.mark.parametrize("schedule", [lambda c: c.at(800, "IO", 5),
                                      lambda c: c.stimulus(text="800 IO 5\n")])
def test_an_event_scheduled_after_going_back_replaces_the_future(schedule):
    def script(core, then_back):
        core.run(clocks=500)
        if then_back:  # a future with writes before and after the event's clock, gone back over
            core.run(clocks=100)
            core.write(0x3000, 0x11, 1)
            core.run(clocks=300)
            core.write(0x3004, 0x22, 1)
            core.run(clocks=100)
            core.go_to(500)
        schedule(core)
        core.run(clocks=500)

    core = zarn.Core(EXAMPLES / "echo.zsm", history=True)
    script(core, True)
    fresh = zarn.Core(EXAMPLES / "echo.zsm")
    script(fresh, False)
    assert core.read(0x3000, 1) == 0 and core.registers["IO"] == 5
    assert first_difference(everything(core), everything(fresh)) is None


def test_scheduled_events_keep_their_clock_across_a_reset_gone_back_over():
    core = zarn.Core(EXAMPLES / "uart_sum.zsm", history=True)
    core.run(clocks=300)
    core.reset()
    core.at(200, "U_RX", b"\x05\x06")  # 200 clocks after the reset
    core.run(clocks=100)
    core.go_to(150)  # before the reset
    core.go_to(600)  # forward across it and past the event
    fresh = zarn.Core(EXAMPLES / "uart_sum.zsm")
    fresh.run(clocks=300)
    fresh.reset()
    fresh.at(200, "U_RX", b"\x05\x06")
    fresh.run(clocks=300)
    assert core.scheduled == 0 and first_difference(core.state(), fresh.state()) is None


def test_back_to_hits_and_writes():
    core = points_core()
    core.history_size = True
    assert core.history_size == zarn.DEFAULT_HISTORY
    w = core.watch(0x200, thread=3)
    hits = [core.run(cycles=1000).hit.clock for _ in range(3)]
    assert core.session_clock == hits[-1]
    assert core.back_to_hit().clock == hits[-2] and core.session_clock == hits[-2]
    assert core.back_to_hit().clock == hits[-3]
    assert core.back_to_hit() is None and core.session_clock == hits[-3]  # none earlier
    core.go_to(hits[-1])
    w.delete()
    last = core.back_to_write(0x200)  # thread 1 writes the same byte too
    assert last.clock < hits[-1] and last.thread in (1, 3)
    assert core.memory[0x200] == last.new and last.text.startswith("write 0x200")
    core.back(clocks=last.clock)
    assert core.session_clock == 0 and core.back_to_write(0x200) is None
    core.history_size = 0
    assert core.history_start is None
    with pytest.raises(ValueError, match="no history"):
        core.back()


def test_step_over_and_finish():
    core = zarn.Core(CALLS)
    core.break_at("@after", thread=1, once=True)
    assert core.run(cycles=1000).reason == "hit"
    r = core.step_over(1)
    assert (r.reason, r.thread) == ("step", 1)
    assert core.threads[1].pc == core.address("@after") + 3 and core.threads[1].stacks[0].top == 4
    core = zarn.Core(CALLS)
    core.break_at("@inner", thread=2, once=True)
    core.run(cycles=1000)
    assert core.finish(2).reason == "step" and core.threads[2].pc == core.address("@mid")
    # A step that its clock limit ends goes on where it stopped when asked again.
    core.break_at("@after", thread=2, once=True)
    core.run(cycles=1000)
    assert core.step_over(2, clocks=3).reason == "clocks"
    assert core.step_over(2).reason == "step"
    assert core.threads[2].pc == core.address("@after") + 3
    # A step that can never be done, its thread halted with nothing to wake it, ends at the halt.
    core.run(until_halt=True)
    assert core.finish(2).reason == "halt"


# (how the step is asked for, the limit of its first part, where the thread must end)
STEPS_CUT_SHORT = [
    ("step_over", "@after", 8, "@after+0x3"),  # stopped inside the call, before its first call
    ("step_over", "@after", 40, "@after+0x3"),  # stopped deeper, inside @inner
    ("finish", "@outer", 16, "@after"),  # stopped inside @inner
]


@pytest.mark.parametrize("how,start,limit,end", STEPS_CUT_SHORT)
def test_a_step_cut_short_goes_on_when_asked_again(how, start, limit, end):
    core = zarn.Core(CALLS)
    core.break_at(start, thread=2, once=True)
    core.run(cycles=1000)
    assert getattr(core, how)(2, clocks=limit).reason == "clocks"
    r = getattr(core, how)(2)
    assert (r.reason, core.threads[2].label) == ("step", end)


def test_a_step_cut_short_is_not_resumed_after_something_else():
    core = zarn.Core(CALLS)
    core.break_at("@after", thread=2, once=True)
    core.run(cycles=1000)
    core.step_over(2, clocks=40)  # inside @inner, at an instruction that is no call
    assert core.step_over(1).thread == 1  # another thread's step: a step of its own
    assert core.step_over(2).clocks <= 16  # and thread 2's again a new one
    core.step_over(2, clocks=4)
    core.clk()  # any other run in between
    assert core.step_over(2).clocks <= 16


def refusals():
    """(what a script does, the exception it gets, part of its message)."""
    return [
        (lambda c: c.break_at(zarn.MEMORY_SIZE), ValueError, "address"),
        (lambda c: c.break_at("@nowhere"), ValueError, "unknown label"),
        (lambda c: c.break_at(1.5), TypeError, "address"),
        (lambda c: c.break_at(True), TypeError, "address"),
        (lambda c: c.break_at(0, thread=8), ValueError, "thread"),
        (lambda c: c.break_at(0, thread=True), TypeError, "bool"),
        (lambda c: c.break_at(0, skip=-1), ValueError, "skip"),
        (lambda c: c.watch(zarn.MEMORY_SIZE - 1, 2), ValueError, "past the end"),
        (lambda c: c.watch(0, 0), ValueError, "size"),
        (lambda c: c.watch(0, access="x"), ValueError, "access"),
        (lambda c: c.watch(0, access=1), TypeError, "access"),
        (lambda c: c.watch(0, value=2**32), ValueError, "value"),
        (lambda c: c.watch_register("NOPE"), ValueError, "NOPE"),
        (lambda c: c.watch_register(99), ValueError, "register"),
        (lambda c: c.watch_event("nap"), ValueError, "the events: stack_error"),
        (lambda c: c.watch_event(3), TypeError, "str"),
        (lambda c: c.step_over(8), ValueError, "thread"),
        (lambda c: c.step_over(True), TypeError, "bool"),
        (lambda c: c.finish(None), TypeError, "thread"),
        (lambda c: c.finish(0, clocks=-1), ValueError, "negative"),
        (lambda c: c.back(), ValueError, "no history"),
        (lambda c: c.back_to_hit(), ValueError, "no history"),
        (lambda c: c.back_to_write(zarn.MEMORY_SIZE), ValueError, "address"),
        (lambda c: setattr(c, "history_size", -1), ValueError, "negative"),
        (lambda c: setattr(c, "history_size", "big"), TypeError, "history"),
        (lambda c: setattr(c, "history_period", 0), ValueError, "history_period"),
    ]


def history_refusals():
    return [
        (lambda c: c.back(clocks=1, cycles=1), TypeError, "not both"),
        (lambda c: c.back(clocks=10**6), ValueError, "cannot go back"),
        (lambda c: c.back_to_hit(), ValueError, "no breakpoint"),
        (lambda c: c.go_to(-1), ValueError, "negative"),
    ]


@pytest.mark.parametrize("action,error,text", refusals())
def test_bad_arguments_are_refused(action, error, text):
    core = zarn.Core(EXAMPLES / "hello.zsm")
    with pytest.raises(error, match=text):
        action(core)
    assert core.points == ()
    core.run(until_halt=True)  # and the core goes on
    assert core.uart_read() == b"Hello, world!\n"


@pytest.mark.parametrize("action,error,text", history_refusals())
def test_bad_trips_through_the_history_are_refused(action, error, text):
    core = zarn.Core(EXAMPLES / "hello.zsm", history=True)
    core.run(cycles=10)
    with pytest.raises(error, match=text):
        action(core)
    assert core.session_clock == 80
    core.run(until_halt=True)
    assert core.uart_read() == b"Hello, world!\n"


def test_a_signal_handler_cannot_change_a_running_core():
    core = zarn.Core(EXAMPLES / "hello.zsm", history=True)
    core.run(until_halt=True)
    core.go_to(0)
    seen = []

    def handler(*_):
        try:
            core.back()
        except RuntimeError as e:
            seen.append(str(e))
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(KeyboardInterrupt):
            core.run(until_halt=False, clocks=10**12)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert len(seen) == 1 and "running" in seen[0]
    core.uart_read()  # what the runs so far collected: going back takes nothing back
    core.go_to(0)
    core.run(until_halt=True)
    assert core.uart_read() == b"Hello, world!\n"


@pytest.mark.parametrize("then_raise", [True, False])
def test_memory_a_signal_handler_writes_during_a_run_is_recorded(then_raise):
    core = zarn.Core(EXAMPLES / "echo.zsm", history=True)
    seen = []

    def handler(*_):
        if seen:  # the second alarm ends the run
            raise KeyboardInterrupt
        core.memory[0x3000] = 0x55
        seen.append(True)
        if then_raise:
            raise KeyboardInterrupt
        signal.setitimer(signal.ITIMER_REAL, 0.02)

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        with pytest.raises(KeyboardInterrupt):
            core.run(clocks=10**12)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    end = core.session_clock + 8
    core.run(clocks=8)
    core.go_to(0)
    core.go_to(end)
    assert core.memory[0x3000] == 0x55
    hit = core.back_to_write(0x3000)  # the handler's write, at the clock the run stood at
    assert hit.thread is None and 0 < hit.clock < end
    core.back()
    assert core.memory[0x3000] == 0


@pytest.mark.parametrize("start", [0, 3, 5, 8])
def test_a_run_until_halt_reports_a_point_on_the_last_hlt(start):
    # The halt is the clock at which the last thread's hlt reaches stage 0, whatever clock the
    # run starts at: a breakpoint there is reported, and a run with every thread halted runs
    # nothing.
    core = zarn.Core(str(EXAMPLES / "hello.zsm"))
    if start:
        core.run(clocks=start)
    core.break_at(0x31)
    r = core.run(cycles=10**4, until_halt=True)
    assert (r.reason, core.session_clock) == ("hit", 599)
    r = core.run(until_halt=True)
    assert (r.reason, r.clocks) == ("halt", 0)


def test_going_back_keeps_the_recorded_changes_ahead_for_the_halt():
    # A write made after a run to the halt, recorded; back before it, a run to the halt must not
    # end before the write is made again.
    core = zarn.Core(EXAMPLES / "hello.zsm", history=True)
    assert core.run(until_halt=True).reason == "halt"
    written_at = core.session_clock
    core.write(0x2000, 7, size=1)
    core.go_to(100)
    assert core.run(cycles=10**4, until_halt=True).reason == "halt"
    assert core.session_clock > written_at and core.memory[0x2000] == 7


def test_a_hit_applies_the_events_due_at_its_clock_before_the_stop():
    core = zarn.Core(EXAMPLES / "hello.zsm")
    core.stimulus(text="47 IO 7\n")
    core.break_at(0x25)
    r = core.run(cycles=100)
    assert (r.reason, core.clock) == ("hit", 47)
    assert core.state()["registers"][3]["rd"] == 7


def test_uart_output_of_a_replay_over_a_reset_is_delivered_once():
    core = zarn.Core(EXAMPLES / "hello.zsm", history=True)
    core.run(until_halt=True)
    assert core.uart_read() == b"Hello, world!\n"
    core.reset()
    core.go_to(0)
    core.run(cycles=10**4, until_halt=True)
    assert core.uart_read() == b"Hello, world!\n"


def test_finish_of_a_thread_in_no_subroutine_is_refused_at_once():
    core = zarn.Core(str(CALLS))
    with pytest.raises(ValueError, match="thread 2 is not in a subroutine"):
        core.finish(2)
    assert core.session_clock == 0


def test_frames_through_an_interrupt_forward_and_after_going_back(tmp_path):
    # Thread 1 is interrupted in its spin loop and its routine calls @inner; thread 0 nests two
    # calls. The frames after going back are those of a fresh run to the same clock.
    source = SRC / "tests" / "data" / "profile.zsm"
    core = zarn.Core(source, out_dir=tmp_path, history=True)
    kinds = lambda t: [f["kind"] for f in core.threads[t].frames]
    while kinds(1) != ["call", "irq", "top"]:
        core.run(1)
        assert core.clock < 3200
    at = core.clock
    inner, isr, top = core.threads[1].frames
    assert inner["at_label"] == "@inner" and inner["file"].endswith("profile_lib.zsm")
    assert isr["at_label"] == "@isr1" and isr["entry"] == 0x24 and isr["return"] == isr["site"]
    assert top["at"] == isr["site"] and top["at_label"].startswith("@worker.spin")
    assert core.state()["threads"][1]["frames"] == core.threads[1].frames
    core.run(2000)
    assert all(kinds(t) == ["top"] for t in range(8))  # every call returned, every thread halted
    for clock in (at, 3, at - 100, at + 57):
        core.go_to(core.session_clock - core.clock + clock)
        fresh = zarn.Core(source, out_dir=tmp_path)
        fresh.run(clock)
        assert [core.threads[t].frames for t in range(8)] == \
               [fresh.threads[t].frames for t in range(8)], clock


def test_back_step_finish_and_one_points_hits():
    core = zarn.Core(CALLS, history=True)
    core.go_to(50)  # thread 1 in @inner, called from @outer, called from @main

    def same_as_forward():
        fresh = zarn.Core(CALLS)
        fresh.run(clocks=core.session_clock)
        assert first_difference(core.state(), fresh.state()) is None

    assert core.back_step(1) == 48 and core.session_clock == 48
    same_as_forward()
    assert core.back_step(thread=1) == 40
    core.go_to(88)
    assert core.back_finish(1) == 32 and core.session_clock == 32  # at @main's call of @outer
    same_as_forward()
    with pytest.raises(ValueError, match="thread 1: not in a subroutine"):
        core.back_finish(1)
    with pytest.raises(ValueError, match="thread 7: thread halted"):
        core.back_finish(7)
    core.go_to(0)
    assert core.back_step(1) is None and core.session_clock == 0  # nothing earlier
    inner = core.break_at("@inner")
    rdone = core.break_at("@rdone", enabled=False)
    core.go_to(200)
    assert core.back_to_hit().clock == 137
    core.go_to(200)
    assert core.back_to_hit(point=inner.id).clock == 137  # thread 2's, as any point's
    hit = core.back_to_hit(point=inner)
    assert hit.clock == 136 and hit.thread == 1 and core.session_clock == 136
    assert core.back_to_hit(point=rdone) is None and core.session_clock == 136
    with pytest.raises(ValueError, match="no point 9"):
        core.back_to_hit(point=9)
    with pytest.raises(TypeError):
        core.back_step(True)
