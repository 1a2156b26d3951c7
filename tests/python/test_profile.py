"""Profiles and coverage read by the tools made for them (callgrind_annotate, lcov, genhtml),
against counts this test makes on its own from a `zarn run --trace` of the same run: a program
with nested calls, loops and an interrupt whose routine calls too (tests/data/profile.zsm)."""

import collections
import os
import re
import shutil
import subprocess
import sys

import pytest

import zarn
from conftest import SRC

DATA = SRC / "tests" / "data"
CYCLES = 200  # the program halts well before


def needs(program):
    """The path of a program, or a skip (a failure in CI, which installs it)."""
    path = shutil.which(program)
    if path is None:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{program} is not installed")
        pytest.skip(f"{program} is not installed")
    return path


@pytest.fixture
def program(work):
    for name in ("profile.zsm", "profile_lib.zsm"):
        shutil.copy(DATA / name, work / name)
    return "profile.zsm"


def zarn_run(tool, *args):
    subprocess.run([tool, "run", "profile.zsm", "--no-files", *args], check=True,
                   stdout=subprocess.DEVNULL)


# ---- The counts of a trace, made here --------------------------------------------------------

Slot = collections.namedtuple("Slot", "pc length text")
TRACE_LINE = re.compile(r"^(\d+) (\d) ([0-9a-f]{4}) (\S+)\s+(.*?)\s*$")
CALL = re.compile(r"^s(\d) := pc ")
RETURN = re.compile(r"^pc :i?= P(\d)\b")
DIRECT_JUMP = re.compile(r"^pc [+-]= 0x[0-9a-f]+( <.*>)?$")


def trace_slots(path, clocks):
    """Each thread's slots of clocks 1 .. clocks: a run's counts take the slot that stands at
    stage 0 at the end of a clock as that clock's."""
    slots = {t: [] for t in range(8)}
    for line in open(path):
        m = TRACE_LINE.match(line)
        if m and 1 <= int(m[1]) <= clocks:
            length = 0 if m[4] == "-" else len(m[4]) // 2
            slots[int(m[2])].append(Slot(int(m[3], 16), length, m[5]))
    return slots


def routine(slots, i):
    """Where the clear or interrupt of slot i goes: past the direct jumps that follow it."""
    j = i + 1
    while DIRECT_JUMP.match(slots[j].text):
        j += 1
    return slots[j].pc


class TraceCounts:
    """Costs by address, halted cycles by address, call edges with inclusive costs, how often
    each address ran and where each conditional jump went on."""

    def __init__(self, slots):
        self.cost = collections.defaultdict(lambda: [0, 0])
        self.halted = collections.defaultdict(int)
        self.edges = collections.defaultdict(lambda: [0, 0, 0])
        self.runs = collections.Counter()
        self.taken = collections.Counter()
        self.fell = collections.Counter()
        for t in range(8):
            self.thread(slots[t])

    def thread(self, slots):
        total = [0, 0]
        frames = []  # [stack, site, callee, return address, total at the start]
        pending = None
        reset = True  # the ring's slots before the first clear count as that clear
        last_hlt = None

        def close(k):
            while len(frames) > k:
                stack, site, callee, ret, start = frames.pop()
                e = self.edges[(site, callee)]
                e[0] += 1
                e[1] += total[0] - start[0]
                e[2] += total[1] - start[1]

        for i, s in enumerate(slots):
            if pending and pending[0] == "call":
                frames.append([pending[1], pending[2], s.pc, pending[3], list(total)])
            elif pending and pending[0] == "ret":
                for k in reversed(range(len(frames))):
                    if frames[k][3] == s.pc and frames[k][0] == pending[1]:
                        close(k)
                        break
            if pending and pending[0] == "branch":
                (self.fell if s.pc == pending[2] else self.taken)[pending[1]] += 1
            pending = None
            if s.text == "clear" or reset:
                if s.text == "clear":
                    close(0)
                    reset = False
                    last_hlt = None
                    where = routine(slots, i)
                else:
                    where = routine(slots, next(j for j in range(i, len(slots))
                                                if slots[j].text == "clear"))
                kind = "entry"
            elif s.text == "interrupt":
                last_hlt = None
                where = routine(slots, i)
                frames.append([7, s.pc, where, s.pc, list(total)])
                kind = "entry"
            else:
                kind = "halted" if s.text == "hlt" and last_hlt == s.pc else "instr"
                last_hlt = s.pc if s.text == "hlt" else None
                if m := CALL.match(s.text):
                    pending = ("call", int(m[1]), s.pc, s.pc + s.length)
                elif m := RETURN.match(s.text):
                    pending = ("ret", int(m[1]))
                elif s.text.startswith("(") and kind == "instr":
                    pending = ("branch", s.pc, s.pc + s.length)
            total[1] += 1
            if kind == "instr":
                total[0] += 1
                self.cost[s.pc][0] += 1
                self.cost[s.pc][1] += 1
                self.runs[s.pc] += 1
            elif kind == "halted":
                self.halted[s.pc] += 1
            else:
                self.cost[where][1] += 1
        close(0)  # the frames still open count as if they returned at the end


