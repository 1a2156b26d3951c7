# The slot trace of a three-instruction program, line by line: the reset no-ops, every thread's
# clear slot, then thread 0's nop, literal and halt among the other threads' halts.
# An interrupt slot is named too; a jump to a label has the label beside its number, and the
# label's own line comes before the slot at its address.
source "$2/tests/tool/fixtures/common.bash"

expect_rc 0 "$ZARN" run three.zsm --cycles 4 --trace trace.txt
# Columns: clock, thread, program counter, instruction bytes, text. Threads 4 to 6 had fetched
# their halts before their first slot; a clear slot shows the program counter it replaces.
same trace.txt "$(cat <<'EOF_TRACE'
0 1 0004 00           nop
1 2 0008 00           nop
2 3 000c 00           nop
3 4 0010 01           hlt
4 5 0014 01           hlt
5 6 0018 01           hlt
6 7 001c -            clear
7 0 0000 -            clear
8 1 0005 -            clear
9 2 0009 -            clear
10 3 000d -            clear
11 4 0010 -            clear
12 5 0014 -            clear
13 6 0018 -            clear
14 7 001c 01           hlt
15 0 0000 00           nop
16 1 0004 01           hlt
17 2 0008 01           hlt
18 3 000c 01           hlt
19 4 0010 01           hlt
20 5 0014 01           hlt
21 6 0018 01           hlt
22 7 001c 01           hlt
23 0 0001 5e0005       s0 :bs= 0x5
24 1 0004 01           hlt
25 2 0008 01           hlt
26 3 000c 01           hlt
27 4 0010 01           hlt
28 5 0014 01           hlt
29 6 0018 01           hlt
30 7 001c 01           hlt
31 0 0004 01           hlt
EOF_TRACE
)"

# Thread 0 requests its own interrupt: the slot at the instruction it was about to run is an
# interrupt slot, and its next slot runs at its interrupt vector 0x20.
expect_rc 0 "$ZARN" run irq.zsm --cycles 6 --trace irq.txt
awk '$2 == 0' irq.txt >thread0.txt
same thread0.txt "$(cat <<'EOF_TRACE'
7 0 0000 -            clear
15 0 0000 081f         pc += 0x1f <@main>
23 0 0021 580000000100 s0 := 0x10000
31 0 0027 b90800       reg[0] := P0  [write VECT 0x10000, clock 33]
39 0 002a -            interrupt
47 0 0020 01           hlt
EOF_TRACE
)"
grep -B1 '^23 0 0021' irq.txt | head -n 1 >label.txt
same label.txt "@main:"
