# Where the output goes: standard output kept for one parseable output (the UART and the report
# move to standard error), --uart, --out-dir and --no-files for the MIF banks and the SPI image,
# and memory in the final state.
source "$2/tests/tool/fixtures/common.bash"

# ---- Standard output for one output alone ------------------------------------------------------
for opt in --state --trace --vcd --capture --lcd; do
  expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files "$opt" -
  grep -q 'Hello' out.txt && fail "$opt -: the UART output is on stdout"
  [[ $(cat err.txt) == 'Hello, world!' ]] || fail "$opt -: stderr holds '$(cat err.txt)'"
done
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state -
python3 -m json.tool out.txt >/dev/null || fail "--state - is not JSON alone"
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state - --uart u.txt
same u.txt 'Hello, world!'
[[ ! -s err.txt ]] || fail "--uart: stderr holds '$(cat err.txt)'"

expect_rc 0 "$ZARN" asm hello.zsm --listing -
[[ $(head -n 1 out.txt) == '0000  '* ]] || fail "the listing does not start stdout: $(head -n 2 out.txt)"
grep -q 'ZARN ZSM Assembler' out.txt && fail "the report is mixed into the listing"
grep -q 'ZARN ZSM Assembler' err.txt || fail "the report is not on stderr"

# ---- Output files: elsewhere, or none ------------------------------------------------------------
rm -f ./*.mif ./*.spi
expect_rc 0 "$ZARN" asm hello.zsm --out-dir out/asm
ls out/asm/zarn_0.mif out/asm/zarn_3.mif out/asm/*.spi >/dev/null || fail "asm --out-dir: $(ls -R out)"
compgen -G '*.mif' >/dev/null && fail "asm --out-dir left MIF files here"
expect_rc 0 "$ZARN" run hello.zsm --until-halt --out-dir out/run
cmp out/asm/zarn_1.mif out/run/zarn_1.mif || fail "run --out-dir wrote another bank"
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files
compgen -G '*.mif' >/dev/null && fail "--no-files wrote MIF files"
compgen -G '*.spi' >/dev/null && fail "--no-files wrote an SPI image"
[[ $(cat out.txt) == 'Hello, world!' ]] || fail "--no-files changed the run: $(cat out.txt)"

# ---- Memory in the state -------------------------------------------------------------------------
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state s.json --state-mem 0x1d-0x20,0x32+14
python3 - s.json <<'EOF_PY' || fail "--state-mem"
import json, sys
s = json.load(open(sys.argv[1]))
mem = s["memory"]
if [(m["address"], m["length"]) for m in mem] != [(0x1d, 4), (0x32, 14)]:
    sys.exit(f"ranges: {mem}")
if bytes.fromhex(mem[1]["hex"]) != b"Hello, world!\n":
    sys.exit(f"text: {mem[1]['hex']}")
EOF_PY
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state s.json --state-mem all
python3 -c 'import json,sys; m=json.load(open("s.json"))["memory"]; sys.exit(m[0]["length"] != 16384 or len(m[0]["hex"]) != 32768)' ||
  fail "--state-mem all"
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state s.json
grep -q '"memory"' s.json && fail "memory in the state without --state-mem"
# ---- An output file that is an input or another output: refused before anything is written ---
cp hello.zsm keep.zsm
printf '0 IO 1\n' >keep.stim
python3 -c 'import wave; w = wave.open("keep.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b"\1\0" * 8); w.close()'
cp keep.zsm keep0.zsm && cp keep.stim keep0.stim && cp keep.wav keep0.wav
while IFS='|' read -r args want; do
  [[ -z $args ]] && continue
  # shellcheck disable=SC2086 # the cases are words
  expect_rc 2 "$ZARN" $args
  [[ $(head -n 1 err.txt) == "$want" ]] || fail "'$args': $(cat err.txt)"
  for f in keep.zsm keep.stim keep.wav; do cmp -s "$f" "${f/keep/keep0}" || fail "'$args' changed $f"; done
  [[ ! -e t.txt ]] || fail "'$args' wrote t.txt"
done <<'EOF_CASES'
run keep.zsm --no-files --trace keep.zsm|zarn run: --trace: 'keep.zsm' is also an input
run keep.zsm --no-files --stim keep.stim --capture ./keep.stim|zarn run: --capture: './keep.stim' is also an input
run keep.zsm --no-files --wav-in keep.wav --wav-out TUNER:keep.wav|zarn run: --wav-out: 'keep.wav' is also an input
run keep.zsm --no-files --trace t.txt --state t.txt|zarn run: --state: 't.txt' is also the file of --trace
asm keep.zsm --out-dir o --listing keep.zsm|zarn asm: --listing: 'keep.zsm' is also an input
asm keep.zsm --out-dir o --listing t.txt --symbols t.txt|zarn asm: --symbols: 't.txt' is also the file of --listing
EOF_CASES
# Standard output and devices stay shareable.
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --trace /dev/null --vcd /dev/null --uart /dev/null
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --trace /dev/stdout --capture /dev/stdout

exit 0
