#!/usr/bin/env bash
# Start-up: the assembler's report, " press any key to continue...", then the full screen.
source "$(dirname "$0")/e2e_lib.bash"

start "$SIM"
wait_for " press any key to continue..."
screen | grep -qF " * ZARN ZSM Assembler *" || fail "no assembler banner"
screen | grep -qF " Input file    : theremin.zsm" || fail "the default file is not theremin.zsm"
screen | grep -qF " MIF write     : OK" || fail "the demo did not assemble"
screen | grep -qF " (type 'help' to display help file)" || fail "no closing line of the report"

keys x  # any key; it is consumed and does not reach the command line
wait_for "    ADDR   BYT LIT"
wait_row 0 "    ADDR   BYT LIT              OC    LINE  ZSM                             EOLC"
expect_colour 0 0 i "memory view heading"
# The view follows thread 0's PC, 0 after reset: the middle row (17) is address 0.
row 17 | grep -qE '^ +0 +[0-9]+ +\. ' || fail "row 17 is not address 0: $(row 17)"
expect_colour 17 5 o "the PC row"
expect_colour 18 5 n "a plain memory row"
row 1 | grep -qE '^ +0x3ff0 ' || fail "row 1 is not the end of memory: $(row 1)"

# Status block, stack view and register view.
row 35 | grep -qF "      PC        CY   RDX             THD" || fail "status heading: $(row 35)"
row 36 | grep -qE '^       0         0   HEX               0 ' || fail "status values: $(row 36)"
row 39 | grep -qF "         BP         CY                  File" || fail "second heading: $(row 39)"
row 40 | grep -qE '^          0          1          theremin.zsm' || fail "second values: $(row 40)"
row 41 | grep -qE '^ +[0-9a-f]+\.spi' || fail "CRC line: $(row 41)"
row 35 | grep -qF " ERROR CLS POP PSH LVL         TOP  S" || fail "stack heading: $(row 35)"
row 34 | grep -qF "  LVL         I/O          RD     REG  A" || fail "register heading: $(row 34)"
row 49 | grep -qE 'ENC 14$' || fail "register 14 is not on row 49: $(row 49)"
expect_colour 35 0 i "status heading"
expect_colour 36 7 n "status values"

wait_row 50 "cfg <OK>"
expect_colour 50 0 n "previous-command line after a good assembly"
wait_row 51 ""
[ "$(cursor)" = "0,51" ] || fail "cursor at $(cursor), expected 0,51"
screen | wc -l | grep -qx 52 || fail "the screen has not 52 rows"
finish
