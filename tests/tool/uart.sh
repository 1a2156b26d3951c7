# The UART and the other inputs and outputs of a run: the greeting on stdout, --uart-in read back
# and echoed (also past the receive FIFO's 1024 words), --io, and the LCD words.
source "$2/tests/tool/fixtures/common.bash"

expect_rc 0 "$ZARN" run hello.zsm --until-halt
same out.txt 'Hello, world!'
[[ ! -s err.txt ]] || fail "run wrote to stderr: $(cat err.txt)"

# Bytes come out as they are produced: a run cut short has printed what was sent so far.
expect_rc 0 "$ZARN" run hello.zsm --cycles 30
[[ $(cat out.txt) == Hello ]] || fail "30 cycles printed '$(cat out.txt)'"

expect_rc 0 "$ZARN" run echo.zsm --uart-in 'ping, pong' --cycles 1000
[[ $(cat out.txt) == 'ping, pong' ]] || fail "echo gave '$(cat out.txt)'"

long=$(head -c 3000 /dev/zero | tr '\0' 'x')
expect_rc 0 "$ZARN" run echo.zsm --uart-in "$long" --cycles 20000
[[ $(cat out.txt) == "$long" ]] || fail "long echo gave $(wc -c <out.txt) bytes"

expect_rc 0 "$ZARN" run io_lcd.zsm --io 0x41 --lcd lcd.txt --until-halt
[[ $(cat out.txt) == A ]] || fail "--io 0x41 gave '$(cat out.txt)'"
same lcd.txt $'000001ff\n12345678'
