"""The debugger in a firmware test: a watchpoint on the demo's interrupt counter shows that only the
service routine writes it, one more each time, and the history finds the write again later."""

import zarn


def test_only_the_service_routine_counts_interrupts(demo: zarn.Core) -> None:
    count = demo.address("@irq_count")
    counter = demo.watch(count, 4)  # a write of any of its four bytes stops a run
    assert demo.run(cycles=500).reason == "clocks"  # nothing writes it without an interrupt
    for n in (1, 2, 3):
        demo.interrupt(4, armed_only=True)
        r = demo.run(cycles=200)
        assert r.reason == "hit" and r.hit is not None and r.hit.point == counter.id
        assert (r.hit.thread, r.hit.old, r.hit.new) == (4, n - 1, n)
        assert r.hit.label.startswith("@isr4")  # where in the routine, as "@label+offset"
        assert demo.run(cycles=50).reason == "clocks"  # the routine returns, writing no more
    assert counter.hits == 3


def test_the_history_finds_the_last_write(demo: zarn.Core) -> None:
    demo.history_size = zarn.DEFAULT_HISTORY
    count = demo.address("@irq_count")
    demo.run(cycles=500)
    demo.interrupt(4, armed_only=True)
    demo.run(cycles=2000)  # long after the routine has run
    after = demo.state()
    write = demo.back_to_write(count)  # back to the clock of that write
    assert write is not None
    assert write.thread == 4 and demo.read(count) == 1 and demo.session_clock == write.clock
    demo.back(clocks=1)
    assert demo.read(count) == 0
    demo.go_to(after["clocks"])  # forward again: the same state as before going back
    assert demo.state() == after
