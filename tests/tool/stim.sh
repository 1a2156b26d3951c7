# Stimulus and capture: every input register read back through the capture file, stimulus
# errors that stop a run before it starts, UART text longer than the receive FIFO, and a WAV
# file through the S/PDIF inputs and out of an output register unchanged.
source "$2/tests/tool/fixtures/common.bash"

# ---- Every input register, and a change at a later clock ---------------------------------------
cat >in.stim <<'EOF'
# every input at clock 0; IO again before the program reads it a second time
0 IO 0x11111111
0 SPI 0x2345
0 SPD_L -3
0 SPD_R 0x7fffff
0 PTCH 440
0 VOL 0b1010
0 ENC 0xffffff00
0 U_RX "Z"
140 IO 42
EOF
expect_rc 0 "$ZARN" run inputs.zsm --stim in.stim --capture cap.csv --until-halt
same cap.csv 'clock,thread,pc,register,value
33,0,0x0020,IO,0x11111111
49,0,0x0026,U_TX,0x00000045
65,0,0x002c,SPI,0xfffffffd
81,0,0x0032,TUNER,0x007fffff
97,0,0x0038,LCD,0x000001b8
113,0,0x003e,IO,0x0000000a
129,0,0x0044,TUNER,0xffffff00
145,0,0x004a,LCD,0x0000005a
161,0,0x0050,TUNER,0x0000002a'
[[ $(cat out.txt) == E ]] || fail "U_TX sent '$(cat out.txt)', not the low byte of 0x2345"

# The same change at 17 cycles (136 clocks); without the stimulus the inputs read 0 and the empty
# receive FIFO bit 31.
sed 's/^140 IO/17cy IO/' in.stim >same.stim
expect_rc 0 "$ZARN" run inputs.zsm --stim same.stim --capture same.csv --until-halt
diff cap.csv same.csv >&2 || fail "the same stimulus gave another capture"
expect_rc 0 "$ZARN" run inputs.zsm --capture - --until-halt
[[ $(grep -c ',0x00000000$' out.txt) == 8 && $(grep -c ',LCD,0x80000000$' out.txt) == 1 ]] ||
  fail "inputs without stimulus: $(cat out.txt)"

# --until-halt waits for the last event: the greeting halts long before clock 5000, and the run
# ends at the clock after the event (what is due at a clock is still to come at its halt test).
printf '5000 IO 1\n' >late.stim
expect_rc 0 "$ZARN" run hello.zsm --until-halt --stim late.stim --state s.json
python3 -c 'import json,sys; sys.exit(json.load(open("s.json"))["clocks"] != 5001)' ||
  fail "the halt came before the last event: $(head -n 3 s.json)"

# ... but not for UART bytes that a halted program can never read: the run ends at the halt, as
# it does without a stimulus file.
many=$(head -c 1100 /dev/zero | tr '\0' 'q')
: >empty.stim
printf '0 U_RX "%s"\n' "$many" >many.stim
for args in "--uart-in $many" "--uart-in $many --stim empty.stim" "--stim many.stim"; do
  # shellcheck disable=SC2086 # the cases are words
  expect_rc 0 "$ZARN" run hello.zsm --until-halt --cycles 5000 --state s.json $args
  python3 -c 'import json,sys; sys.exit(json.load(open("s.json"))["clocks"] != 599)' ||
    fail "${args:0:30}...: the halt did not end the run: $(head -n 3 s.json)"
done

# ---- Bad stimulus: the line and the reason, and nothing runs ------------------------------------
while IFS='|' read -r line want; do
  [[ -z $line ]] && continue
  printf '0 IO 1\n%s\n' "$line" >bad.stim
  rm -f ./*.mif ./*.spi
  expect_rc 2 "$ZARN" run hello.zsm --stim bad.stim --until-halt
  same err.txt "bad.stim:2: error: $want"
  [[ ! -s out.txt ]] || fail "'$line' ran: $(cat out.txt)"
  compgen -G '*.mif' >/dev/null && fail "'$line' assembled"
done <<'EOF_CASES'
5 TUNER 1|unknown target 'TUNER'
5 IO 0x1g|bad number '0x1g'
x IO 1|bad time 'x'
5 IO 1 every 0|'every' needs a period of at least one clock
EOF_CASES
expect_rc 2 "$ZARN" run hello.zsm --stim nowhere.stim
same err.txt 'nowhere.stim: error: cannot read: No such file or directory'
printf 'RIFF....WAVEjunk' >bad.wav
expect_rc 2 "$ZARN" run hello.zsm --wav-in bad.wav
[[ $(cat err.txt) == 'bad.wav: error: '* ]] || fail "bad WAV: $(cat err.txt)"

# ---- UART bytes beyond the receive FIFO, behind --uart-in ---------------------------------------
long=$(head -c 3000 /dev/zero | tr '\0' 'q')
printf '0 U_RX "%s"\n' "$long" >long.stim
expect_rc 0 "$ZARN" run echo.zsm --uart-in 'first:' --stim long.stim --cycles 20000
[[ $(cat out.txt) == "first:$long" ]] || fail "long echo gave $(wc -c <out.txt) bytes"

# ---- WAV in, WAV out ------------------------------------------------------------------------------
python3 - <<'EOF_PY'
import math, struct, wave
def write(name, width, channels, frames):
    with wave.open(name, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(44100)
        w.writeframes(b"".join(s.to_bytes(width, "little", signed=True)
                               for frame in frames for s in frame))
full = 2 ** 15 - 1
write("st16.wav", 2, 2, [(round(full * math.sin(k / 5)), round(full * math.cos(k / 7)) // 2)
                         for k in range(200)])
full = 2 ** 23 - 1
write("mono24.wav", 3, 1, [(round(full * math.sin(k / 3)),) for k in range(150)])
EOF_PY
# One sample every 64 clocks; the copy loop takes 40, so each period's output is its input.
expect_rc 0 "$ZARN" run copy.zsm --wav-in st16.wav --wav-period 64 --cycles 1600 \
  --wav-out TUNER:left.wav
expect_rc 0 "$ZARN" run copy.zsm --wav-in st16.wav --wav-period 64 --cycles 1600 \
  --wav-out io:right.wav
expect_rc 0 "$ZARN" run copy.zsm --wav-in mono24.wav --wav-period 64 --cycles 1200 \
  --wav-out TUNER:mono.wav
python3 - <<'EOF_PY' || fail "WAV round trip"
import sys, wave
def read(name, channel=0):
    with wave.open(name, "rb") as w:
        n, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(w.getnframes())
    step = n * width
    return rate, width, [int.from_bytes(data[i + channel * width:i + (channel + 1) * width],
                                        "little", signed=True) for i in range(0, len(data), step)]
for src, ch, out in (("st16.wav", 0, "left.wav"), ("st16.wav", 1, "right.wav"),
                     ("mono24.wav", 0, "mono.wav")):
    want, got = read(src, ch), read(out)
    if got[:2] != want[:2]:
        sys.exit(f"{out}: rate and width {got[:2]}, want {want[:2]}")
    if got[2] != want[2]:
        bad = next(i for i, (a, b) in enumerate(zip(got[2], want[2])) if a != b)
        sys.exit(f"{out}: {len(got[2])} samples, first difference at {bad}")
EOF_PY
