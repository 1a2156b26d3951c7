#!/usr/bin/env bash
# Makes the man pages zarn.1 and zarn_sim.1 from the programs' --help and --version with
# help2man: tools/man_pages.sh HELP2MAN ZARN ZARN_SIM OUT_DIR. The page of zarn adds the help
# of each of its commands, and both name the help file and the installed examples.
set -euo pipefail
help2man=$1
zarn=$2
zarn_sim=$3
out=$4
mkdir -p "$out"

# Text as roff shows it unfilled: backslashes doubled, no line read as a request.
roff_text() { sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\&&/"; }

# The first word of the first line of --version is the name, the second the version; the core
# version follows on the next line.
version() { "$1" --version | sed -n '1s/^[^ ]* //p'; }
core_version() { "$1" --version | sed -n '2p'; }

# page PROGRAM NAME-LINE: PROGRAM's page in OUT_DIR, with the sections of OUT_DIR/PAGE.h2m.
page() {
  local name
  name=$(basename "$1")
  "$help2man" --no-info --no-discard-stderr --section 1 --include "$out/$name.h2m" --name "$2" \
    --version-string "$(version "$1")" --output "$out/$name.1" "$1"
}

{
  # The overview of the commands as --help lays it out, up to its options.
  echo "[=DESCRIPTION]"
  echo ".nf"
  "$zarn" --help | sed -n '2,/^Options:/p' | sed '$d' | roff_text
  echo ".fi"
  echo "The model is of core version $(core_version "$zarn" | sed 's/^core version //')."
  echo "[COMMANDS]"
  for cmd in asm run sim lsp dap; do
    echo ".SS \"zarn $cmd\""
    echo ".nf"
    "$zarn" "$cmd" --help | roff_text
    echo ".fi"
  done
  echo "[SEE ALSO]"
  echo ".BR zarn_sim (1)."
  echo "README.md in the installed documentation folder (share/doc/zarn_sim/) describes the"
  echo "output files, stimulus files, the Python module and the editor support."
} >"$out/$(basename "$zarn").h2m"
page "$zarn" "assemble and run ZSM programs on the ZARN core model without a screen"

{
  echo "[FILES]"
  echo "The \"help\" command shows zarn_sim_help.txt from the working directory, else from the"
  echo "program's folder, else from the installed data folder (share/zarn_sim/), which also"
  echo "holds the demo program (demo/theremin.zsm) and the examples."
  echo "[SEE ALSO]"
  echo ".BR zarn (1)."
} >"$out/$(basename "$zarn_sim").h2m"
page "$zarn_sim" "assembler and cycle-accurate simulator of the ZARN soft processor"
