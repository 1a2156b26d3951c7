#!/usr/bin/env python3
"""A regression sweep over many machines: the demo is started once and saved as a save state
after its start-up; every variant of its inputs then runs from that state on a worker of a
dask.distributed cluster, and the results come back as one table.

On this machine, with a local cluster of two worker processes:

    python3 examples/python/sweep_dask.py --variants 20 --clocks 100000

On a real cluster, started for example with `dask scheduler` on one machine and
`dask worker tcp://HOST:8786` on each of the others (each with the zarn module installed):

    python3 examples/python/sweep_dask.py --scheduler tcp://HOST:8786 --variants 2000

The state goes to every worker once (a few KiB); each task sends only its two input values and
gets back one row.
"""

import argparse
import itertools
import pathlib
import sys
from typing import Any

import zarn

DEMO = pathlib.Path(__file__).resolve().parents[2] / "demo" / "theremin.zsm"
START_UP = 20_000  # clocks: the greeting, the banner and the first pass of every thread's loop

PITCHES = [0, 1, 440, 1000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]
IOS = [0, 1, 2, 100, -1, -0x8000000]


def start_state(source: pathlib.Path = DEMO, clocks: int = START_UP) -> bytes:
    """The save state of the program after its start-up, as bytes."""
    core = zarn.Core(source)
    core.run(clocks=clocks)
    return core.save()


def variants(n: int) -> list[tuple[int, int]]:
    """n pairs of pitch and I/O inputs, the edge values first."""
    return list(itertools.islice(itertools.cycle(itertools.product(PITCHES, IOS)), n))


Row = dict[str, Any]


def run_variant(state: bytes, pitch: int, io: int, clocks: int) -> Row:
    """One variant on a worker: the machine from the state, the two inputs set, a run; the row
    of the table. Module-level, so that the workers find it by name."""
    core = zarn.Core.from_state(state)
    core.registers["PTCH"] = pitch
    core.registers["IO"] = io
    result = core.run(clocks=clocks)
    tuner = core.outputs["TUNER"]
    return {"pitch": pitch, "io": io, "clocks": result.clocks, "tuner": tuner,
            "ok": tuner == (pitch + 16 * io) % 2**32}


def run_variants(state: bytes, pairs: list[tuple[int, int]], clocks: int) -> list[Row]:
    """Several variants in one task, so that the cost of a task is spread over them."""
    return [run_variant(state, p, io, clocks) for p, io in pairs]


def sweep(client: Any, state: bytes, pairs: list[tuple[int, int]], clocks: int) -> list[Row]:
    """Every pair run from the state on the cluster's workers; the rows in the order of pairs.
    The pairs go out in a few tasks per worker (enough for the fast ones to take over from the
    slow ones)."""
    # Once to every worker, not once a task; under a key of its own, so that a sweep of the same
    # state right after another never meets the data of the last one on its way out.
    shared = client.scatter(state, broadcast=True, hash=False)
    workers = max(1, len(client.scheduler_info()["workers"]))
    size = max(1, len(pairs) // (8 * workers))
    chunks = [pairs[k:k + size] for k in range(0, len(pairs), size)]
    futures = [client.submit(run_variants, shared, c, clocks, pure=False) for c in chunks]
    rows: list[Row] = [r for part in client.gather(futures) for r in part]
    return rows


def table(rows: list[Row]) -> str:
    """The rows as a text table, one line a variant."""
    lines = [f"{'pitch':>10} {'io':>11} {'clocks':>9} {'tuner':>10} ok"]
    for r in rows:
        lines.append(f"{r['pitch']:>#10x} {r['io']:>11} {r['clocks']:>9} {r['tuner']:>#10x} "
                     f"{'yes' if r['ok'] else 'NO'}")
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("--scheduler", help="the address of a running cluster's scheduler "
                        "(default: a local cluster on this machine)")
    parser.add_argument("--workers", type=int, default=2, help="workers of the local cluster")
    parser.add_argument("--variants", type=int, default=len(PITCHES) * len(IOS))
    parser.add_argument("--clocks", type=int, default=100_000, help="clocks each variant runs")
    args = parser.parse_args(argv)

    # dask's own functions are not typed: mypy sees them as Any.
    distributed: Any = __import__("dask.distributed", fromlist=["Client"])

    state = start_state()
    if args.scheduler:
        client = distributed.Client(args.scheduler)
    else:
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    with client:
        rows = sweep(client, state, variants(args.variants), args.clocks)
    print(table(rows))
    return 0 if all(r["ok"] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
