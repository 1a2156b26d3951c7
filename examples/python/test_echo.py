"""The echo program answers what it is sent, also more than its receive FIFO holds at once."""

import pytest

import zarn


@pytest.mark.parametrize("text", [b"ping\r\n", b"\x00\xff\x7f", bytes(range(256)) * 8])
def test_echo_answers_what_it_is_sent(echo: zarn.Core, text: bytes) -> None:
    echo.uart_write(text)
    echo.run(cycles=4 * len(text) + 100)
    assert echo.uart_read() == text


def test_echo_keeps_answering(echo: zarn.Core) -> None:
    for word in (b"one", b"two", b"three"):
        echo.uart_write(word)
        echo.run(cycles=100)
        assert echo.uart_read() == word
    assert echo.threads[0].label.startswith("@main")  # still in its loop
