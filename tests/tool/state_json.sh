# The final state as JSON: valid for python3 -m json.tool, with the values the greeting leaves.
source "$2/tests/tool/fixtures/common.bash"

expect_rc 0 "$ZARN" run hello.zsm --until-halt --state state.json --uart-in 'xy'
python3 -m json.tool state.json >/dev/null || fail "state.json is not valid JSON"

python3 - state.json <<'EOF_PY' || fail "state.json values"
import json, sys
s = json.load(open(sys.argv[1]))
def check(what, got, want):
    if got != want:
        sys.exit(f"{what}: got {got!r}, want {want!r}")
t0 = s["threads"][0]
check("halted", s["halted"], True)
check("time_2", s["time_2"], 7 + s["clocks"])
check("cycles", s["cycles"], s["clocks"] // 8)  # the halt falls inside a cycle
check("error_reg", s["error_reg"], 0)
check("thread 0 text", t0["text"], "hlt")
check("thread 1 text", s["threads"][1]["text"], "hlt")
check("thread 1 pc_0", s["threads"][1]["pc_0"], 4)
# After the loop: stack 1 holds the address just past the text, stack 2 the count 0.
check("stack 2", (t0["stacks"][2]["level"], t0["stacks"][2]["entries"]), (1, [0]))
check("stack 0 level", t0["stacks"][0]["level"], 0)
check("stack 1 level", t0["stacks"][1]["level"], 1)
check("threads", len(s["threads"]), 8)
check("stacks per thread", len(t0["stacks"]), 8)
regs = {r["name"]: r for r in s["registers"]}
check("VECT", regs["VECT"]["rd"], 0x13040000)
check("TIME", regs["TIME"]["rd"], s["time_2"])
# The register view reads UART_RX without popping: bit 31 clear and the head byte "x".
check("U_RX", regs["U_RX"]["rd"], ord("x"))
# The inactive read of UART_TX shows the last byte written.
check("U_TX", regs["U_TX"]["rd"], ord("\n"))
check("fifos", s["fifos"], {"uart_tx": 0, "uart_rx": 2, "lcd": 0})
EOF_PY

# A program that pushes beyond a stack's depth shows the error bits and the top-first entries.
cat >deep.zsm <<'EOF_ZSM'
pc := @main
0x04 hlt
0x08 hlt
0x0c hlt
0x10 hlt
0x14 hlt
0x18 hlt
0x1c hlt
@main {
        s3 := 0
@more
        s3++                    // pushes without popping: the stack fills up
        pc := @more
}
EOF_ZSM
expect_rc 0 "$ZARN" run deep.zsm --cycles 200 --state deep.json
python3 - deep.json <<'EOF_PY' || fail "deep.json values"
import json, sys
s = json.load(open(sys.argv[1]))
st = s["threads"][0]["stacks"][3]
if (st["level"], st["psh_er"], st["pop_er"]) != (32, True, False):
    sys.exit(f"stack 3: {st}")
if st["entries"][:3] != [31, 30, 29] or st["entries"][-1] != 0 or len(st["entries"]) != 32:
    sys.exit(f"entries: {st['entries']}")
if s["error_reg"] & (1 << 8) == 0:
    sys.exit(f"error_reg: {s['error_reg']:#x}")
EOF_PY
