"""The UART adder, with its coverage: each test takes one way through the program's loop (a byte
arrives, or the FIFO is empty); the merged report shows both (see conftest.py)."""

import zarn


def test_adds_every_byte_it_receives(uart_sum: zarn.Core) -> None:
    uart_sum.uart_write(bytes([5, 0x10, 0x7F]))
    uart_sum.run(cycles=20)
    assert uart_sum.io_wr_reg == 5 + 0x10 + 0x7F


def test_waits_while_nothing_arrives(uart_sum: zarn.Core) -> None:
    uart_sum.run(cycles=200)
    assert uart_sum.io_wr_reg == 0
