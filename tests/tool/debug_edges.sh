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