def symbols(tool):
    """Labels by address, and the top-level ones (a function each)."""
    out = subprocess.run([tool, "asm", "profile.zsm", "--symbols", "-"], check=True,
                         capture_output=True, text=True).stdout
    labels = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4 and f[1] == "label":
            labels.setdefault(int(f[0], 16), []).append(f[2])
    return labels


def functions(labels, counts):
    """Function starts: the top-level labels, the routines entered by calls and interrupts,
    and the code below the first of them."""
    starts = {0: "0x0000"}
    for a, names in labels.items():
        if any("." not in n for n in names):
            starts[a] = next(n for n in names if "." not in n)
    for _, callee in counts.edges:
        starts.setdefault(callee, labels.get(callee, [f"0x{callee:04x}"])[0])
    order = sorted(starts)

    def fn(addr):
        return starts[max(a for a in order if a <= addr)]
    return fn


def expected_by_function(counts, fn):
    """Exclusive and (as callgrind_annotate reckons them) inclusive costs by function."""
    self_cost = collections.defaultdict(lambda: [0, 0])
    for a, (i, c) in counts.cost.items():
        self_cost[fn(a)][0] += i
        self_cost[fn(a)][1] += c
    for a, c in counts.halted.items():
        self_cost["(halted)"][1] += c
    called = collections.defaultdict(lambda: [0, 0])
    made = collections.defaultdict(lambda: [0, 0])
    for (site, callee), (n, i, c) in counts.edges.items():
        called[fn(callee)][0] += i
        called[fn(callee)][1] += c
        made[fn(site)][0] += i
        made[fn(site)][1] += c
    incl = {}
    for f, (i, c) in self_cost.items():
        incl[f] = called[f] if f in called else [i + made[f][0], c + made[f][1]]
    return {f: tuple(v) for f, v in self_cost.items()}, {f: tuple(v) for f, v in incl.items()}


ANNOTATE_ROW = re.compile(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?([\d,]+)\s+(?:\([^)]*\)\s+)?(\S+)$")


def annotate(profile, *options):
    """callgrind_annotate's table of functions: name -> (Instr, Cycles), the files' parts of one
    name summed."""
    out = subprocess.run([needs("callgrind_annotate"), "--threshold=100", *options, profile],
                         check=True, capture_output=True, text=True).stdout
    rows = collections.defaultdict(lambda: [0, 0])
    table = False
    for line in out.splitlines():
        if "file:function" in line:
            table = True
            continue
        if not table:
            continue
        if line.startswith("-") and any(rows.values()):
            break
        m = ANNOTATE_ROW.match(line)
        if m:
            name = m[3].rsplit(":", 1)[1]
            rows[name][0] += int(m[1].replace(",", ""))
            rows[name][1] += int(m[2].replace(",", ""))
    return {f: tuple(v) for f, v in rows.items()}


@pytest.fixture
def traced(tool, program):
    zarn_run(tool, "-n", str(CYCLES), "--profile", "p.cg", "--coverage", "c.info")
    zarn_run(tool, "-n", str(CYCLES + 1), "--trace", "trace.txt")
    return trace_slots("trace.txt", 8 * CYCLES)


