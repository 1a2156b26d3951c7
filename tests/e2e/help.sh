#!/usr/bin/env bash
# The help viewer on our help file with its keys, and a missing help file.
source "$(dirname "$0")/e2e_lib.bash"

HELP="$WORK/zarn_sim_help.txt"
line() { sed -n "$(($1 + 1))p" "$HELP" | sed 's/ *$//'; }
LINES_N=$(wc -l <"$HELP")
FOOTER="- UP, DN, PGUP, PGDN, HOME, END - ESC to quit -"

awk 'length($0) > 127 { print FILENAME ":" NR ": longer than 127 columns"; bad = 1 } END { exit bad }' \
  "$HELP" || fail "help file lines too long"

start_sim || finish
cmd_help() {
  typed "help"
  keys Enter
  wait_row 51 "$FOOTER"
}
cmd_help
wait_row 0 "$(line 0)"
wait_row 49 "$(line 49)"
keys Down
wait_row 0 "$(line 1)"
keys Up
keys Up  # at the top already: nothing changes
wait_row 0 "$(line 0)"
keys NPage
wait_row 0 "$(line 50)"
keys PPage
wait_row 0 "$(line 0)"
hexkeys 1b 5b 46  # End
wait_row 0 "$(line $((LINES_N - 50)))"
wait_row 49 "$(line $((LINES_N - 1)))"
keys NPage  # at the end already
wait_row 0 "$(line $((LINES_N - 50)))"
hexkeys 1b 5b 48  # Home
wait_row 0 "$(line 0)"
keys Escape
wait_row 50 "help <OK>"
wait_row 0 "    ADDR   BYT LIT              OC    LINE  ZSM                             EOLC"
expect_colour 50 0 n "help succeeded"

# Without the file the command fails and the screen stays.
rm "$HELP"
cmd "help"
wait_row 50 "help <?> can't read file:zarn_sim_help.txt"
expect_colour 50 0 e "missing help file"
wait_row 0 "    ADDR   BYT LIT              OC    LINE  ZSM                             EOLC"
finish
