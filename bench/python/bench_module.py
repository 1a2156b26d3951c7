"""Benchmarks of the Python module: Core.run(10**7) on the demo program against the same run in
C++ (BM_demo_run_1e7 of zarn_bench: the headless tool's run loop), alternated and on one CPU so
that the machine's load hits both alike; and the time to read the whole state with
Core.state(), on the demo program and with every stack of every thread full.

    python3 bench/python/bench_module.py [BUILD_DIR] [--repeat N]      (make bench-python)

Prints the medians. This is a benchmark, not a test: nothing here fails on a figure."""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
CLOCKS = 10**7


def cpp_run_ms(bench):
    out = subprocess.run([bench, "--benchmark_filter=^BM_demo_run_1e7", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    (row,) = json.loads(out)["benchmarks"]
    assert row["time_unit"] == "ms"
    return row["real_time"]


def python_run_ms(zarn):
    core = zarn.Core(ROOT / "demo" / "theremin.zsm")
    core.run(cycles=512)  # past the clears and the greeting, as the C++ side does
    start = time.perf_counter()
    core.run(CLOCKS)
    return (time.perf_counter() - start) * 1e3


def python_run_ms_history(zarn):
    """The same run with the history on: snapshots every 32768 clocks, no point."""
    core = zarn.Core(ROOT / "demo" / "theremin.zsm", history=True)
    core.run(cycles=512)
    start = time.perf_counter()
    core.run(CLOCKS)
    return (time.perf_counter() - start) * 1e3


def clk_us(core, write=False, calls=2000, rounds=7):
    """Median time of one clk(); with write, a byte of memory is written through the buffer before
    each (with the history on, found and recorded before the clock)."""
    per_call = []
    mem = core.memory
    for r in range(rounds):
        start = time.perf_counter()
        for k in range(calls):
            if write:
                mem[0x2000 + (k & 0xff)] = (k + r) & 0xff
            core.clk()
        per_call.append((time.perf_counter() - start) / calls * 1e6)
    return statistics.median(per_call)


def state_us(core, between=None, calls=200, rounds=15):
    """Median time of one state() call; between(k), when given, runs untimed before call k."""
    per_call = []
    for _ in range(rounds):
        spent = 0.0
        for k in range(calls):
            if between:
                between(k)
            start = time.perf_counter()
            core.state()
            spent += time.perf_counter() - start
        per_call.append(spent / calls * 1e6)
    return statistics.median(per_call)


def call_us(f, calls=200, rounds=7):
    """Median time of one call of f."""
    per_call = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            f()
        per_call.append((time.perf_counter() - start) / calls * 1e6)
    return statistics.median(per_call)


def full_stacks(zarn):
    core = zarn.Core(ROOT / "demo" / "theremin.zsm")
    for thread in core.threads:
        for stack in thread.stacks:
            for k in range(zarn.STACK_DEPTH):
                stack.push(0x12345678 + k)  # beyond the small ints Python keeps ready
    return core


def rewrite_all(core):
    """Every stack entry a new value, so that no int of the last read can be used again."""
    def rewrite(k):
        for thread in core.threads:
            for stack in thread.stacks:
                for i in range(len(stack)):
                    stack[i] = k * 64 + i + 1000
    return rewrite


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=str(ROOT / "build"))
    ap.add_argument("--repeat", type=int, default=7)
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import zarn  # pylint: disable=import-outside-toplevel

    cpu = max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})  # the C++ benchmark inherits it
    cpp, py = [], []
    for _ in range(args.repeat):
        cpp.append(cpp_run_ms(str(build / "bench" / "zarn_bench")))
        py.append(python_run_ms(zarn))
    hist = [python_run_ms_history(zarn) for _ in range(3)]
    c, p = statistics.median(cpp), statistics.median(py)
    print(f"run of 10^7 clocks, demo program, CPU {cpu}, medians of {args.repeat}:")
    print(f"  C++ (zarn run's loop)  {c:8.1f} ms   {CLOCKS / c / 1e3:6.1f} M clocks/s")
    print(f"  Core.run(10**7)        {p:8.1f} ms   {CLOCKS / p / 1e3:6.1f} M clocks/s"
          f"   ({(p / c - 1) * 100:+.1f} %)")

    h = statistics.median(hist)
    print(f"  the same, history on   {h:8.1f} ms   {CLOCKS / h / 1e3:6.1f} M clocks/s"
          f"   ({(h / c - 1) * 100:+.1f} %)")

    off = zarn.Core(ROOT / "demo" / "theremin.zsm")
    on = zarn.Core(ROOT / "demo" / "theremin.zsm", history=True)
    print("clk(), medians (with the history on, the memory compared before every run):")
    print(f"  history off                        {clk_us(off):8.2f} us")
    print(f"  history on                         {clk_us(on):8.2f} us")
    print(f"  history on, a byte written before  {clk_us(on, write=True):8.2f} us")

    demo = zarn.Core(ROOT / "demo" / "theremin.zsm")
    demo.run(cycles=2000)
    full = full_stacks(zarn)
    print("Core.state(), medians:")
    print(f"  demo program                       {state_us(demo):8.1f} us")
    print(f"  every stack full                   {state_us(full):8.1f} us")
    print(f"  every stack full, every entry new  "
          f"{state_us(full, rewrite_all(full), calls=20, rounds=7):8.1f} us")

    saved = demo.save()
    print("copies of the demo after its start-up, medians:")
    print(f"  zarn.Core()                        {call_us(zarn.Core):8.1f} us")
    print(f"  core.fork()                        {call_us(demo.fork):8.1f} us")
    print(f"  core.save()                        {call_us(demo.save):8.1f} us")
    print(f"  zarn.Core.from_state(bytes)        "
          f"{call_us(lambda: zarn.Core.from_state(saved)):8.1f} us")

if __name__ == "__main__":
    main()