def test_callgrind_annotate_reads_the_counts_of_the_trace(tool, traced):
    fn = None
    for t in [None, *range(8)]:
        counts = TraceCounts(traced if t is None else {u: traced[u] if u == t else []
                                                        for u in range(8)})
        fn = functions(symbols(tool), counts)
        exclusive, inclusive = expected_by_function(counts, fn)
        exclusive = {f: v for f, v in exclusive.items() if v != (0, 0)}
        inclusive = {f: v for f, v in inclusive.items() if v != (0, 0)}
        name = "p.cg" if t is None else f"p.cg.t{t}"
        assert annotate(name) == exclusive, name
        assert annotate(name, "--inclusive=yes") == inclusive, name
    all_counts = TraceCounts(traced)
    # What the program does: three calls of @outer with two of @inner each, and the interrupt.
    exclusive, inclusive = expected_by_function(all_counts, fn)
    assert exclusive["@inner"] == (14, 14)
    assert inclusive["@outer"] == (21, 21)
    assert inclusive["@isr1"] == (5, 6)
    assert sum(c for _, c in exclusive.values()) == 8 * CYCLES


def test_annotated_source_shows_both_files(traced):
    out = subprocess.run([needs("callgrind_annotate"), "--auto=yes", "p.cg.t1"], check=True,
                         capture_output=True, text=True).stdout
    assert "Auto-annotated source: profile_lib.zsm" in out
    assert re.search(r"^\s*40 \(.*\)\s+40 \(.*\)\s+P1--", out, re.M)
    assert re.search(r"=> profile\.zsm:@isr1 \(1x\)", out)


def lcov_records(path):
    """Per source file: DA counts by line, BRDA counts by (line, block, branch)."""
    files = {}
    for line in open(path):
        key, _, value = line.strip().partition(":")
        if key == "SF":
            cur = files[value] = {"DA": {}, "BRDA": {}, "FNDA": {}}
        elif key == "DA":
            n, count = value.split(",")
            cur["DA"][int(n)] = int(count)
        elif key == "BRDA":
            n, block, branch, taken = value.split(",")
            cur["BRDA"][(int(n), int(block), int(branch))] = None if taken == "-" else int(taken)
        elif key == "FNDA":
            count, name = value.split(",")
            cur["FNDA"][name] = int(count)
    return files


def listing(tool):
    """Address -> (file, line, length) of every instruction."""
    out = subprocess.run([tool, "asm", "profile.zsm", "--listing", "-"], check=True,
                         capture_output=True, text=True).stdout
    items = {}
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]{4})  +(\d+)  +(?:[0-9a-f]{2} )+\s*(\S+):(\d+)", line)
        if m:
            items[int(m[1], 16)] = (m[3], int(m[4]), int(m[2]))
    return items


def test_lcov_and_genhtml_take_the_tracefile_and_its_counts_are_the_traces(tool, traced):
    counts = TraceCounts(traced)
    want = collections.defaultdict(dict)
    want_br = collections.defaultdict(dict)
    for a, (f, n, length) in listing(tool).items():
        want[f][n] = max(want[f].get(n, 0), counts.runs[a])
        if a in counts.taken or a in counts.fell:
            want_br[f][(n, 0, 0)] = counts.taken[a]
            want_br[f][(n, 0, 1)] = counts.fell[a]
    got = lcov_records("c.info")
    assert set(got) == {"profile.zsm", "profile_lib.zsm"}
    for f in got:
        assert got[f]["DA"] == want[f], f
        ran = {k: v for k, v in got[f]["BRDA"].items() if v is not None}
        assert ran == want_br[f], f
    assert got["profile_lib.zsm"]["FNDA"] == {"@inner": 7}
    assert got["profile.zsm"]["FNDA"]["@unused"] == 0

    summary = subprocess.run([needs("lcov"), "--summary", "c.info", "--rc",
                              "lcov_branch_coverage=1"], capture_output=True, text=True)
    assert summary.returncode == 0, summary.stderr
    lines = sum(len(v["DA"]) for v in got.values())
    hit = sum(1 for v in got.values() for c in v["DA"].values() if c)
    assert f"({hit} of {lines} lines)" in summary.stdout + summary.stderr
    html = subprocess.run([needs("genhtml"), "--branch-coverage", "-o", "html", "c.info"],
                          capture_output=True, text=True)
    assert html.returncode == 0, html.stderr
    assert os.path.exists("html/index.html")


