# Save states through `zarn run`: a run split by --save-state and --load-state gives what the
# straight run gives (UART output, final state), with a stimulus in flight and bytes waiting; a
# state saved where a breakpoint stopped the run starts there; bad states and combinations are
# refused before anything runs.
source "$2/tests/tool/fixtures/common.bash"

# json_core FILE: the state without the counts of the run (which differ between the halves).
json_core() {
  python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); s.pop("cycles"); s.pop("clocks"); s.pop("stop"); print(json.dumps(s, sort_keys=True))' "$1"
}

# ---- Split equals straight ---------------------------------------------------------------------
# Echo: every byte received goes back out. The stimulus sends bytes now and then and changes an
# input in a series that is half-way through when the first half ends; --uart-in has more bytes
# than the receive FIFO holds, so that some still wait at the save.
cat >echo.stim <<'EOF2'
0 IO 5 every 100 times 60 step 3
40cy U_RX "ping" 13 10
700cy U_RX "pong"
EOF2
many=$(head -c 1500 /dev/zero | tr '\0' 'x')
expect_rc 0 "$ZARN" run echo.zsm --no-files --stim echo.stim --uart-in "$many" --cycles 2000 \
  --state straight.json
cp out.txt straight.txt
expect_rc 0 "$ZARN" run echo.zsm --no-files --stim echo.stim --uart-in "$many" --cycles 500 \
  --save-state half.state
cp out.txt first.txt
expect_rc 0 "$ZARN" run --load-state half.state --cycles 1500 --state split.json
cat first.txt out.txt >split.txt
cmp -s straight.txt split.txt || fail "the split run sent other UART output than the straight run"
[[ $(json_core straight.json) == "$(json_core split.json)" ]] ||
  fail "the split run ends in another state: $(diff <(json_core straight.json) <(json_core split.json))"

# A state loaded and saved in place goes on where it stood.
cp half.state again.state
expect_rc 0 "$ZARN" run --load-state again.state --cycles 700 --save-state again.state
expect_rc 0 "$ZARN" run --load-state again.state --cycles 800 --state again.json
[[ $(json_core straight.json) == "$(json_core again.json)" ]] || fail "a state saved in place lost its place"

# ---- At a breakpoint ---------------------------------------------------------------------------
expect_rc 4 "$ZARN" run echo.zsm --no-files --uart-in "ab" --break @main.empty --save-state bp.state \
  --state bp.json
expect_rc 0 "$ZARN" run --load-state bp.state --cycles 0 --state loaded.json
[[ $(json_core bp.json) == "$(json_core loaded.json)" ]] || fail "the state saved at the breakpoint is another"

# ---- Refusals ------------------------------------------------------------------------------------
printf 'ZARNSAVE but nothing else' >short.state
head -c 100 half.state >cut.state
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086 # the cases are words
  expect_rc 2 "$ZARN" run $args
  grep -qF -- "$want" err.txt || fail "$args: $(cat err.txt)"
  [[ ! -s out.txt ]] || fail "$args: the run started: $(cat out.txt)"
done <<'EOF2'
--load-state echo.zsm|zarn run: --load-state: echo.zsm: not a save state
--load-state short.state|zarn run: --load-state: short.state: truncated: the header ends after 25 bytes
--load-state cut.state|zarn run: --load-state: cut.state: truncated: 100 bytes of
--load-state missing.state|zarn run: --load-state: missing.state: no such file
--load-state half.state echo.zsm|--load-state takes the program from the state, not from 'echo.zsm'
echo.zsm --save-state x.state --wav-in x.wav|--save-state: a save state cannot hold the samples of --wav-in
--load-state half.state --trace half.state|--trace: 'half.state' is also an input
EOF2
expect_rc 2 "$ZARN" run echo.zsm --no-files --cycles 10 --save-state no/such/dir/x.state
grep -qF 'zarn run: --save-state: no/such/dir/x.state: cannot write the save state' err.txt ||
  fail "unwritable save state: $(cat err.txt)"

# ---- zarn sim from a save state -------------------------------------------------------------------
printf '100 cy\nsim.state save\ncfg\n' >s.cmd
expect_rc 0 "$ZARN" sim half.state --commands s.cmd
same out.txt 'half.state load <OK> clock 4000 loaded
100 cy <OK>
sim.state save <OK> clock 4800 saved
cfg <OK>'
# The threads as the same 100 cycles run by zarn run leave them (which sends the UART output on).
threads() { python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["time_2"], s["threads"])' "$1"; }
expect_rc 0 "$ZARN" run --load-state sim.state --cycles 0 --state sim.json
expect_rc 0 "$ZARN" run --load-state half.state --cycles 100 --state direct.json
[[ $(threads sim.json) == "$(threads direct.json)" ]] || fail "the state saved by zarn sim is another"
printf 'ZARNSAVE' >bad.state
expect_rc 2 "$ZARN" sim bad.state --commands s.cmd
grep -qF 'zarn sim: bad.state: truncated: the header ends after 8 bytes' err.txt || fail "bad state: $(cat err.txt)"
