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
