# The value change dump: a well-formed header, timestamps that increase by whole clocks, values
# no wider than their declarations, stack tops (x while empty), and a clean conversion by
# gtkwave's vcd2fst (which CI installs; elsewhere the conversion is skipped when it is missing).
source "$2/tests/tool/fixtures/common.bash"

expect_rc 0 "$ZARN" run hello.zsm --cycles 40 --vcd wave.vcd
[[ $(cat out.txt) == Hello* ]] || fail "the dump changed the UART output: $(cat out.txt)"

python3 - wave.vcd <<'EOF_PY' || fail "wave.vcd"
import re, sys
lines = open(sys.argv[1]).read().split("\n")
end = lines.index("$enddefinitions $end")
head, body = lines[:end], [l for l in lines[end + 1:] if l]
if "$timescale 1ns $end" not in head:
    sys.exit("no timescale of one clock")
width, names, depth = {}, {}, 0
for l in head:
    if l.startswith("$scope module "):
        depth += 1
    elif l == "$upscope $end":
        depth -= 1
    elif l.startswith("$var "):
        m = re.fullmatch(r"\$var wire (\d+) (\S+) (\w+) \$end", l)
        if not m or m.group(2) in width:
            sys.exit(f"bad declaration: {l}")
        width[m.group(2)] = int(m.group(1))
        names.setdefault(m.group(3), []).append(int(m.group(1)))
if depth != 0:
    sys.exit("unbalanced scopes")
want = {"time_2": [32], "error_reg": [32], "armed": [8], "insvc": [8], "clt_pend": [8],
        "irq_pend": [8], "id": [3] * 8, "pc": [14] * 8, "oc": [32] * 8, "pc_0": [14] * 8,
        "level_0": [6] * 8, "top_0": [32] * 8, "top_7": [32] * 8, "uart_tx_reg": [32],
        "io_wr_reg": [32], "lcd_wr_reg": [32]}
for name, widths in want.items():
    if names.get(name) != widths:
        sys.exit(f"{name}: declared {names.get(name)}, want {widths}")
if body[:2] != ["#0", "$dumpvars"]:
    sys.exit(f"dump starts {body[:2]}")
times, seen, values = [], set(), {}
for l in body:
    if l.startswith("#"):
        times.append(int(l[1:]))
        continue
    if l.startswith("$"):
        continue
    m = re.fullmatch(r"b([01]+|x) (\S+)", l)
    if not m or m.group(2) not in width:
        sys.exit(f"bad value line: {l}")
    if len(m.group(1)) > width[m.group(2)]:
        sys.exit(f"value wider than declared: {l}")
    values[m.group(2)] = None if m.group(1) == "x" else int(m.group(1), 2)
    if times[-1] == 0:
        seen.add(m.group(2))
if seen != set(width):
    sys.exit("the initial dump does not cover every signal")
# time_2 changes every clock, so every clock has a stamp: 0, 1, ..., 8 * 40.
if times != list(range(0, 321)):
    sys.exit(f"timestamps {times[:5]} ... {times[-3:]}")
code = next(iter(width))  # time_2 is declared first
if values[code] != 7 + 320:
    sys.exit(f"time_2 ends at {values[code]}")
EOF_PY

# hello.zsm's thread 0 holds the text address on stack 1, the count on stack 2 and each byte on
# stack 0; its other stacks stay empty.
python3 - wave.vcd <<'EOF_PY' || fail "stack tops"
import re, sys
text = open(sys.argv[1]).read()
codes, scope = {}, None
for l in text.split("\n"):
    m = re.fullmatch(r"\$scope module (\w+) \$end", l)
    if m:
        scope = m.group(1)
    m = re.fullmatch(r"\$var wire \d+ (\S+) (\w+) \$end", l)
    if m:
        codes[(scope, m.group(2))] = m.group(1)
first = {}
for m in re.finditer(r"^b([01]+|x) (\S+)$", text, re.M):
    first.setdefault(m.group(2), m.group(1))
if first[codes[("thread0", "top_5")]] != "x":
    sys.exit("an empty stack's top is not x at time 0")
tops = [m.group(1) for m in re.finditer(r"^b([01]+|x) (\S+)$", text, re.M)
        if m.group(2) == codes[("thread0", "top_1")]]
