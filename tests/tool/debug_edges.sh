# The edges of the debugger a user met: each block pins one behaviour of the commands, the
# scripted sessions and "zarn run" at a point where it once went wrong.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/demo/*.zsm .

# "scr" and "ovl" write over no file the assembly read: neither the source nor an include (under
# any name); another file they write.
printf '`include "zarn_regs.zsm"\n0x00 hlt\n' >race.zsm
cp race.zsm race.keep
cp zarn_regs.zsm regs.keep
printf 'race.zsm scr\n./zarn_regs.zsm scr\nlbl\nrace.zsm ovl\nscreen.txt scr\n' >script.txt
expect_rc 1 "$ZARN" sim race.zsm --commands script.txt
same out.txt "cfg <OK>
race.zsm scr <?> won't write over a source of the program: race.zsm
./zarn_regs.zsm scr <?> won't write over a source of the program: ./zarn_regs.zsm
lbl <OK>
race.zsm ovl <?> won't write over a source of the program: race.zsm
screen.txt scr <OK>"
cmp -s race.zsm race.keep || fail "race.zsm was written over"
cmp -s zarn_regs.zsm regs.keep || fail "zarn_regs.zsm was written over"
[[ $(wc -l <screen.txt) == 52 ]] || fail "screen.txt has $(wc -l <screen.txt) rows"

# "fin" ends at once where it could never end: a thread in no subroutine (nothing on its stacks)
# or halted. A step stops only at an instruction boundary of the thread: the clear after reset
# is passed over to the thread's first instruction.
cp "$SRC/tests/data/calls.zsm" .
printf 'fin\n2 t\nso\nso\n@inner t=2 ba\nrun\nfin\n1 bd\n4 t\nfin\n' >script.txt
expect_rc 1 "$ZARN" sim calls.zsm --commands script.txt --timeout 5
same out.txt "cfg <OK>
fin <?> not in a subroutine
2 t <OK>
so <OK> thread 2 at 0x8, clock 1
so <OK> thread 2 at 0x8, clock 17
@inner t=2 ba <OK> 1: break @inner t=2 (0x35)
run <OK> 1: break, thread 2 at 0x35 @inner, clock 49
fin <OK> thread 2 at 0x30 @mid, clock 65
1 bd <OK>
4 t <OK>
fin <?> thread halted"

# The debugger's counts, clocks and addresses are exact: beyond their range they are refused with
# the range named, never wrapped (the seed's own commands keep masking to 32 bits).
printf '100 clk\n4294967297 bk\n4294967296 hist\n0x100000000 wa\n18446744073709551617 clk\n0x4000 lw\n4294967297 bd\n0x4010 0x100000005 wm\n0x10 rm\n' >script.txt
expect_rc 1 "$ZARN" sim hello.zsm --commands script.txt
same out.txt "cfg <OK>
100 clk <OK> clock 100, thread 0 at 0x28 @main.next+0x5
4294967297 bk <?> the history reaches back to clock 0
4294967296 hist <?> size in MiB 4294967296 is out of range 0 .. 65536
0x100000000 wa <?> past the top of memory (0 .. 16383): 0x100000000
18446744073709551617 clk <?> clock 18446744073709551617 is out of range 0 .. 18446744073709551615
0x4000 lw <?> address 0x4000 is out of range 0 .. 16383
4294967297 bd <?> point 4294967297 is out of range 0 .. 4294967295
0x4010 0x100000005 wm <OK>
0x10 rm <OK> 0x5"
expect_rc 2 "$ZARN" run hello.zsm --no-files --watch 0x100000000
grep -q -- '--watch 0x100000000: past the top of memory (0 .. 16383)' err.txt || fail "$(cat err.txt)"
expect_rc 2 "$ZARN" run hello.zsm --no-files --break '0x40,skip=-1'
grep -q -- 'skip -1 is out of range 0 .. 4294967295' err.txt || fail "$(cat err.txt)"

