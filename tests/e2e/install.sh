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

# The man pages (made with help2man when the build found it), the bash completion, the editor
# files, README and LICENSE.
for f in share/bash-completion/completions/zarn share/zarn_sim/editors/vim/syntax/zsm.vim \
  share/zarn_sim/editors/vscode/package.json share/doc/zarn_sim/README.md \
  share/doc/zarn_sim/LICENSE; do
  [ -e "$PREFIX/$f" ] || fail "not installed: $f"
done
# A page as man shows it; without man, its text with the font and dash escapes taken out.
man_text() {
  if command -v man >/dev/null 2>&1; then
    MANWIDTH=100 man -l "$1" 2>/dev/null
  else
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(aq/'"'"'/g' "$1"
  fi
}
if grep -q '^ZARN_HELP2MAN:FILEPATH=.*help2man$' "$(dirname "$SIM")/CMakeCache.txt"; then
  for page in zarn zarn_sim; do
    man1="$PREFIX/share/man/man1/$page.1"
    grep -q "^\.TH ${page^^} \"1\"" "$man1" || fail "no man page $page(1)"
    # The options of --help, and for zarn every command's own.
    text=$(man_text "$man1")
    grep -q -- '--version' <<<"$text" || fail "$page(1) lacks --version: $text"
  done
  text=$(man_text "$PREFIX/share/man/man1/zarn.1")
  for c in "zarn asm" "zarn run" "zarn sim" "zarn lsp" "zarn dap" "--until-halt" "--commands SCRIPT"; do
    grep -qF -- "$c" <<<"$text" || fail "zarn(1) lacks '$c'"
  done
elif [ "${CI:-}" = true ]; then
  fail "help2man was not found: no man pages"
else
  echo "NOTE: help2man is not installed, so no man pages were made to check"
fi

# The completion, as bash calls it: commands, a command's options from its --help, sources and
# the files an option takes.
mkdir "$WORK/comp" "$WORK/comp/lib"
touch "$WORK/comp/prog.zsm" "$WORK/comp/notes.txt" "$WORK/comp/in.wav" "$WORK/comp/s.stim"
complete_words() {
  (cd "$WORK/comp" && PATH="$PREFIX/bin:$PATH" bash --norc -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _zarn; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ \
    "$PREFIX/share/bash-completion/completions/zarn" "$@")
}
check_completion() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completion of '$*': '$got', expected '$want'"
}
check_completion "--help --version asm dap lsp run sim " zarn ""
check_completion "run " zarn r
check_completion "--uart --uart-in --until-halt " zarn run prog.zsm --u
check_completion "--commands " zarn sim prog.zsm --comm
check_completion "lib prog.zsm " zarn asm ""
check_completion "in.wav lib " zarn run prog.zsm --wav-in ""
check_completion "lib s.stim " zarn run prog.zsm --stim ""
check_completion "lib " zarn asm prog.zsm -I ""
check_completion "TUNER:in.wav TUNER:lib " zarn run prog.zsm --wav-out TUNER:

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

# zarn sim finds the installed help file the same way.
printf 'help\novl\n' >"$WORK/empty/help.txt"
(cd "$WORK/empty" && "$PREFIX/bin/zarn" sim hello.zsm --commands help.txt) >"$WORK/help.out" 2>&1
grep -qF "help <OK>" "$WORK/help.out" || fail "installed zarn sim: help failed: $(cat "$WORK/help.out")"

# Started without a file in a folder without theremin.zsm: the failed assembly, and where the
# installed demo is.
new_server
tmux -L "$SOCK" -f "$WORK/tmux.conf" new-session -d -x 128 -y 52 -c "$WORK/empty" "$SIM"
wait_for " press any key to continue..."
screen | grep -qF "theremin.zsm is not in the working directory; the installed demo is" ||
  fail "no line naming the installed demo"
screen | grep -qF "$PREFIX/share/zarn_sim/demo/theremin.zsm" || fail "not the installed demo's path"
finish