if not any(t != "x" for t in tops):
    sys.exit(f"thread 0's stack 1 never shows a value: {tops}")
EOF_PY

if command -v vcd2fst >/dev/null; then
  vcd2fst wave.vcd wave.fst >conv.txt 2>&1 || { cat conv.txt >&2; fail "vcd2fst refused the dump"; }
  [[ -s wave.fst ]] || fail "vcd2fst wrote nothing"
elif [[ ${CI:-} == true ]]; then
  fail "vcd2fst is missing: .ci/run installs gtkwave so that this check runs"
fi

# With --vcd-mem a scope "mem" holds the memory write and read of each clock (five.zsm stores 5 at
# 0x200 at clock 43 and reads it back at 52, as its trace notes); without those lines the dump is
# the plain one, byte for byte.
expect_rc 0 "$ZARN" run five.zsm --no-files -n 12 --vcd plain.vcd
expect_rc 0 "$ZARN" run five.zsm --no-files -n 12 --vcd mem.vcd --vcd-mem --trace five.txt
grep -q '^39 0 0024 5310         mem\[s1\] :b= s0  \[write 0x200 0x5, clock 43\]$' five.txt ||
  fail "$(grep 0024 five.txt | head -2)"
python3 - plain.vcd mem.vcd <<'EOF_PY' || fail "mem.vcd"
import re, sys
plain, mem = (open(f).read().split("\n") for f in sys.argv[1:])
codes, kept, inside = {}, [], False
for l in mem:
    if l == "$scope module mem $end":
        inside = True
        continue
    if inside:
        m = re.fullmatch(r"\$var wire \d+ (\S+) (\w+) \$end", l)
        if m:
            codes[m.group(1)] = m.group(2)
            continue
        inside = False
        if l == "$upscope $end":
            continue
    m = re.fullmatch(r"b([01]+|x) (\S+)", l)
    if not (m and m.group(2) in codes):
        kept.append(l)
if kept != plain:
    sys.exit("the dump without its memory signals differs from the plain one")
want = {43: {"wr": 1, "wr_addr": 0x200, "wr_data": 5, "wr_len": 1, "wr_thread": 0},
        44: {"wr": 0}, 52: {"rd": 1, "rd_addr": 0x200, "rd_data": 5, "rd_len": 1}, 53: {"rd": 0}}
now, value, at = None, {}, {}
for l in mem + ["#end"]:
    if l.startswith("#"):
        if now is not None:
            at[now] = dict(value)
        now = l[1:]
        continue
    m = re.fullmatch(r"b([01]+) (\S+)", l)
    if m and m.group(2) in codes:
        value[codes[m.group(2)]] = int(m.group(1), 2)
for t, values in want.items():
    for name, v in values.items():
        if at[str(t)].get(name) != v:
            sys.exit(f"#{t} {name}: {at[str(t)].get(name)}, want {v}")
EOF_PY
# The writing thread: in lost_update.zsm thread 0 stores at 51, thread 1 at 52.
cp "$SRC/tests/data/lost_update.zsm" .
expect_rc 0 "$ZARN" run lost_update.zsm --no-files -n 8 --vcd two.vcd --vcd-mem
python3 - two.vcd <<'EOF_PY' || fail "two.vcd"
import re, sys
lines = open(sys.argv[1]).read().split("\n")
code = {m.group(2): m.group(1) for m in
        (re.fullmatch(r"\$var wire \d+ (\S+) (wr_thread|wr) \$end", l) for l in lines) if m}
now, value, seen = None, {}, {}
for l in lines:
    if l.startswith("#"):
        now = int(l[1:])
    m = re.fullmatch(r"b([01]+) (\S+)", l)
    if m:
        value[m.group(2)] = int(m.group(1), 2)
        seen[now] = (value.get(code["wr"]), value.get(code["wr_thread"]))
if seen.get(51) != (1, 0) or seen.get(52) != (1, 1):
    sys.exit(f"wr, wr_thread at 51 and 52: {seen.get(51)}, {seen.get(52)}")
EOF_PY
expect_rc 2 "$ZARN" run five.zsm --no-files --vcd-mem
grep -q -- '--vcd-mem needs --vcd' err.txt || fail "$(cat err.txt)"
