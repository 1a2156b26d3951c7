# The simulator's call stacks ("bt") in scripted sessions, on a program with nested calls and an
# interrupt whose routine calls too: the same after going back as after a forward run to the
# same clock, followed from the assembly when first asked late (through the history), and
# said to start late without one. `zarn run --state` writes the same frames.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/tests/data/profile.zsm "$SRC"/tests/data/profile_lib.zsm .

# The overlay after the "bt" line whose result the script printed.
overlay() { awk '/^ovl <OK>/ {on = 1; next} /<OK>|<\?>/ {on = 0} on' "$1"; }

# Thread 1 inside its interrupt routine's call of @inner.
printf '@inner t=1 ba\nrun\n' >find.txt
expect_rc 0 "$ZARN" sim profile.zsm --commands find.txt
hit=$(sed -n 's/^run <OK> .*, clock \([0-9]*\)$/\1/p' out.txt)
[[ -n $hit ]] || fail "no hit: $(cat out.txt)"

# Forward, following from the start.
printf 'bt\n%s clk\nbt\novl\n' "$hit" >fwd.txt
expect_rc 0 "$ZARN" sim profile.zsm --commands fwd.txt
overlay out.txt >fwd.bt
grep -q '#0  call @inner ' fwd.bt || fail "no @inner frame: $(cat fwd.bt)"
grep -A3 '^THD 1' fwd.bt | grep -q '#1  irq  @isr1 .*interrupt into 0x24' ||
  fail "no interrupt frame: $(cat fwd.bt)"
grep -A3 '^THD 1' fwd.bt | grep -q '#2  top  @worker.spin' || fail "no top level: $(cat fwd.bt)"

# Asked first far beyond, then back to the hit's clock: the same, and on from there the same.
printf '3000 clk\nbt\n%s clk\nbt\novl\n' "$hit" >back.txt
expect_rc 0 "$ZARN" sim profile.zsm --commands back.txt
overlay out.txt >back.bt
diff -u fwd.bt back.bt >&2 || fail "bt after going back differs from the forward run's"
printf '%s clk\nbt\n25 bk\n10 cy\nbt\novl\n' "$((hit + 40))" >again.txt
printf 'bt\n%s clk\nbt\novl\n' "$((hit + 95))" >straight.txt
expect_rc 0 "$ZARN" sim profile.zsm --commands again.txt
overlay out.txt >again.bt
expect_rc 0 "$ZARN" sim profile.zsm --commands straight.txt
overlay out.txt >straight.bt
diff -u straight.bt again.bt >&2 || fail "bt after going back and on differs"

# Without a history, following starts at the first "bt", and the overlay says so.
printf '0 hist\n%s clk\nbt\novl\n' "$hit" >late.txt
expect_rc 0 "$ZARN" sim profile.zsm --commands late.txt
grep -q '^(followed for the last 0 clocks: calls made before then are not shown)' out.txt || fail "no word of the late start: $(cat out.txt)"

# zarn run --state: the frames of thread 1 at the hit's clock, innermost first.
expect_rc 4 "$ZARN" run profile.zsm --no-files --cycles 1000 --break '@inner,t=1' --state s.json
python3 - <<'EOF_PY' || fail "the frames of --state"
import json
t1 = json.load(open("s.json"))["threads"][1]["frames"]
kinds = [f["kind"] for f in t1]
assert kinds == ["call", "irq", "top"], kinds
assert t1[0]["at_label"] == "@inner" and t1[0]["file"] == "profile_lib.zsm", t1[0]
assert t1[1]["entry"] == 0x24 and t1[1]["at_label"] == "@isr1", t1[1]
assert t1[2]["at"] == t1[1]["site"] == t1[1]["return"] and t1[2]["at_label"].startswith("@worker")
EOF_PY

# A save state holds the chains: a run from it goes on from them as the run straight through.
expect_rc 0 "$ZARN" run profile.zsm --no-files --cycles 20 --save-state mid.zst
expect_rc 0 "$ZARN" run --load-state mid.zst --cycles 1 --state loaded.json
expect_rc 0 "$ZARN" run profile.zsm --no-files --cycles 21 --state straight.json
python3 - <<'EOF_PY' || fail "the frames of a run from a save state"
import json
loaded, straight = (json.load(open(f))["threads"] for f in ("loaded.json", "straight.json"))
assert len(straight[0]["frames"]) == 3, straight[0]["frames"]
assert [t["frames"] for t in loaded] == [t["frames"] for t in straight]
EOF_PY
