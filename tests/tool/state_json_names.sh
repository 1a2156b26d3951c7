# Names in the final state as JSON are the source's bytes as text: a UTF-8 label reads back as
# itself (not as one character per byte), a control character as itself, and the file stays
# plain ASCII.
source "$2/tests/tool/fixtures/common.bash"

printf '0x00 pc := @gr\xc3\xb6\xc3\x9fe\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n0x14 hlt\n0x18 hlt\n0x1c hlt\n@gr\xc3\xb6\xc3\x9fe {\n  hlt\n}\n@c\x01 := 5\n' >names.zsm
expect_rc 0 "$ZARN" run names.zsm --cycles 10 --no-files --state state.json
LC_ALL=C grep -q '[^ -~]' state.json && fail "state.json holds more than printable ASCII"
python3 - state.json <<'EOF_PY' || fail "state.json names"
import json, sys
s = json.load(open(sys.argv[1]))
names = sorted(x["name"] for x in s["symbols"])
if names != ["@c\x01", "@gr\u00f6\u00dfe"]:
    sys.exit(f"names: {names!r}")
if s["threads"][0]["pc_label"] != "@gr\u00f6\u00dfe":
    sys.exit(f"pc_label: {s['threads'][0]['pc_label']!r}")
EOF_PY