def test_the_module_writes_what_the_tool_writes(tool, program):
    zarn_run(tool, "-n", str(CYCLES), "--profile", "p.cg", "--coverage", "c.info")
    zarn_run(tool, "-n", str(CYCLES), "--profile", "p.txt", "--profile-format", "folded")
    core = zarn.Core("profile.zsm", profile=True, coverage=True)
    core.run(cycles=CYCLES)
    core.write_profile("m.cg")
    core.write_profile("m.txt", format="folded")
    core.write_coverage("m.info")
    for ours, theirs in [("m.cg", "p.cg"), ("m.cg.t1", "p.cg.t1"), ("m.txt", "p.txt"),
                         ("m.info", "c.info")]:
        assert open(ours).read() == open(theirs).read(), ours
    p = core.profile
    assert p["cycles"] == 8 * CYCLES
    assert [t["cycles"] for t in p["threads"]] == [CYCLES] * 8
    assert p["threads"][1]["service"] == 6
    assert p["labels"]["@inner"] == {"instr": 14, "cycles": 14}
    assert sum(c["instr"] for c in p["addresses"].values()) == p["instr"]


def test_counts_start_afresh_with_a_load_and_go_on_after_a_reset(program):
    core = zarn.Core("profile.zsm", profile=True, coverage=True)
    core.run(cycles=50)
    core.reset()
    core.run(cycles=50)
    assert core.profile["cycles"] == 8 * 100
    core.load("profile.zsm")
    assert core.profile["cycles"] == 0
    assert zarn.Core("profile.zsm").profile is None
    with pytest.raises(RuntimeError, match="profile=True"):
        zarn.Core("profile.zsm").write_profile("x")
    with pytest.raises(ValueError, match="format"):
        core.write_profile("x", format="svg")
    with pytest.raises(RuntimeError, match="cannot write"):
        core.write_coverage("no/such/dir/c.info")


def test_tool_refuses_a_bad_format_and_an_unwritable_file(tool, program):
    bad = subprocess.run([tool, "run", "profile.zsm", "--no-files", "--profile", "p",
                          "--profile-format", "svg"], capture_output=True, text=True)
    assert bad.returncode == 2 and "--profile-format" in bad.stderr
    nowhere = subprocess.run([tool, "run", "profile.zsm", "--no-files", "-n", "10",
                              "--coverage", "no/such/dir/c.info"], capture_output=True, text=True)
    assert nowhere.returncode == 2 and "no/such/dir/c.info" in nowhere.stderr
    # A thread's file of the profile is an output like the others.
    clash = subprocess.run([tool, "run", "profile.zsm", "--no-files", "--profile", "x",
                            "--trace", "x.t3"], capture_output=True, text=True)
    assert clash.returncode == 2 and "'x.t3' is also the file of --trace" in clash.stderr
    # The simulator writes over no source of the program, an included one neither.
    source = open("profile_lib.zsm").read()
    sim = subprocess.run([tool, "sim", "profile.zsm", "--commands", "-"],
                         input="prof\nprofile_lib.zsm cov\nprofile_lib.zsm prof\n",
                         capture_output=True, text=True)
    assert sim.stdout.count("won't write over a source of the program") == 2, sim.stdout
    assert open("profile_lib.zsm").read() == source


def test_example_merges_the_coverage_of_its_tests_and_workers(work):
    """The firmware tests of examples/python under two pytest-xdist workers: one report that
    holds every test's counts, in which the adder's branch went both ways."""
    needs("lcov")
    env = dict(os.environ, ZARN_COVERAGE=str(work / "merged.info"))
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-n", "2",
                          str(SRC / "examples" / "python" / "test_uart_sum.py")],
                         env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert not (work / "merged.info.parts").exists()
    text = (work / "merged.info").read_text()
    assert text.count("TN:") == 2
    taken = collections.Counter()
    lines = collections.Counter()
    for line in text.splitlines():
        key, _, value = line.partition(":")
        if key == "BRDA" and not value.endswith("-"):
            n, _, branch, count = value.split(",")
            taken[(int(n), int(branch))] += int(count)
        elif key == "DA":
            n, count = value.split(",")
            lines[int(n)] += int(count)
    jump = next(n for n, _ in taken)
    assert taken[(jump, 0)] > 0 and taken[(jump, 1)] > 0  # both ways, from different tests
    assert all(lines.values())  # and every line ran in one of them
    summary = subprocess.run(["lcov", "--summary", str(work / "merged.info")],
                             capture_output=True, text=True)
    assert summary.returncode == 0, summary.stderr


