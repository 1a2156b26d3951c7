# The report and the editor-style error line: asm prints the report on stdout and the line on
# stderr; run stays quiet on stdout and sends both to stderr.
source "$2/tests/tool/fixtures/common.bash"

LINE='inc_lib.zsm:3: error: LBL_1: No LH key match for RH label: @nowhere'

expect_rc 1 "$ZARN" asm inc_main.zsm
grep -q '^Error LBL_1 : No LH key match for RH label: @nowhere$' out.txt || fail "asm: no report"
grep -q '^Error file  : inc_lib.zsm$' out.txt || fail "asm: no failing file in the report"
same err.txt "$LINE"

expect_rc 1 "$ZARN" run inc_main.zsm
[[ ! -s out.txt ]] || fail "run: output on stdout"
grep -q '^Error line  : 3$' err.txt || fail "run: no report on stderr"
[[ $(tail -n 1 err.txt) == "$LINE" ]] || fail "run: last stderr line is '$(tail -n 1 err.txt)'"

# An encoder error is reported with the pass that met it; the message keeps the encoder's text.
printf 'nop\n\ns1 := s2 - s3 // oops\n' >enc.zsm
expect_rc 1 "$ZARN" asm enc.zsm
grep -q '^enc.zsm:3: error: LBL_3: Error Parse : Stacks do not match: s1, s3, pattern: ' err.txt ||
  fail "encoder error line: $(cat err.txt)"

# Success: the report on stdout, nothing on stderr, the output files in the working directory.
expect_rc 0 "$ZARN" asm hello.zsm
[[ ! -s err.txt ]] || fail "asm success wrote to stderr"
grep -q '^ CRC32         : 0x' out.txt || fail "no statistics in the report"
for f in zarn_0.mif zarn_1.mif zarn_2.mif zarn_3.mif; do [[ -s $f ]] || fail "$f not written"; done
crc=$(sed -n 's/^ CRC32         : 0x//p' out.txt)
ls | grep -qi "^0*${crc}\.spi$" || fail "no SPI image named after CRC $crc: $(ls)"

# Output files that cannot be written are reported, although the assembler itself succeeds: an
# error for asm (whose job they are), a warning for run. Directories in their place stop even root.
rm -f zarn_2.mif && mkdir zarn_2.mif
expect_rc 1 "$ZARN" asm hello.zsm
grep -q '^hello.zsm: error: MIF: Unable to open file: zarn_2.mif' err.txt || fail "asm: $(cat err.txt)"
expect_rc 0 "$ZARN" run hello.zsm --until-halt
same out.txt 'Hello, world!'
grep -q '^hello.zsm: warning: MIF: ' err.txt || fail "run: $(cat err.txt)"

# The report ends with the assembler's closing banner: the two lines meant for the simulator's
# screen (console size, the hint at "help") are left out, on success and on failure alike.
for run in "asm hello.zsm" "asm inc_main.zsm" "run inc_main.zsm"; do
  $ZARN $run >out.txt 2>err.txt || true
  grep -h 'Exiting Assembler' out.txt err.txt >/dev/null || fail "$run: no report"
  ! grep -qhF -e '(set console to' -e "(type 'help'" out.txt err.txt || fail "$run: screen lines"
  grep -hA1 'Exiting Assembler' out.txt err.txt | tail -n 1 | grep -qx ' \*\{21\}' ||
    fail "$run: the report does not end with its banner"
done

# A hint follows the error line it belongs to, on stderr only; the report stays as it was.
printf '@loop nop\npc := @lop\n' >hint.zsm
expect_rc 1 "$ZARN" asm hint.zsm
same err.txt 'hint.zsm:2: error: LBL_1: No LH key match for RH label: @lop
hint.zsm:1: note: did you mean @loop? It is defined at hint.zsm:1'
! grep -q 'note' out.txt || fail "a note in the report"

# --all-errors: every statement the encoder refuses, the first error's line first; status 1.
printf 'nop\ns9 := 1\nmem[count] := s0\n  s0 = 1\nhlt\n' >three.zsm
expect_rc 1 "$ZARN" asm three.zsm
cp out.txt first_report.txt
[[ $(grep -c ': error: ' err.txt) == 1 ]] || fail "without --all-errors: $(cat err.txt)"
for cmd in asm run; do
  expect_rc 1 "$ZARN" $cmd three.zsm --all-errors
  grep ': error: ' err.txt >errors.txt
  same errors.txt 'three.zsm:2: error: LBL_3: Error Parse : No pattern match
three.zsm:3: error: LBL_3: Error Parse : No pattern match (found after the first error)
three.zsm:4: error: LBL_3: Error Parse : Unrecognized symbol: =, pattern: sa %1 im; %1: arithmetic, shift, logical (but not :=) (found after the first error)'
  [[ $(grep -c ': note: ' err.txt) == 3 ]] || fail "$cmd: notes: $(cat err.txt)"
done
expect_rc 1 "$ZARN" asm three.zsm --all-errors
sed 's/Elapsed time  : .*//' out.txt >a.txt && sed 's/Elapsed time  : .*//' first_report.txt >b.txt
cmp -s a.txt b.txt || fail "--all-errors changed the report"
