# The debugger from scripts: a scripted session with breakpoints, watchpoints, steps and going
# back compared with a golden file, and "zarn run --break/--watch", which stop at the first hit.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/demo/*.zsm .

# Two bad point commands fail the session; the rest is the golden file.
expect_rc 1 "$ZARN" sim theremin.zsm --commands "$SRC/tests/tool/fixtures/debug_session.cmd"
diff -u "$SRC/tests/tool/fixtures/debug_session.out" out.txt >&2 || fail "the debug session differs"
[[ ! -s err.txt ]] || fail "stderr: $(cat err.txt)"

# The first hit ends the run: its line on stderr, the state of that clock in --state.
expect_rc 4 "$ZARN" run theremin.zsm --no-files --break '@counter.loop,t=1,skip=1' \
  --watch 'hlt t=3' --state s.json
same err.txt 'zarn run: 2: thread 3 halts at 0x8b @lcd+0x9, clock 602'
grep -q '"clocks": 602,' s.json || fail "s.json: $(head -3 s.json)"
expect_rc 4 "$ZARN" run theremin.zsm --no-files --break '@counter.loop,t=1,skip=1' --state s.json
same err.txt 'zarn run: 1: break, thread 1 at 0x51 @counter.loop, clock 3280'
grep -q '"pc_label": "@counter.loop"' s.json || fail "no stop at the breakpoint in the state"
# A value written to a register, with a trace (the per-clock run with its probes).
expect_rc 4 "$ZARN" run theremin.zsm --no-files --watch 'reg=IO,v=2' --trace t.txt
same err.txt 'zarn run: 1: write IO by thread 1 at 0x54 @counter.loop+0x3 (0x1 -> 0x2), clock 3290'
[[ $(tail -1 t.txt | cut -d' ' -f1) == 3289 ]] || fail "the trace ends at $(tail -1 t.txt)"
# Without a hit the run goes its length.
expect_rc 0 "$ZARN" run hello.zsm --no-files --watch '0x3000..0x3fff' --until-halt --state s.json
grep -q '"halted": true' s.json || fail "hello did not halt"
[[ ! -s err.txt ]] || fail "stderr: $(cat err.txt)"
# Bad points are usage errors.
expect_rc 2 "$ZARN" run hello.zsm --break '@nowhere'
grep -q -- "--break @nowhere: unknown label @nowhere" err.txt || fail "$(cat err.txt)"
expect_rc 2 "$ZARN" run hello.zsm --watch '0x3ff0..0x4000'
grep -q -- "past the top of memory" err.txt || fail "$(cat err.txt)"
expect_rc 2 "$ZARN" run hello.zsm --watch 'reg=NOPE'