# Ignore counts and hit counts belong to the time line: after going back, a run stops where it
# stopped the first time, and the list counts the hits of the clocks up to the current one
# (forward "clk" counts those it passes, stopping at none).
printf '@main.loop skip=2 ba\nrun\n0 clk\nrun\n150 clk\nbl\nbl150.txt ovl\n90 clk\nbl90.txt ovl\n' >script.txt
expect_rc 0 "$ZARN" sim countdown.zsm --commands script.txt
same out.txt "cfg <OK>
@main.loop skip=2 ba <OK> 1: break @main.loop skip=2 (0x20)
run <OK> 1: break, thread 0 at 0x20 @main.loop, clock 79
0 clk <OK> clock 0, thread 0 at 0
run <OK> 1: break, thread 0 at 0x20 @main.loop, clock 79
150 clk <OK> clock 150, thread 0 at 0x26 @main.loop+0x6
bl <OK>
bl150.txt ovl <OK>
90 clk <OK> clock 90, thread 0 at 0x23 @main.loop+0x3
bl90.txt ovl <OK>"
grep -Eq '^   1  on +5  break @main.loop' bl150.txt || fail "bl at 150: $(cat bl150.txt)"
grep -Eq '^   1  on +3  break @main.loop' bl90.txt || fail "bl at 90: $(cat bl90.txt)"

# After "cfg" of another program, every point set by a name is taken from its symbols again; one
# whose name the program lacks is disabled, listed as such, with a line saying so, and enabled
# again by an assembly that has the name.
printf 'pc := @x\n0x04 hlt\n@y\n  hlt\n@x\n  pc := @y\n' >a.zsm
printf 'pc := @x\n0x04 hlt\n@x\n  hlt\n' >b.zsm
printf '@x ba\n@y ba\nb.zsm cfg\nbl\nb.txt ovl\nrun\na.zsm cfg\nbl\na.txt ovl\n' >script.txt
expect_rc 0 "$ZARN" sim a.zsm --commands script.txt
same out.txt "cfg <OK>
@x ba <OK> 1: break @x (0x6)
@y ba <OK> 2: break @y (0x5)
b.zsm cfg <OK> point 2 @y disabled: unknown label @y; candidates: @x
bl <OK>
b.txt ovl <OK>
run <OK> 1: break, thread 0 at 0x5 @x, clock 23
a.zsm cfg <OK>
bl <OK>
a.txt ovl <OK>"
grep -Eq '^   1  on +0  break @x \(0x5\)$' b.txt || fail "b.txt: $(cat b.txt)"
grep -Eq '^   2  off +0  break @y \(0x5\) \(name gone\)$' b.txt || fail "b.txt: $(cat b.txt)"
grep -Eq '^   1  on +1  break @x \(0x6\)$' a.txt || fail "a.txt: $(cat a.txt)"
grep -Eq '^   2  on +0  break @y \(0x5\)$' a.txt || fail "a.txt: $(cat a.txt)"

# A watch of some bytes of a wider access names the watched bytes where the access and the range
# overlap, with their old and new values, and the access in brackets (thread 0 of points.zsm
# stores words at 0x3ffe, wrapping to 0: its first store writes 0x01010101 over 0 0 8 0x3c).
cp "$SRC/tests/data/points.zsm" .
for w in '0x3fff|write 0x3fff by thread 0 at 0x4d @t0.loop+0x2 (0 -> 0x1) [4 bytes at 0x3ffe]' \
  '0x0..0x1|write 0 by thread 0 at 0x4d @t0.loop+0x2 (0x3c08 -> 0x101) [4 bytes at 0x3ffe]' \
  '0x3ffd..0x3ffe|write 0x3ffe by thread 0 at 0x4d @t0.loop+0x2 (0 -> 0x1) [4 bytes at 0x3ffe]' \
  '0x3ff0..0x3fff|write 0x3ffe by thread 0 at 0x4d @t0.loop+0x2 (0 -> 0x101) [4 bytes at 0x3ffe]'; do
  expect_rc 4 "$ZARN" run points.zsm --no-files --watch "${w%%|*}"
  same err.txt "zarn run: 1: ${w#*|}, clock 59"
done

