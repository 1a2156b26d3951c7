#!/usr/bin/env bash
# The overlays through a real terminal: the symbol table paged and left with Esc, the memory
# dump, the stacks and threads, the UART console with the greeting and a typed byte echoed, and
# the symbolic memory view with the PC label, and the profile.
source "$(dirname "$0")/e2e_lib.bash"

start_sim || finish

cmd "1000 cy"
typed "lbl"
keys Enter
wait_for "SYMBOLS: 21 labels, 2 constants, 1 removed with dead blocks"
wait_row 3 "0x003e      label    @tuner         theremin.zsm:55"
wait_row 51 "- UP, DN, PGUP, PGDN, HOME, END - ESC to quit -"
keys Down  # shorter than the screen: it stays at its first line
wait_row 3 "0x003e      label    @tuner         theremin.zsm:55"
keys Escape
wait_for "    ADDR   BYT LIT"
wait_row 50 "lbl <OK>"

typed "@greeting md"
keys Enter
wait_for "MEMORY from 0xc8"
row 2 | grep -qF '|Hello from ZARN!|' || fail "dump row: $(row 2)"
keys NPage
wait_field 0 1 6 "0x3c8"
keys Home
wait_for "MEMORY from 0xc8"
keys Escape
wait_row 50 "@greeting md <OK>"

typed "thd"
keys Enter
wait_for "THREADS at cycle 1000"
keys Escape
# Back on the main screen before the next command: an Escape and the letters after it in one read
# would be one key sequence.
wait_row 50 "thd <OK>"
typed "stk"
keys Enter
wait_for "STACKS of thread 0"
keys Escape
wait_row 50 "stk <OK>"

# The console: what the greeting thread sent; a typed letter comes back with its case swapped
# once F7 has run the cycle count.
typed "con"
keys Enter
wait_row 2 "Hello from ZARN!"
typed "z"
keys F7
wait_row 3 "Z"
keys Escape
wait_row 50 "con <OK>"
cmd "ru"
wait_row 50 "ru <OK> 0x48"

# The symbolic view: the label rows and the texts with labels; the PC label below the status.
cmd "@uart.echo g"
cmd "sym"
wait_field 16 41 60 "89  @uart.echo"
wait_field 18 45 80 "(s1 < 0) ? pc := @uart.idle"
wait_field 43 1 40 "PC LABEL"
cmd "sym"
wait_field 18 45 80 "(s1 < 0) ? pc += 0x8"

# The profile: the first "prof" starts counting; after a run its rows show the threads.
typed "prof"
keys Enter
wait_for "PROFILE: counting starts now"
keys Escape
wait_row 50 "prof <OK>"
cmd "100 cy"
typed "prof"
keys Enter
wait_for "PROFILE since clock"
wait_field 3 1 13 "0       100"
keys Escape
wait_row 50 "prof <OK>"
finish
