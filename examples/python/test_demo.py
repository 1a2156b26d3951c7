"""The demo program: its greeting and echo, the Fibonacci thread, the interrupt routine and the
LCD banner, each checked through the core's state."""

import zarn
from conftest import run_until

FIB = [0, 1]  # F(0) .. F(47), the first one past 2**31 - 1
while FIB[-1] < 2**31:
    FIB.append(FIB[-1] + FIB[-2])


def test_greeting_then_echo_in_swapped_case(demo: zarn.Core) -> None:
    sent = bytearray()

    def line_sent(c: zarn.Core) -> bool:
        sent.extend(c.uart_read())
        return sent.endswith(b"\n")

    run_until(demo, line_sent)
    assert sent == b"Hello from ZARN!\n"
    demo.uart_write(b"Hi!")
    demo.run(cycles=100)
    assert demo.uart_read() == b"hI\x01"  # bit 5 of every byte flipped


def test_fibonacci_thread_writes_the_sequence(demo: zarn.Core) -> None:
    """Thread 5 keeps two Fibonacci numbers on stacks 0 and 1 and adds one to the other in turn:
    every value it writes is the next number, until one passes 2**31 - 1 (it reads negative)
    and the thread starts again from 0."""
    stacks = demo.threads[5].stacks[:2]
    written: list[int] = []
    tops: tuple[int | None, ...] = (None, None)
    for _ in range(400):
        demo.cycle()  # one instruction of every thread
        now = tuple(s.top for s in stacks)
        written += [new for old, new in zip(tops, now) if new is not None and new != old]
        tops = now
    assert written[:48] == FIB[:47] + [FIB[47] - 2**32]
    assert written[48:58] == FIB[:10]


def test_an_interrupt_is_served(demo: zarn.Core) -> None:
    """Thread 4 sleeps armed; each interrupt runs its service routine, which counts in memory and
    sends a '!'."""
    count = demo.address("@irq_count")
    demo.run(cycles=500)
    demo.uart_read()
    assert demo.threads[4].armed and demo.read(count) == 0
    for n in (1, 2, 3):
        demo.interrupt(4, armed_only=True)
        run_until(demo, lambda c: c.read(count) == n, cycles=200, step=1)
        demo.run(cycles=50)
        assert not demo.threads[4].in_service and demo.threads[4].text == "hlt"
    assert demo.uart_read() == b"!!!"


def test_an_unarmed_thread_ignores_external_requests(demo: zarn.Core) -> None:
    demo.run(cycles=500)
    demo.uart_read()
    demo.interrupt(5, armed_only=True)  # thread 5 never arms
    demo.run(cycles=50)
    assert not demo.threads[5].in_service and demo.uart_read() == b""


def test_lcd_banner(demo: zarn.Core) -> None:
    demo.run(cycles=500)
    assert bytes(demo.lcd_read()) == b"ZARN theremin"
