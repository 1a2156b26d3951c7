# The symbol table of "asm --symbols" and of the "--state" JSON; the label of each thread's PC.
source "$2/tests/tool/fixtures/common.bash"

cat >prog.zsm <<'EOF_ZSM'
@N := 3
pc := @main
0x04 hlt
0x08 hlt
0x0c hlt
0x10 hlt
0x14 hlt
0x18 hlt
0x1c hlt
@main {
        s0 := @N
@loop
        P0--
        (s0 != 0) ? pc := @loop
        hlt
}
@spare {
@idle   nop
}
EOF_ZSM
expect_rc 0 "$ZARN" asm prog.zsm --symbols symbols.txt
same symbols.txt "$(cat <<'EOF_SYM'
0x001d      label    @main        prog.zsm:10
0x0020      label    @main.loop   prog.zsm:12
0x00000003  const    @N           prog.zsm:1
-           removed  @spare       prog.zsm:17
-           removed  @spare.idle  prog.zsm:18
EOF_SYM
)"
expect_rc 0 "$ZARN" asm prog.zsm --symbols - --listing listing.txt
tail -n 5 out.txt >tail.txt
same tail.txt "$(cat symbols.txt)"
expect_rc 2 "$ZARN" asm prog.zsm --symbols /no/such/dir/s.txt

expect_rc 0 "$ZARN" run prog.zsm --cycles 3 --state state.json
python3 - state.json <<'EOF_PY' || fail "state.json symbols"
import json, sys
s = json.load(open(sys.argv[1]))
syms = {x["name"]: x for x in s["symbols"]}
want = {
    "@main": ("@main", "label", 0x1d, 10),
    "@main.loop": ("@loop", "label", 0x20, 12),
    "@N": ("@N", "const", 3, 1),
    "@spare.idle": ("@idle", "removed", None, 18),
}
for name, (label, kind, value, line) in want.items():
    got = syms[name]
    if (got["label"], got["kind"], got["value"], got["line"], got["file"]) != (label, kind, value, line, "prog.zsm"):
        sys.exit(f"{name}: {got}")
if len(s["symbols"]) != 5:
    sys.exit(f"{len(s['symbols'])} symbols")
labels = [t["pc_label"] for t in s["threads"]]
if labels[0] != "@main" or labels[1] != "":
    sys.exit(f"pc labels: {labels}")
EOF_PY
