# Scripted sessions: the simulator's command language without a terminal, compared line by line
# with a golden file; standard input as the script, "quit", a failed assembly, the time limit and
# the usage errors.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/demo/*.zsm .

# The demo tour: every line with its result, the screen and three overlays as text. Two
# commands are refused, so the session fails.
expect_rc 1 "$ZARN" sim theremin.zsm --commands "$SRC/tests/tool/fixtures/demo_session.cmd"
diff -u "$SRC/tests/tool/fixtures/demo_session.out" out.txt >&2 || fail "the demo session differs"
[[ ! -s err.txt ]] || fail "stderr: $(cat err.txt)"

# "-" reads standard input; all commands succeed: status 0. "quit" ends the script.
printf 'h\n\n# a comment\n5 t\r\nquit\n1 cy\n' >script.txt
expect_rc 0 "$ZARN" sim theremin.zsm --commands - <script.txt
same out.txt "$(printf 'cfg <OK>\nh <OK>\n5 t <OK>\nquit <OK>')"

# Unknown words and wrong counts fail with a message.
printf 'nonsense\n1 quit\n' | { expect_rc 1 "$ZARN" sim theremin.zsm -c -; }
same out.txt "$(printf 'cfg <OK>\nnonsense <?> unknown command: nonsense\n1 quit <?> quit takes no arguments')"

# A failed assembly: "cfg" fails, the report goes to stderr, the commands still run.
printf 'pc := @nowhere\n' >bad.zsm
printf 'h\n' | { expect_rc 1 "$ZARN" sim bad.zsm --commands -; }
same out.txt "$(printf 'cfg <?> bad.zsm:1: LBL_1: No LH key match for RH label: @nowhere\nh <OK>')"
grep -q '^Error LBL_1 : No LH key match for RH label: @nowhere$' err.txt || fail "no report"

# A run that would not end is stopped at the time limit and fails.
printf '0x3ff0 bp\n2 rs\n' | { expect_rc 1 "$ZARN" sim theremin.zsm --commands - --timeout 1; }
# The line says where the run stopped: the selected thread's PC and the clock.
grep -Eq '^0x3ff0 bp <\?> stopped after the time limit of 1 s: thread 0 at 0x[0-9a-f]+ @tuner.loop(\+0x[0-9a-f]+)?, clock [0-9]+$' out.txt ||
  fail "$(cat out.txt)"
[[ $(sed -n 1p out.txt) == 'cfg <OK>' && $(sed -n 3p out.txt) == '2 rs <OK> 0' ]] || fail "$(cat out.txt)"

# The screen and an overlay into files.
printf 'scr.txt scr\nlbl\nlbl.txt ovl\n' | { expect_rc 0 "$ZARN" sim theremin.zsm --commands -; }
[[ $(wc -l <scr.txt) == 52 ]] || fail "scr.txt has $(wc -l <scr.txt) rows"
grep -q '^0x003e      label    @tuner ' lbl.txt || fail "lbl.txt: $(head -5 lbl.txt)"
if [[ -w /dev/full ]]; then  # a write that fails is no success, however short the text
  printf 'thd\n/dev/full ovl\n/dev/full scr\n' | { expect_rc 1 "$ZARN" sim theremin.zsm -c -; }
  same out.txt "$(printf 'cfg <OK>\nthd <OK>\n/dev/full ovl <?> can'"'"'t write file:/dev/full
/dev/full scr <?> can'"'"'t write file:/dev/full')"
fi

expect_rc 2 "$ZARN" sim theremin.zsm
expect_rc 2 "$ZARN" sim theremin.zsm --commands no_such_script.txt
expect_rc 2 "$ZARN" sim theremin.zsm --commands script.txt --timeout soon
expect_rc 2 "$ZARN" sim no_such.zsm --commands script.txt
expect_rc 0 "$ZARN" sim --help
grep -q -- '--commands SCRIPT' out.txt || fail "no help"

# Output that cannot be written fails the session.
if [[ -w /dev/full ]]; then
  rc=0
  printf 'scr\n' | "$ZARN" sim theremin.zsm --commands - >/dev/full 2>err.txt || rc=$?
  [[ $rc == 2 ]] || fail "a session on a full standard output exited $rc"
fi
