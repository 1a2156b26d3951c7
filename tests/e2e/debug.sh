#!/usr/bin/env bash
# The debugger through a real terminal: a breakpoint and its list, a run that stops at it with
# the thread selected, and Shift+F5 and Shift+F6 stepping back.
source "$(dirname "$0")/e2e_lib.bash"

start_sim || finish

cmd "@counter.loop t=1 ba"
wait_row 50 "@counter.loop t=1 ba <OK> 1: break @counter.loop t=1 (0x51)"
typed "bl"
keys Enter
wait_for "BREAKPOINTS AND WATCHPOINTS at clock 0; history back to clock 0"
wait_row 3 "   1  on            0  break @counter.loop t=1 (0x51)"
keys Escape
wait_row 50 "bl <OK>"

cmd "1000 cy"
wait_row 50 "1000 cy <OK> 1: break, thread 1 at 0x51 @counter.loop, clock 32"
wait_field 36 1 44 "0x51         4   HEX               1"
wait_field 44 1 40 "@counter.loop"

hexkeys 1b 5b 31 35 3b 32 7e  # Shift+F5
wait_row 50 " bk <OK> clock 31, thread 1 at 0x4e @counter"
typed "2"
hexkeys 1b 5b 31 37 3b 32 7e  # Shift+F6
wait_row 50 "2 bcy <OK> clock 15, thread 1 at 0x5"
cmd "32 clk"
wait_row 50 "32 clk <OK> clock 32, thread 1 at 0x51 @counter.loop"
finish
