#!/usr/bin/env bash
# The "stim" command: a stimulus file loaded into the running demo, its events applied as the
# core runs, shown below the status block while loaded; a bad file refused; "cfg" drops it.
source "$(dirname "$0")/e2e_lib.bash"

cp "$SRC"/examples/pitch_sweep.stim "$WORK"/
printf '0 PTCH 1\n5 NOISE 2\n' >"$WORK/bad.stim"
start_sim || finish

cmd "bad.stim stim"
wait_row 50 "bad.stim stim <?> bad.stim:2: error: unknown target 'NOISE'"
[ -z "$(row 46 | cut -c1-44 | tr -d ' ')" ] || fail "a refused file shows as loaded"

cmd "pitch_sweep.stim stim"
wait_row 50 "pitch_sweep.stim stim <OK> 103 events"
wait_field 46 1 44 "EVENTS            NEXT            Stimulus"
wait_field 47 1 44 "1              80    pitch_sweep.stim"
cmd "100 cy"
# Clock 800: the sweep's events at 0, 80, ... 800 are in, PTCH reads 1000 + 10 * 25.
wait_field 47 1 44 "11             880    pitch_sweep.stim"
wait_field 45 103 114 "0x4e2"
keys F5
wait_field 47 1 44 "11             880    pitch_sweep.stim"

cmd "stim"
wait_row 50 "stim <OK>"
[ -z "$(row 46 | cut -c1-44 | tr -d ' ')" ] || fail "'stim' alone left the rows: $(row 46)"
cmd "pitch_sweep.stim stim"
wait_row 50 "pitch_sweep.stim stim <OK> 92 events, 11 past"
typed "cfg"
keys Enter
wait_for " press any key to continue..."
keys x
wait_row 50 "cfg <OK>"
[ -z "$(row 47 | cut -c1-44 | tr -d ' ')" ] || fail "cfg kept the stimulus: $(row 47)"
typed "quit"
keys Enter
finish
