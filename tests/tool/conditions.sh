# Conditions and log points of "zarn run --break/--watch" and the log they write with --log.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/demo/*.zsm .

# A condition stops where v= would (status 4: a point ended the run); quoted, it may hold blanks
# and commas.
for cond in 'if=new==2' 'if="new == 2 && addr == 3"'; do
  expect_rc 4 "$ZARN" run theremin.zsm --no-files --watch "reg=IO,$cond"
  same err.txt 'zarn run: 1: write IO by thread 1 at 0x54 @counter.loop+0x3 (0x1 -> 0x2), clock 3290'
done
# Log points go on; their lines, in clock order, go to --log (a text with its expressions, or
# the hit's line), and a stopping point still stops (status 4).
expect_rc 4 "$ZARN" run theremin.zsm --no-files --cycles 900 --log log.txt \
  --break '@counter.loop,t=1,log="t{t}, pc={pc:x}"' --watch 'reg=IO,log' \
  --watch 'reg=IO,if=new==3'
same log.txt 'clock 32, 1: t1, pc=0x51
clock 42, 2: write IO by thread 1 at 0x54 @counter.loop+0x3 (0 -> 0x1)
clock 3280, 1: t1, pc=0x51
clock 3290, 2: write IO by thread 1 at 0x54 @counter.loop+0x3 (0x1 -> 0x2)
clock 6528, 1: t1, pc=0x51
clock 6538, 2: write IO by thread 1 at 0x54 @counter.loop+0x3 (0x2 -> 0x3)'
same err.txt 'zarn run: 3: write IO by thread 1 at 0x54 @counter.loop+0x3 (0x2 -> 0x3), clock 6538'
# "-" is standard error; without --log the lines go nowhere.
expect_rc 0 "$ZARN" run theremin.zsm --no-files --cycles 500 --break '@counter.loop,log' --log -
same err.txt 'clock 32, 1: break, thread 1 at 0x51 @counter.loop
clock 3280, 1: break, thread 1 at 0x51 @counter.loop'
expect_rc 0 "$ZARN" run theremin.zsm --no-files --cycles 500 --break '@counter.loop,log'
[[ ! -s err.txt ]] || fail "stderr: $(cat err.txt)"
# Bad conditions and texts are usage errors that name the token and its column.
expect_rc 2 "$ZARN" run theremin.zsm --break '@counter.loop,if=cnt>1'
grep -q -- "--break @counter.loop,if=cnt>1: condition: unknown name \`cnt\` at column 1" err.txt ||
  fail "$(cat err.txt)"
expect_rc 2 "$ZARN" run theremin.zsm --watch 'reg=IO,log="n={new"'
grep -q -- 'log text: unclosed `{` at column 3' err.txt || fail "$(cat err.txt)"
expect_rc 2 "$ZARN" run theremin.zsm --watch 'reg=IO,log="n={new}'
grep -q -- 'unclosed quote' err.txt || fail "$(cat err.txt)"
expect_rc 2 "$ZARN" run theremin.zsm --break '@counter.loop,if=old'
grep -q -- "known only in a write's condition" err.txt || fail "$(cat err.txt)"
