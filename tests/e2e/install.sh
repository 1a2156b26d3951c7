#!/usr/bin/env bash
# cmake --install into a temporary prefix: both programs, the help file, the demo and the
# examples; the installed simulator finds its help file with none in the working directory.
source "$(dirname "$0")/e2e_lib.bash"

PREFIX="$WORK/prefix"
cmake --install "$(dirname "$SIM")" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; fail "cmake --install failed"; finish; }
for f in bin/zarn_sim bin/zarn share/zarn_sim/zarn_sim_help.txt share/zarn_sim/demo/theremin.zsm \
  share/zarn_sim/demo/zarn_regs.zsm share/zarn_sim/examples/hello.zsm; do
  [ -e "$PREFIX/$f" ] || fail "not installed: $f"
done
"$PREFIX/bin/zarn_sim" --version </dev/null | grep -qx 'core version 0x1304' || fail "installed zarn_sim"
"$PREFIX/bin/zarn" --version | grep -qx 'core version 0x1304' || fail "installed zarn"

# A fresh folder with nothing but a copy of an installed example.
mkdir "$WORK/empty"
cp "$PREFIX/share/zarn_sim/examples/hello.zsm" "$WORK/empty/"
(cd "$WORK/empty" && "$PREFIX/bin/zarn" run hello.zsm --until-halt) | grep -qx 'Hello, world!' ||
  fail "installed zarn does not run an installed example"
SIM="$PREFIX/bin/zarn_sim"
tmux -L "$SOCK" -f "$WORK/tmux.conf" new-session -d -x 128 -y 52 -c "$WORK/empty" "$SIM hello.zsm"
wait_for " press any key to continue..."
keys x
wait_row 50 "cfg <OK>"
typed "help"
keys Enter
wait_row 0 "$(head -n 1 "$PREFIX/share/zarn_sim/zarn_sim_help.txt" | sed 's/ *$//')"
keys Escape
wait_row 50 "help <OK>"
finish
