#!/usr/bin/env bash
# Options of zarn_sim: --help and --version answer on stdout with status 0, an unknown option is
# refused, and -I folders take part in the include search of every "cfg".
source "$(dirname "$0")/e2e_lib.bash"

for opt in --help -h; do
  out=$("$SIM" "$opt" </dev/null)
  [ $? -eq 0 ] || fail "$opt: status not 0"
  grep -q '^Usage: zarn_sim \[OPTIONS\] \[FILE\]$' <<<"$out" || fail "$opt: $out"
  grep -q '^  -I DIR ' <<<"$out" || fail "$opt: no -I"
done
out=$("$SIM" --version </dev/null)
[ $? -eq 0 ] || fail "--version: status not 0"
grep -qx 'zarn_sim [0-9][0-9.]*' <<<"$out" || fail "--version: $out"
grep -qx 'core version 0x1304' <<<"$out" || fail "--version: $out"
"$SIM" --bogus </dev/null >"$WORK/out" 2>"$WORK/err"
[ $? -eq 255 ] || fail "--bogus: status not 255"
[ -s "$WORK/out" ] && fail "--bogus: output on stdout"
grep -q "Try 'zarn_sim --help'" "$WORK/err" || fail "--bogus: $(cat "$WORK/err")"
ls "$WORK"/*.mif >/dev/null 2>&1 && fail "an option answer assembled something"

mkdir -p "$WORK/lib" "$WORK/src"
printf '`include "regs.zsm"\nhlt\n' >"$WORK/src/main.zsm"
mv "$WORK/zarn_regs.zsm" "$WORK/lib/"
printf '`include "zarn_regs.zsm"\nhlt\n' >"$WORK/lib/regs.zsm"
start_sim -I lib src/main.zsm || finish
wait_row 50 "cfg <OK>"
# Without the folder the include fails, and the previous-command line says where and why.
mv "$WORK/lib" "$WORK/gone"
typed "cfg"
keys Enter
wait_for " press any key to continue..."
keys x
wait_row 50 "cfg <?> src/main.zsm:1: PRE_0: Unable to open file: regs.zsm"
expect_colour 50 0 e "failed assembly"
finish