# A run until every thread halts ends at the clock at which the last running thread's hlt
# reaches stage 0, whatever clock it started at, so that a point there is reported, and first;
# with every thread halted a run runs nothing.
printf '0x2c ba\nrun\nrun\n1 bd\n0 clk\nrun\n3 clk\nrun\n5 clk\nrun\nhlt t=0 wa\n0 clk\nrun\n' >script.txt
expect_rc 0 "$ZARN" sim countdown.zsm --commands script.txt
same out.txt "cfg <OK>
0x2c ba <OK> 1: break 0x2c (0x2c)
run <OK> 1: break, thread 0 at 0x2c @main.loop+0xc, clock 279
run <OK> every thread halted, clock 279
1 bd <OK>
0 clk <OK> clock 0, thread 0 at 0
run <OK> every thread halted, clock 279
3 clk <OK> clock 3, thread 0 at 0
run <OK> every thread halted, clock 279
5 clk <OK> clock 5, thread 0 at 0
run <OK> every thread halted, clock 279
hlt t=0 wa <OK> 2: watch hlt t=0
0 clk <OK> clock 0, thread 0 at 0
run <OK> 2: thread 0 halts at 0x2c @main.loop+0xc, clock 279"
for extra in "" "--trace /dev/null" "--capture /dev/null"; do
  # shellcheck disable=SC2086 # the options are words
  expect_rc 4 "$ZARN" run hello.zsm --no-files --until-halt --break 0x31 --state s.json $extra
  same err.txt 'zarn run: 1: break, thread 0 at 0x31 @main.next+0xe, clock 599'
  grep -q '"clocks": 599,' s.json || fail "$extra: $(head -3 s.json)"
  # shellcheck disable=SC2086
  expect_rc 0 "$ZARN" run hello.zsm --no-files --until-halt --state s.json $extra
  grep -q '"clocks": 599,' s.json || fail "$extra: $(head -3 s.json)"
done

# One clock for every event: an event is named by the clock count at the end of the clock in
# which it happens. hello's "reg[0x4] := P0" at 0x25 is about to execute at 47 (its trace line and
# a breakpoint there), and its UART write takes effect at 49 (its capture row, a watchpoint's hit
# and the value change dump's time stamp of uart_tx_reg).
expect_rc 0 "$ZARN" run hello.zsm --no-files -n 10 --trace t.txt --capture c.csv --vcd v.vcd \
  --uart /dev/null
[[ $(grep -m1 ' 0025 ' t.txt) == '47 0 0025 b90804       reg[0x4] := P0  [write U_TX 0x48, clock 49]' ]] || fail "$(head t.txt)"
[[ $(sed -n 2p c.csv) == '49,0,0x0025,U_TX,0x00000048' ]] || fail "$(head -3 c.csv)"
code=$(awk '$5 == "uart_tx_reg" {print $4}' v.vcd)
[[ $(awk -v c="$code" '/^#/ {t = $0} $2 == c && t != "#0" {print t; exit}' v.vcd) == '#49' ]] ||
  fail "uart_tx_reg changes at another time"
expect_rc 4 "$ZARN" run hello.zsm --no-files -n 10 --break 0x25 --uart /dev/null
same err.txt 'zarn run: 1: break, thread 0 at 0x25 @main.next+0x2, clock 47'
expect_rc 4 "$ZARN" run hello.zsm --no-files -n 10 --watch reg=U_TX --uart /dev/null
same err.txt 'zarn run: 1: write U_TX by thread 0 at 0x25 @main.next+0x2 (0 -> 0x48), clock 49'

# Watch values and hit lines: a value watch compares the value cut to the access's width (a byte
# store of 5 hits v=0x105); a write's hit line shows old and new value even when they are equal,
# a read's the value read; a thread past the eighth is refused.
expect_rc 4 "$ZARN" run five.zsm --no-files --watch '0x200,v=0x105'
same err.txt 'zarn run: 1: write 0x200 by thread 0 at 0x24 @main.loop (0 -> 0x5), clock 43'
expect_rc 4 "$ZARN" run five.zsm --no-files --watch '0x200,skip=1'
same err.txt 'zarn run: 1: write 0x200 by thread 0 at 0x24 @main.loop (0x5 -> 0x5), clock 75'
expect_rc 4 "$ZARN" run five.zsm --no-files --watch '0x200,r'
same err.txt 'zarn run: 1: read 0x200 by thread 0 at 0x26 @main.loop+0x2 (0x5), clock 52'
# A register read shows the value the thread read: the I/O input, not the output register.
expect_rc 4 "$ZARN" run points.zsm --no-files --io 0x777 --watch reg=IO,r
same err.txt 'zarn run: 1: read IO by thread 2 at 0x75 @t2.loop+0x6 (0x777), clock 52'
expect_rc 2 "$ZARN" run five.zsm --no-files --break '0x40,t=8'
grep -q -- '--break 0x40,t=8: no such thread: 8' err.txt || fail "$(cat err.txt)"

