# Going back by thread and by point in a scripted session (tests/data/calls.zsm: nested and
# recursive calls on three threads): "bst" to the selected thread's previous instructions, "so"
# forward again, "bfin" out to the call of the frame and then at the top level, "N rc" for one
# point's hits only, and the refusals.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/tests/data/calls.zsm .

cat >back.txt <<'CMDS'
1 t
50 clk
bst
bst
so
so
bfin
bfin
0 clk
bst
@inner ba
@rdone ba
200 clk
rc
1 rc
2 rc
3 rc
1 2 rc
7 t
bfin
CMDS
expect_rc 1 "$ZARN" sim calls.zsm --commands back.txt
same out.txt 'cfg <OK>
1 t <OK>
50 clk <OK> clock 50, thread 1 at 0x35 @inner
bst <OK> clock 48, thread 1 at 0x35 @inner
bst <OK> clock 40, thread 1 at 0x2d @outer
so <OK> thread 1 at 0x30 @mid, clock 64
so <OK> thread 1 at 0x33 @mid+0x3, clock 88
bfin <OK> clock 32, thread 1 at 0x20 @main+0x3
bfin <?> not in a subroutine
0 clk <OK> clock 0, thread 1 at 0x4
bst <?> no earlier instruction of thread 1 back to clock 0
@inner ba <OK> 1: break @inner (0x35)
@rdone ba <OK> 2: break @rdone (0x49)
200 clk <OK> clock 200, thread 1 at 0x3a @rec
rc <OK> 1: break, thread 2 at 0x35 @inner, clock 137
1 rc <OK> 1: break, thread 1 at 0x35 @inner, clock 136
2 rc <?> no hit of point 2 back to clock 0
3 rc <?> no point 3
1 2 rc <?> too many parameters
7 t <OK>
bfin <?> thread halted'

# A step forward and one back: where the step started.
printf '2 t\n297 clk\nso\nbst\n' >again.txt
expect_rc 0 "$ZARN" sim calls.zsm --commands again.txt
same out.txt 'cfg <OK>
2 t <OK>
297 clk <OK> clock 297, thread 2 at 0x46 @rret+0x3
so <OK> thread 2 at 0x49 @rdone, clock 305
bst <OK> clock 297, thread 2 at 0x46 @rret+0x3'
