#!/usr/bin/env bash
# A terminal smaller than 128 x 52: a notice of the size needed and the size it has, at start and
# whenever the terminal shrinks; keys keep working; large enough again, the whole screen.
source "$(dirname "$0")/e2e_lib.bash"

cat >"$WORK/run.sh" <<EOT
"$SIM"
echo \$? > status
sleep 30
EOT
tmux -L "$SOCK" -f "$WORK/tmux.conf" new-session -d -x 100 -y 40 -c "$WORK" "sh run.sh"
wait_for " press any key to continue..."
keys x
wait_row 0 "zarn_sim needs a terminal of 128 x 52; this one is 100 x 40."
screen | grep -qF "ADDR   BYT" && fail "the screen was drawn in a small terminal"
cmd_small() {  # typed where the notice shows the command line
  typed "$1"
  wait_row 3 "> $1"
  keys Enter
}
cmd_small "3 t"

tmux -L "$SOCK" resize-window -x 128 -y 52
wait_row 0 "    ADDR   BYT LIT              OC    LINE  ZSM                             EOLC"
wait_row 50 "3 t <OK>"  # the command ran while the notice showed
wait_field 36 25 40 3
screen | grep -qF "zarn_sim needs" && fail "the notice stayed on the screen"

# An overlay and the help viewer: the notice too while the terminal is small, their page again
# when it is large enough, and Esc still goes back.
for view in "lbl:SYMBOLS: " "help:ZARN SIMULATOR - HELP"; do
  typed "${view%%:*}"
  keys Enter
  wait_for "${view#*:}"
  tmux -L "$SOCK" resize-window -x 100 -y 40
  wait_row 0 "zarn_sim needs a terminal of 128 x 52; this one is 100 x 40."
  screen | grep -qF "${view#*:}" && fail "${view%%:*}: its page was drawn in a small terminal"
  tmux -L "$SOCK" resize-window -x 128 -y 52
  wait_for "${view#*:}"
  screen | grep -qF "zarn_sim needs" && fail "${view%%:*}: the notice stayed on the screen"
  keys Escape
  wait_row 0 "    ADDR   BYT LIT              OC    LINE  ZSM                             EOLC"
done

tmux -L "$SOCK" resize-window -x 60 -y 20
wait_row 0 "zarn_sim needs a terminal of 128 x 52; this one is 60 x 20."
cmd_small "quit"
for i in $(seq 100); do [ -s "$WORK/status" ] && break; sleep 0.05; done
[ "$(cat "$WORK/status" 2>/dev/null)" = 0 ] || fail "quit in a small terminal: status $(cat "$WORK/status" 2>/dev/null)"
finish