# A stimulus value of -2^31 loads; one below it is refused.
printf '0 IO -2147483648\n' >min.stim
expect_rc 0 "$ZARN" run hello.zsm --no-files --stim min.stim -n 1 --state s.json --uart /dev/null
python3 -c 'import json,sys; s = json.load(open("s.json"))
sys.exit(s["registers"][3]["rd"] != -2147483648)' || fail "IO: $(grep -A3 '"IO"' s.json)"
printf '0 IO -2147483649\n' >low.stim
expect_rc 2 "$ZARN" run hello.zsm --no-files --stim low.stim -n 1
same err.txt "low.stim:1: error: bad number '-2147483649'"

# Names: at two labels of one address a stop names the one defined first; an unknown name lists
# the names that contain it, else those within two edits of it, at most six ("..." for more).
printf '@second ba\nrun\n@kabzz ba\n@kbz9 ba\n@ab ba\n' >script.txt
expect_rc 1 "$ZARN" sim names.zsm --commands script.txt
same out.txt "cfg <OK>
@second ba <OK> 1: break @second (0x3a)
run <OK> 1: break, thread 0 at 0x3a @first, clock 103
@kabzz ba <?> unknown label @kabzz; candidates: @kab1 @kab2 @kab3 @kab4 @kab5 @kab6
@kbz9 ba <?> unknown label @kbz9
@ab ba <?> unknown label @ab; candidates: @kab1 @kab2 @kab3 @kab4 @kab5 @kab6 ..."

# A debugger word typed before its arguments says how to write it: a script line that begins with
# a command word gets the arguments put first, the word alone a pattern.
printf 'ba @main\nwa 0x10 w\nba\nclk\nbd\nnonsense\n' >script.txt
expect_rc 1 "$ZARN" sim hello.zsm --commands script.txt
same out.txt "cfg <OK>
ba @main <?> arguments come first: @main ba
wa 0x10 w <?> arguments come first: 0x10 w wa
ba <?> expecting an address (arguments come first: @loop ba)
clk <?> expecting a clock (arguments come first: 1000 clk)
bd <?> expecting a point number or all (arguments come first: 1 bd)
nonsense <?> unknown command: nonsense"

# A point that ends "zarn run" gives exit status 4, and --state says why the run ended.
expect_rc 4 "$ZARN" run hello.zsm --no-files -n 100 --watch reg=U_TX --uart /dev/null --state s.json
grep -q '"stop": {"reason": "hit", "point": 1, "clock": 49, "thread": 0},' s.json || fail "$(head -6 s.json)"
expect_rc 0 "$ZARN" run hello.zsm --no-files --until-halt --state s.json --uart /dev/null
grep -q '"stop": {"reason": "halt"},' s.json || fail "$(head -6 s.json)"
expect_rc 0 "$ZARN" run hello.zsm --no-files -n 10 --state s.json --uart /dev/null
grep -q '"stop": {"reason": "cycles"},' s.json || fail "$(head -6 s.json)"

# Labels wherever an address is taken: --state-mem FIRST..LAST with labels.
expect_rc 0 "$ZARN" run hello.zsm --no-files --until-halt --uart /dev/null --state s.json \
  --state-mem '@text..@text+4,0x10..0x11'
python3 -c 'import json,sys; m = json.load(open("s.json"))["memory"]
sys.exit(m != [{"address": 50, "length": 5, "hex": "48656c6c6f"}, {"address": 16, "length": 2, "hex": "0100"}])' ||
  fail "memory: $(grep -A3 '"memory"' s.json)"
expect_rc 2 "$ZARN" run hello.zsm --no-files --state s.json --state-mem '@nowhere..@text'

# --state gives each thread's instruction with the program's labels beside its plain text.
expect_rc 4 "$ZARN" run countdown.zsm --no-files --break 0x26 --state s.json
grep -q '"text": "(s0 != 0) ? pc -= 0x9",' s.json || fail "$(grep -m2 '"text' s.json)"
grep -q '"text_labels": "(s0 != 0) ? pc := @main.loop",' s.json || fail "$(grep -m2 '"text' s.json)"
