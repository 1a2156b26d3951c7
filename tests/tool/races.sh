# The race finder from the command line: "zarn run --races" prints the table of distinct races
# and exits with 4 when there is one, 0 when there is none (in a range, in the examples); a bad
# range is a usage error; the simulator's race points stop at each lost update.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC/tests/data/lost_update.zsm" .

race1='race on 4 bytes at 0x200: thread 1 writes at 0x26 @inc.loop+0x5 (0x1 -> 0x1) over the write of thread 0 at 0x26 @inc.loop+0x5 (0x1) at clock 51, from its read at 0x21 @inc.loop (0) at clock 37'
expect_rc 4 "$ZARN" run lost_update.zsm --no-files -n 25 --races
same err.txt "zarn run: 1 race (4 lost updates)
   count  first clock  race
       4           52  $race1"
# The run went on to its end: the state is that of clock 200.
expect_rc 4 "$ZARN" run lost_update.zsm --no-files -n 25 --races=@inc.loop..@inc.loop+0x1ff \
  --state s.json
grep -q '"clocks": 200,' s.json || fail "$(head -3 s.json)"

for range in 0x204..0x2ff 0x1ff 0x3ffc..0x3fff; do
  expect_rc 0 "$ZARN" run lost_update.zsm --no-files -n 25 --races=$range
  same err.txt "zarn run: no races"
done
expect_rc 4 "$ZARN" run lost_update.zsm --no-files -n 25 --races=0x203
grep -q '^       4           52  race on 0x203: ' err.txt || fail "$(cat err.txt)"
# The range may follow as a word of its own, before the program too.
expect_rc 0 "$ZARN" run lost_update.zsm --no-files -n 25 --races 0x204..0x2ff
same err.txt "zarn run: no races"
expect_rc 4 "$ZARN" run --races 0x200 lost_update.zsm --no-files -n 25
grep -q '^       4           52  race on 0x200: ' err.txt || fail "$(cat err.txt)"

# The examples hand data over without losing any.
for f in countdown echo hello stack_errors uart_sum; do
  expect_rc 0 "$ZARN" run $f.zsm --no-files -n 20000 --races --uart /dev/null
  same err.txt "zarn run: no races"
done

# With a watchpoint too: the watchpoint's hit ends the run, the table holds the races before it.
expect_rc 4 "$ZARN" run lost_update.zsm --no-files -n 25 --races --watch 0x200,v=3
grep -qF 'zarn run: 1: write 0x200 by thread 0 at 0x26 @inc.loop+0x5 (0x2 -> 0x3) [4 bytes at 0x200], clock 131' \
  err.txt || fail "$(cat err.txt)"
grep -q '^       2           52  race' err.txt || fail "$(cat err.txt)"

for bad in '@nope|unknown label @nope' '0x100,0x200|expecting a range FIRST..LAST or an address' \
  '0x300..0x200|range ends before it starts: 0x300..0x200'; do
  expect_rc 2 "$ZARN" run lost_update.zsm --no-files --races="${bad%%|*}"
  grep -qF -- "--races=${bad%%|*}: ${bad#*|}" err.txt || fail "$(cat err.txt)"
done

# In the simulator: a race point over a range stops at each race, one with a thread filter only
# at that thread's.
printf '0x200..0x203 race wa\nrun\nrun\n1 bd\nrace t=0 wa\n200 clk\n' >script.txt
expect_rc 0 "$ZARN" sim lost_update.zsm --commands script.txt
same out.txt "cfg <OK>
0x200..0x203 race wa <OK> 1: watch 0x200..0x203 race (0x200..0x203)
run <OK> 1: $race1, clock 52
run <OK> 1: race on 4 bytes at 0x200: thread 1 writes at 0x26 @inc.loop+0x5 (0x2 -> 0x2) over the write of thread 0 at 0x26 @inc.loop+0x5 (0x2) at clock 91, from its read at 0x21 @inc.loop (0x1) at clock 77, clock 92
1 bd <OK>
race t=0 wa <OK> 2: watch race t=0
200 clk <OK> clock 200, thread 1 at 0x23 @inc.loop+0x2"