def test_simulator_counts_what_the_tool_counts(tool, program):
    """The simulator's commands in a scripted session: the first "prof" starts counting, and
    after a reset-free run its files are the tool's of the same cycles."""
    zarn_run(tool, "-n", str(CYCLES), "--profile", "p.cg", "--coverage", "c.info")
    script = f"prof\n{CYCLES} cy\nprof\nprof.txt ovl\ns.cg prof\ns.info cov\nno/such/x cov\n"
    sim = subprocess.run([tool, "sim", "profile.zsm", "--commands", "-"], input=script,
                         capture_output=True, text=True)
    assert sim.returncode == 1  # the last write fails
    assert sim.stdout.splitlines()[-1].startswith("no/such/x cov <?> cannot write no/such/x")
    for ours, theirs in [("s.cg", "p.cg"), ("s.cg.t4", "p.cg.t4"), ("s.info", "c.info")]:
        assert open(ours).read() == open(theirs).read(), ours
    overlay = open("prof.txt").read().splitlines()
    assert overlay[0].startswith("PROFILE since clock 0")
    assert re.match(r"^\s+1\s+200\s+89\s+45\.5 %\s+54\.5 %\s+3\.0 %  @worker 83, ", overlay[4])
    assert any(re.match(r"^\s+14\s+14\s+10\.6 %  @inner$", row) for row in overlay)
    # Asking for a file before counting: counting starts, the command fails.
    early = subprocess.run([tool, "sim", "profile.zsm", "--commands", "-"], input="e.cg prof\n",
                           capture_output=True, text=True)
    assert "counting starts now" in early.stdout and early.returncode == 1


def files_of(core, name):
    core.write_profile(name)
    core.write_coverage(name + ".info")
    return [open(f).read() for f in (name, name + ".t1", name + ".info")]


@pytest.mark.parametrize("back", [1, 17, 200])
def test_counts_follow_going_back(program, back):
    """After going back the counts are those of the time line up to there: the same as a run
    that went there straight, through a reset on the way too, and again after running on."""
    def straight(*cycles):
        c = zarn.Core("profile.zsm", profile=True, coverage=True)
        for n in cycles:
            if n == "reset":
                c.reset()
            else:
                c.run(cycles=n)
        return c
    core = zarn.Core("profile.zsm", history=True, profile=True, coverage=True)
    core.run(cycles=150)
    core.reset()
    core.run(cycles=300)
    core.back(cycles=back)
    want = [150, "reset", 300 - back] if back < 300 else [150]
    assert files_of(core, "back") == files_of(straight(*want), "straight")
    core.run(cycles=back)
    assert files_of(core, "on") == files_of(straight(150, "reset", 300), "straight")
    core.go_to(0)  # before the load: counting starts afresh there
    assert core.profile["cycles"] == 0


def test_simulator_counts_follow_going_back(tool, program):
    zarn_run(tool, "-n", "70", "--profile", "p.cg", "--coverage", "c.info")
    script = "prof\n100 cy\n30 bcy\ns.cg prof\ns.info cov\n"
    sim = subprocess.run([tool, "sim", "profile.zsm", "--commands", "-"], input=script,
                         capture_output=True, text=True)
    assert sim.returncode == 0, sim.stdout
    for ours, theirs in [("s.cg", "p.cg"), ("s.cg.t1", "p.cg.t1"), ("s.info", "c.info")]:
        assert open(ours).read() == open(theirs).read(), ours


@pytest.mark.parametrize("loop", [["--trace", "t.txt"], ["--stim", "s.stim"], ["--watch", "reg=IO"],
                                  ["--until-halt"]])
def test_every_run_loop_counts_the_same(tool, program, loop):
    """Clock by clock (a trace, a stimulus, a watchpoint) or in batches that end at the halt:
    the counts of the plain batch run."""
    with open("s.stim", "w") as f:
        f.write("5 IO 1\n")
    zarn_run(tool, "-n", str(CYCLES), "--profile", "a.cg", "--coverage", "a.info")
    zarn_run(tool, "-n", str(CYCLES), "--profile", "b.cg", "--coverage", "b.info", *loop)
    pairs = [("b.info", "a.info")]
    if loop != ["--until-halt"]:  # which ends earlier: only halted cycles are missing then
        pairs += [("b.cg", "a.cg"), ("b.cg.t1", "a.cg.t1")]
    for ours, theirs in pairs:
        assert open(ours).read() == open(theirs).read(), ours
