# Ctrl-C during `zarn run` (exit status 130) finishes every output as of the cycle the run
# stopped at: the state, trace, dump, capture and coverage are those of a run of just that many
# cycles.
# A write that fails leaves no half file: a regular file is written beside its name and renamed
# when complete, so the earlier file (or none) stays.
source "$2/tests/tool/fixtures/common.bash"
cp "$SRC"/demo/*.zsm .

# A long run, sent SIGINT once it is under way (Python starts it with SIGINT's default action,
# as a shell in a terminal would).
python3 - "$ZARN" <<'EOF_PY' || fail "the interrupted run"
import json, re, subprocess, sys, time
run = subprocess.Popen([sys.argv[1], "run", "theremin.zsm", "--cycles", "100000000000",
                        "--no-files", "--state", "i.json", "--trace", "i.trace", "--vcd", "i.vcd",
                        "--capture", "i.csv", "--uart", "i.uart", "--coverage", "i.info"],
                       stderr=subprocess.PIPE, text=True)
time.sleep(0.5)
run.send_signal(2)
err = run.communicate(timeout=60)[1]
if run.returncode != 130:
    sys.exit(f"status {run.returncode}: {err}")
clocks = json.load(open("i.json"))["clocks"]
# The line says where the run stopped: the clock and thread 0's PC as @label+offset.
where = re.search(r"zarn run: interrupted after (\d+) clocks: thread 0 at 0x[0-9a-f]+ @\S+\n$", err)
if not where or int(where.group(1)) != clocks or clocks % 8 or not clocks:
    sys.exit(f"stderr: {err!r}, clocks {clocks}")
open("cycles", "w").write(str(clocks // 8))
EOF_PY
cycles=$(cat cycles)
expect_rc 0 "$ZARN" run theremin.zsm --cycles "$cycles" --no-files --state s.json --trace s.trace \
  --vcd s.vcd --capture s.csv --uart s.uart --coverage s.info
for f in json trace vcd csv uart info; do
  # The state says why each run ended; all else is the same.
  [[ $f != json ]] || sed -i '/"stop": /d' i.json s.json
  cmp -s "i.$f" "s.$f" || fail "the interrupted run's .$f differs from that of $cycles cycles"
done
ls -A | grep -q '^\.' && fail "temporary files left: $(ls -A | grep '^\.')"

# The same in a plain run, which runs cycles in batches: the state is that of so many cycles.
python3 - "$ZARN" <<'EOF_PY' || fail "the interrupted plain run"
import json, subprocess, sys, time
run = subprocess.Popen([sys.argv[1], "run", "theremin.zsm", "--cycles", "100000000000",
                        "--no-files", "--state", "p.json", "--uart", "p.uart"],
                       stderr=subprocess.PIPE, text=True)
time.sleep(0.5)
run.send_signal(2)
err = run.communicate(timeout=60)[1]
clocks = json.load(open("p.json"))["clocks"]
if run.returncode != 130 or f"after {clocks} clocks: thread 0 at " not in err or not clocks:
    sys.exit(f"status {run.returncode}: {err}")
open("cycles", "w").write(str(clocks // 8))
EOF_PY
expect_rc 0 "$ZARN" run theremin.zsm --cycles "$(cat cycles)" --no-files --state s.json --uart s.uart
sed -i '/"stop": /d' p.json s.json
cmp -s p.json s.json && cmp -s p.uart s.uart || fail "the interrupted plain run's outputs differ"

# A second Ctrl-C ends the program at once (the default action).
python3 - "$ZARN" <<'EOF_PY' || fail "the second Ctrl-C"
import signal, subprocess, sys, time
run = subprocess.Popen([sys.argv[1], "run", "theremin.zsm", "--cycles", "100000000000",
                        "--no-files"], stdout=subprocess.DEVNULL)
time.sleep(0.3)
run.send_signal(2)
run.send_signal(2)
if run.wait(timeout=60) not in (130, -signal.SIGINT):
    sys.exit(f"status {run.returncode}")
EOF_PY

# A write that fails (here beyond a file size limit, as on a full disk): the old files stay as
# they were, the command fails, and no temporary file is left.
echo old >big.trace
echo old >s.json
rc=0
(
  trap '' XFSZ  # the write fails with EFBIG instead of the signal ending the program
  ulimit -f 32  # blocks of 1 KiB: room for the state, not for the trace
  exec "$ZARN" run hello.zsm --cycles 2000 --no-files --trace big.trace --state s.json
) >out.txt 2>err.txt || rc=$?
[[ $rc == 2 ]] || fail "a failed write: status $rc: $(cat err.txt)"
grep -q 'writing an output file failed' err.txt || fail "no message: $(cat err.txt)"
[[ $(cat big.trace) == old ]] || fail "the failed trace replaced the old one"
python3 -m json.tool s.json >/dev/null || fail "the state that was written whole is not in place"
ls -A | grep -q '^\.' && fail "temporary files left: $(ls -A | grep '^\.')"

# A failed assembly writes no output file at all, and keeps an old one.
echo old >s.json
expect_rc 1 "$ZARN" run inc_main.zsm --no-files --state s.json --trace new.trace
[[ $(cat s.json) == old && ! -e new.trace ]] || fail "a failed assembly touched the outputs"

# A symbolic link stays a link to the file it names, which gets the new content; a FIFO is
# written in place.
mkdir real && ln -s real/state.json link.json
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state link.json
[[ -L link.json ]] && python3 -m json.tool real/state.json >/dev/null || fail "the link"
mkfifo pipe.json
cat pipe.json >piped.json &
expect_rc 0 "$ZARN" run hello.zsm --until-halt --no-files --state pipe.json
wait
[[ -p pipe.json ]] && cmp -s piped.json real/state.json || fail "the FIFO"
