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
new_server

# --out-dir puts the MIF banks and the SPI image of every cfg into a folder (made when missing),
# --no-files writes none; the working directory gets none either way.
rm -f "$WORK"/*.mif "$WORK"/*.spi
mv "$WORK/gone/zarn_regs.zsm" "$WORK/"
start_sim --out-dir mifs theremin.zsm || finish
wait_row 50 "cfg <OK>"
[ "$(ls "$WORK"/mifs/*.mif 2>/dev/null | wc -l)" = 4 ] || fail "--out-dir: $(ls "$WORK/mifs")"
ls "$WORK"/*.mif >/dev/null 2>&1 && fail "--out-dir: MIF banks in the working directory"
new_server
rm -rf "$WORK/mifs"
start_sim --no-files theremin.zsm || finish
wait_row 50 "cfg <OK>"
ls "$WORK"/*.mif "$WORK"/*.spi >/dev/null 2>&1 && fail "--no-files: files written"
finish
