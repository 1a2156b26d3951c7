#!/usr/bin/env bash
# Ctrl+C while a command runs stops that run, as a key does, and keeps the session and its
# history; Ctrl+C at the prompt still ends the program (status 130).
source "$(dirname "$0")/e2e_lib.bash"

cat >"$WORK/run.sh" <<EOT
trap ':' INT  # the wrapper outlives a Ctrl+C; zarn_sim gets the default action back
"$SIM"
echo \$? > status
printf 'after-end'
sleep 30
EOT
start "sh run.sh"
wait_for " press any key to continue..."
keys x
wait_row 50 "cfg <OK>"
typed "-1 cy"
keys Enter
wait_for " cy running..."
keys C-c
wait_for "-1 cy <OK> stopped: thread 0 at "
# The session goes on, its history with it.
cmd "1 bk"
wait_for "1 bk <OK> clock "
keys C-c
wait_for "after-end"
status=$(cat "$WORK/status" 2>/dev/null)
[ "$status" = 130 ] || fail "Ctrl+C at the prompt: status $status, expected 130"
finish
