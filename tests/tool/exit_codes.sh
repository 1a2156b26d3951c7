# Exit statuses: 0 success, 1 assembly failed, 2 usage error, 3 --until-halt cut off by the cycle
# limit; usage errors explain themselves on stderr and print nothing on stdout.
source "$2/tests/tool/fixtures/common.bash"

printf 'pc := @nowhere\n' >bad.zsm
mkdir adir

while IFS='|' read -r want args; do
  [[ -z $want || $want == \#* ]] && continue
  read -ra argv <<<"$args"
  expect_rc "$want" "$ZARN" "${argv[@]}"
  if [[ $want == 2 ]]; then
    [[ -s err.txt ]] || fail "'$args': no message on stderr"
    [[ ! -s out.txt ]] || fail "'$args': output on stdout"
  fi
done <<'EOF_CASES'
0|--version
0|--help
0|asm --help
0|run --help
0|asm hello.zsm
0|asm hello.zsm --listing l.txt
0|run hello.zsm --cycles 100
0|run --cycles=0x100 hello.zsm --until-halt
3|run --cycles=0x10 hello.zsm --until-halt
0|run hello.zsm --io -1
0|run hello.zsm --io 0xffffffff
0|run hello.zsm --io 0b101
1|asm bad.zsm
1|run bad.zsm
2|
2|frobnicate
2|asm
2|asm hello.zsm echo.zsm
2|asm missing.zsm
2|asm adir
2|asm hello.zsm --bogus
2|asm hello.zsm --listing
2|asm hello.zsm --listing nodir/l.txt
2|run
2|run missing.zsm
2|run hello.zsm --cycles
2|run hello.zsm --cycles abc
2|run hello.zsm --cycles -1
2|run hello.zsm --cycles 12x
2|run hello.zsm --cycles 18446744073709551616
2|run hello.zsm --io 0x100000000
2|run hello.zsm --io -2147483649
2|run hello.zsm --io 0x
2|run hello.zsm --trace nodir/t.txt
2|run hello.zsm --until-halt=yes
2|run hello.zsm --stim missing.stim
2|run hello.zsm --wav-in missing.wav
2|run hello.zsm --wav-in hello.zsm
2|run hello.zsm --wav-period 0
2|run hello.zsm --wav-out TUNER
2|run hello.zsm --wav-out PTCH:p.wav
2|run hello.zsm --wav-out TUNER:-
2|run hello.zsm --state-mem all
2|run hello.zsm --state s.json --state-mem 0x4000+1
2|run hello.zsm --state s.json --state-mem 5-4
2|run hello.zsm --state s.json --state-mem 1,
2|run hello.zsm --capture nodir/c.csv
2|run hello.zsm --out-dir hello.zsm
EOF_CASES

expect_rc 0 "$ZARN" --version
grep -qx 'zarn [0-9][0-9.]*' out.txt || fail "no tool version: $(cat out.txt)"
grep -qx 'core version 0x1304' out.txt || fail "no core version: $(cat out.txt)"

# The cycle limit before the halt says so.
expect_rc 3 "$ZARN" run hello.zsm --cycles 16 --until-halt
grep -qx 'zarn run: --until-halt: not every thread halted within 16 cycles' err.txt ||
  fail "limit message: $(cat err.txt)"

# A bad number is named in the message.
expect_rc 2 "$ZARN" run hello.zsm --cycles 12x
grep -q "'12x'" err.txt || fail "bad count not named: $(cat err.txt)"

# Output that cannot be written is an unwritable output, also the UART's, on a file or on
# standard output.
if [[ -w /dev/full ]]; then
  expect_rc 2 "$ZARN" run hello.zsm --until-halt --uart /dev/full
  grep -q 'writing an output file failed' err.txt || fail "full --uart: $(cat err.txt)"
  rc=0
  "$ZARN" run hello.zsm --until-halt >/dev/full 2>err.txt || rc=$?
  [[ $rc == 2 ]] || fail "UART output on a full standard output exited $rc"
fi
