# The test files are real ZSM: sample.zsm, which marks nothing as invalid, assembles as it stands,
# and every line of mistakes.zsm, where each line holds something marked invalid, is refused on
# its own.
source "$2/tests/editors/editors_lib.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$SRC"/tests/editors/*.zsm "$work"/
cd "$work"

"$ZARN" asm sample.zsm >out.txt 2>&1 || { cat out.txt >&2; fail "sample.zsm does not assemble"; }

lines=0
while IFS= read -r line; do
  [[ $line == //* ]] && continue
  printf '%s\n' "$line" >one.zsm
  rc=0
  "$ZARN" asm one.zsm >out.txt 2>&1 || rc=$?
  [[ $rc == 1 ]] || fail "'$line' exited $rc, expected 1 (refused)"
  lines=$((lines + 1))
done <mistakes.zsm
((lines > 0)) || fail "mistakes.zsm holds no line to assemble"
