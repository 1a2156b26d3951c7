# Warnings: a value that does not fit its field is named on stderr as FILE:LINE: warning: ...,
# the report and the output files stay as they are, and --warnings-as-errors fails the command.
source "$2/tests/tool/fixtures/common.bash"

cat >w.zsm <<'EOT'
s0 := 99999999999
s1 <<= 40
s2 := 'abcde'
mem[4] :b= (1, 300)
hlt
EOT
WARNINGS='w.zsm:1: warning: Value does not fit in 32 bits: 99999999999
w.zsm:2: warning: Shift count of 32 or more: 40
w.zsm:3: warning: Character literal longer than four characters (only the last four count): '"'abcde'"'
w.zsm:4: warning: Data value does not fit in a byte: 300'

expect_rc 0 "$ZARN" asm w.zsm
same err.txt "$WARNINGS"
grep -q '^ MIF write     : OK$' out.txt || fail "asm: no report"
mv out.txt report.txt
expect_rc 0 "$ZARN" run w.zsm --until-halt
same err.txt "$WARNINGS"
[[ ! -s out.txt ]] || fail "run printed something on stdout"

# As errors: the same lines, status 1, and run does not run.
expect_rc 1 "$ZARN" asm w.zsm --warnings-as-errors
same err.txt "$(sed 's/: warning: \(.*\)$/: error: \1 [--warnings-as-errors]/' <<<"$WARNINGS")"
expect_rc 1 "$ZARN" run w.zsm --warnings-as-errors --state state.json
[[ ! -s state.json ]] || fail "run --warnings-as-errors ran the program"

# The report and every output byte are those of the same program written without warnings.
mkdir first && mv zarn_*.mif ./*.spi first/
sed -i 's/99999999999/0x4876e7ff/; s/abcde/bcde/; s/300/44/' w.zsm
sed 's/99999999999/0x4876e7ff/; s/abcde/bcde/; s/300/44/' <<<"$WARNINGS" | grep -v ':[134]: ' >want.txt
expect_rc 0 "$ZARN" asm w.zsm
same err.txt "$(cat want.txt)"
diff <(grep -v 'Elapsed' report.txt) <(grep -v 'Elapsed' out.txt) >&2 || fail "the report changed"
for f in first/*; do cmp -s "$f" "$(basename "$f")" || fail "$(basename "$f") changed"; done

# The bundled programs have none, and a failed assembly still names its warnings first.
for f in hello.zsm echo.zsm countdown.zsm stack_errors.zsm uart_sum.zsm; do
  expect_rc 0 "$ZARN" asm "$f" --warnings-as-errors
done
cp "$SRC"/demo/*.zsm .
expect_rc 0 "$ZARN" asm theremin.zsm --warnings-as-errors
printf 's0 := 0x1ffffffff\npc := @nowhere\n' >bad.zsm
expect_rc 1 "$ZARN" asm bad.zsm
same err.txt 'bad.zsm:1: warning: Value does not fit in 32 bits: 0x1ffffffff
bad.zsm:2: error: LBL_1: No LH key match for RH label: @nowhere'
