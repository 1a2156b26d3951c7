#!/usr/bin/env bash
# Ctrl-Z and fg in a shell with job control: the shell gets a working terminal while the program
# is stopped, and after fg the whole screen is drawn again and keys work.
source "$(dirname "$0")/e2e_lib.bash"

start "env -i PATH=$PATH TERM=screen PS1='$ ' bash --norc --noprofile -i"
wait_for '$'
typed "cd $WORK && $SIM"
keys Enter
wait_for " press any key to continue..."
keys x
wait_row 50 "cfg <OK>"

keys C-z
wait_for "Stopped"
# Echoed and run, so the shell's terminal works; the text lands where no field of the screen is.
typed "clear; printf '\\033[46;1HGARBAGE FROM THE SHELL\\n'"
keys Enter
wait_row 45 "GARBAGE FROM THE SHELL"
typed "fg"
keys Enter
wait_row 0 "    ADDR   BYT LIT              OC    LINE  ZSM                             EOLC"
wait_row 50 "cfg <OK>"
screen | grep -qF "GARBAGE" && fail "the screen was not drawn anew after fg"
wait_row 36 "       0         0   HEX               0         .   .   .   .   .           .  0        .           .         0x7    TIME  1"
cmd "3 t"  # raw mode again: the keys reach the program unechoed
wait_field 36 25 40 3
typed "quit"
keys Enter
wait_for '$'
finish
