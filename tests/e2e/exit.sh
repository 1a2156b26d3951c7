#!/usr/bin/env bash
# Ending the program: the usage text and status 255 for two arguments, status 0 after "quit" with
# the colours reset and the cursor below the screen, and the terminal settings given back after
# "quit" and after SIGINT, which during a run stops only the run.
source "$(dirname "$0")/e2e_lib.bash"

# Two or more arguments: the usage text, status -1 (255), before anything else happens.
out=$("$SIM" a b </dev/null)
status=$?
[ "$status" -eq 255 ] || fail "two arguments: status $status, expected 255"
want=$(printf '\n- ZARN simulator -\nCommand line syntax is:\nzarn_sim\nzarn_sim <filename> - load *.zsm file')
[ "$out" = "$want" ] || fail "usage text: $(printf '%q' "$out")"
ls "$WORK"/*.mif >/dev/null 2>&1 && fail "the usage error assembled something"

# No terminal on standard input (a file, a pipe): a message that points at scripted sessions and
# status 2 at once, instead of waiting for a key that cannot come.
for how in file pipe; do
  rc=0
  if [ "$how" = file ]; then
    timeout 10 "$SIM" theremin.zsm </dev/null >"$WORK/notty.out" 2>"$WORK/notty.err" || rc=$?
  else
    echo x | timeout 10 "$SIM" >"$WORK/notty.out" 2>"$WORK/notty.err" || rc=$?
  fi
  [ "$rc" -eq 2 ] || fail "stdin from a $how: status $rc, expected 2"
  grep -qF 'zarn sim FILE --commands SCRIPT' "$WORK/notty.err" || fail "stdin from a $how: no hint"
  [ -s "$WORK/notty.out" ] && fail "stdin from a $how: output on stdout"
done

# Inside tmux the same, with the terminal untouched.
cat >"$WORK/usage.sh" <<EOT
stty -g > before
"$SIM" x y > usage.out
echo \$? > status
stty -g > after
EOT
start "sh usage.sh"
for i in $(seq 100); do [ -s "$WORK/after" ] && break; sleep 0.05; done
[ "$(cat "$WORK/status")" = 255 ] || fail "usage in tmux: status $(cat "$WORK/status")"
cmp -s "$WORK/before" "$WORK/after" || fail "the usage error changed the terminal settings"
new_server
rm -f "$WORK"/before "$WORK"/after "$WORK"/status

# "quit": status 0, the same settings as before, default colours, the cursor below the screen.
cat >"$WORK/run.sh" <<EOT
trap ':' INT  # the wrapper outlives a Ctrl+C; zarn_sim gets the default action back
stty -g > before
"$SIM"
echo \$? > status
stty -g > after
printf 'after-quit'
sleep 30
EOT
# The program through the wrapper, past its start-up report.
start_wrapped() {
  start "sh run.sh"
  wait_for " press any key to continue..."
  keys x
  wait_row 50 "cfg <OK>"
}
start_wrapped
typed "quit"
keys Enter
wait_for "after-quit"
[ "$(cat "$WORK/status" 2>/dev/null)" = 0 ] || fail "quit: status $(cat "$WORK/status" 2>/dev/null)"
cmp -s "$WORK/before" "$WORK/after" || fail "quit did not restore the terminal settings"
# The shell goes on at the start of the line below the screen, in the terminal's own colours.
screen | tail -n 1 | grep -qx "after-quit" || fail "after quit the cursor was not at a line start"
screen_e | tail -n 1 | grep -q $'\e\\[3[0-7]m' && fail "after quit the colours were not reset"
new_server
rm -f "$WORK"/before "$WORK"/after "$WORK"/status

# Ctrl+C (SIGINT) in the running program: the settings go back before it ends.
start_wrapped
keys C-c
wait_for "after-quit"
status=$(cat "$WORK/status" 2>/dev/null)
[ "$status" = 130 ] || fail "SIGINT: status $status, expected 130"
cmp -s "$WORK/before" "$WORK/after" || fail "SIGINT did not restore the terminal settings"
new_server
rm -f "$WORK"/before "$WORK"/after "$WORK"/status

# Ctrl+C while a command runs stops that run, as a key does, and keeps the session and its
# history; Ctrl+C at the prompt then ends the program.
start_wrapped
typed "-1 cy"
keys Enter
wait_for " cy running..."
keys C-c
wait_for "-1 cy <OK> stopped: thread 0 at "
cmd "1 bk"
wait_for "1 bk <OK> clock "
keys C-c
wait_for "after-quit"
status=$(cat "$WORK/status" 2>/dev/null)
[ "$status" = 130 ] || fail "SIGINT after a stopped run: status $status, expected 130"
finish
