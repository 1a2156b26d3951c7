#!/usr/bin/env bash
# Commands with their "<OK> " and "<?> " lines and colours, radix changes, thread selection,
# F5 to F8 and the Alt keys that scroll the memory view.
source "$(dirname "$0")/e2e_lib.bash"

start_sim || finish

# A failed command is red until the next recognised one succeeds.
cmd "8 rs"
wait_row 50 "8 rs <?> stack out of range"
expect_colour 50 0 e "failed command"
typed "nonsense"
keys Enter
wait_row 51 "nonsense"
expect_colour 50 0 e "an unrecognised line changes nothing"
keys Escape
wait_row 51 ""
cmd "cla"
wait_row 50 "cla <OK>"
expect_colour 50 0 n "good command after a failure"

# Radix: memory reads and the status block follow it.
cmd "0x3000 0x1ff wb"
for r in "h:0xff:HEX" "u:255:UNS" "i:-1:INT"; do
  IFS=: read -r word value name <<<"$r"
  cmd "$word"
  cmd "0x3000 rb"
  wait_row 50 "0x3000 rb <OK> $value"
  wait_field 36 19 24 "$name"
done
cmd "h"

# Expressions, typed with blanks, in the screen's radix; an error names the column as typed.
cmd "mem8[@greeting] + 1 p"
wait_row 50 "mem8[@greeting] + 1 p <OK> 0x49"
cmd "1 +   cnt p"
wait_row 50 "1 +   cnt p <?> unknown name \`cnt\` at column 7"

# Threads: typed, F keys, Alt+Left/Right; a pasted line with its Enter arrives whole.
for k in "F1:1" "F4:4" "S-F1:5" "S-F3:7" "S-F4:0" "M-Left:7" "M-Right:0" "F2:2"; do
  IFS=: read -r key thd <<<"$k"
  keys "$key"
  wait_field 36 25 40 "$thd" || fail "$key did not select thread $thd"
done
tmux -L "$SOCK" send-keys "6 t" Enter
wait_row 50 "6 t <OK>"
wait_field 36 25 40 6
cmd "0 t"

# F5 is one clock, F6 one cycle (CY counts whole cycles), F7 runs the cy count.
keys F5
wait_field 36 9 18 1
keys F6
wait_field 36 9 18 2
typed "20"
keys F7
wait_row 50 "20 cy <OK>"
wait_field 36 9 18 22
row 40 | grep -qE '^ +0 +20 ' || fail "cy count not kept: $(row 40)"
keys F7
wait_row 50 " cy <OK>"
wait_field 36 9 18 42

# F8 runs to a breakpoint: thread 0's tuner loop starts at 0x3e.
typed "0x3e"
keys F8
wait_row 50 "0x3e bp <OK> thread 0 at 0x3e @tuner.loop, clock 361"
wait_field 36 1 8 0x3e
wait_field 40 1 11 0x3e
# A run of 4294967295 cycles: " cy running..." shows, and any key stops it.
typed "-1 cy"
keys Enter
wait_for " cy running..."
keys x
wait_for "-1 cy <OK> stopped: thread 0 at "
wait_row 51 ""
cmd "1 cy"

# Alt+Down / Alt+Up scroll by source lines and stop following; Alt+Home follows again.
cmd "0x3e g"
wait_field 17 1 8 0x3e
next=$(row 18 | cut -c1-8 | tr -d ' ')
after=$(row 33 | cut -c1-8 | tr -d ' ')
keys M-Down
wait_field 17 1 8 "$next"
keys M-Up
wait_field 17 1 8 0x3e
keys M-NPage
wait_field 1 1 8 "$after"
keys M-PPage
wait_field 17 1 8 0x3e
keys F6
wait_field 17 1 8 0x3e  # no longer following the PC
keys M-Home
wait_field 17 1 8 "$(row 36 | cut -c1-8 | tr -d ' ')"
expect_colour 17 5 o "Alt+Home: the PC row is in the middle again"
finish
