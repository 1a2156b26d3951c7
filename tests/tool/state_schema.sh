# --state against its JSON Schema (schema/state.schema.json), for runs that fill every part of
# it: stacks full and negative, a pop error, memory ranges, a breakpoint's stop inside a cycle, a
# removed label (null value), constants, UTF-8 names. The schema allows no field it does not
# describe, and describes every field it has.
source "$2/tests/tool/fixtures/common.bash"

PY=/usr/bin/python3
[[ -x $PY ]] || PY=python3
if ! "$PY" -c "import jsonschema" 2>/dev/null; then
  [[ ${CI:-} == true ]] && fail "python3-jsonschema is not installed"
  echo "SKIP: python3-jsonschema is not installed"
  exit 0
fi

cat >full.zsm <<'EOF_ZSM'
@LIMIT := 0x7fffffff
pc := @main
0x04 pc := @größe
0x08 hlt
0x0c hlt
0x10 hlt
0x14 hlt
0x18 hlt
0x1c hlt
@main {
        s1 := -5                // a negative entry
        s2 := @LIMIT
        P4 := P4                // a pop of the empty stack
        s3 := 0
@more
        s3++                    // pushes without popping: the stack fills up
        pc := @more
}
@unused {                       // never referenced: removed with its label
        pc := @unused
}
@größe
        pc := @größe
EOF_ZSM

expect_rc 0 "$ZARN" run full.zsm --cycles 200 --state full.json --state-mem 0-15,0x3ff0+16
expect_rc 0 "$ZARN" run hello.zsm --until-halt --state hello.json --state-mem all --uart-in xy
expect_rc 0 "$ZARN" run irq.zsm --cycles 300 --state irq.json
expect_rc 4 "$ZARN" run hello.zsm --cycles 100 --break '@main.next' --state hit.json
expect_rc 0 "$ZARN" run "$SRC/demo/theremin.zsm" --cycles 3000 --state demo.json --no-files \
  --stim "$SRC/examples/pitch_sweep.stim"

"$PY" - "$SRC/schema/state.schema.json" full.json hello.json irq.json hit.json demo.json \
  <<'EOF_PY' || fail "--state does not match schema/state.schema.json"
import json, sys
import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
HINT = ("schema/state.schema.json needs every field that --state writes, each with its type and "
        "a description (and README's description of --state the same)")

# Every object the schema allows is closed and every property it names is described.
def walk(node, where):
    if isinstance(node, dict):
        if node.get("type") == "object" and node.get("additionalProperties") is not False:
            sys.exit(f"{where}: an object without additionalProperties: false")
        for name, sub in node.get("properties", {}).items():
            if not isinstance(sub, dict) or not sub.get("description"):
                sys.exit(f"{where}.{name}: no description. {HINT}")
        for key, sub in node.items():
            walk(sub, f"{where}.{key}")
    elif isinstance(node, list):
        for i, sub in enumerate(node):
            walk(sub, f"{where}[{i}]")
walk(schema, "schema")

seen = set()
for path in sys.argv[2:]:
    state = json.load(open(path))
    errors = sorted(validator.iter_errors(state), key=lambda e: list(e.absolute_path))
    for e in errors:
        print(f"{path}: {'/'.join(map(str, e.absolute_path))}: {e.message}", file=sys.stderr)
    if errors:
        sys.exit(HINT)
    seen |= {"memory"} if "memory" in state else set()
    seen |= {s["kind"] for s in state["symbols"]}
    seen |= {"negative"} if any(v < 0 for t in state["threads"] for s in t["stacks"]
                                for v in s["entries"]) else set()
# The runs reach the parts that only some states have.
missing = {"memory", "label", "const", "removed", "negative"} - seen
if missing:
    sys.exit(f"the runs leave out {sorted(missing)}")
EOF_PY

# A field the schema does not know fails, and says where the schema needs it.
"$PY" -c "import json, sys; s = json.load(open('full.json')); s['threads'][0]['backtrace'] = []
json.dump(s, open('extra.json', 'w'))"
if "$PY" - "$SRC/schema/state.schema.json" extra.json >out.txt 2>&1 <<'EOF_PY'; then
import json, sys
import jsonschema
jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))
EOF_PY
  fail "a field the schema does not describe passed"
fi
grep -q "'backtrace' was unexpected" out.txt || fail "no word of the unknown field: $(cat out.txt)"
