#!/usr/bin/env python3
"""The sweep of examples/python/sweep_dask.py, 200 variants of 10^6 clocks each, on a local
dask.distributed cluster of two worker processes against the same work split over two local
processes (multiprocessing); the cluster's start-up is left out. Prints both times (the median of
three rounds) and their ratio. Usage: bench_sweep_dask.py BUILD_DIR"""

import multiprocessing
import os
import pathlib
import statistics
import sys
import time

BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path[:0] = [str(BUILD / "python"), str(ROOT / "examples" / "python")]
os.environ["PYTHONPATH"] = os.pathsep.join(sys.path[:2] + [os.environ.get("PYTHONPATH", "")])

import sweep_dask  # noqa: E402 (after the path)

VARIANTS, CLOCKS, ROUNDS = 200, 1_000_000, 3


def one(args):
    return sweep_dask.run_variant(*args)


def main():
    from dask.distributed import Client, LocalCluster

    state = sweep_dask.start_state()
    pairs = sweep_dask.variants(VARIANTS)
    work = [(state, p, io, CLOCKS) for p, io in pairs]
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as client:
        sweep_dask.sweep(client, state, pairs[:4], 1000)  # the workers have imported zarn
        dask_times = []
        for _ in range(ROUNDS):
            t = time.perf_counter()
            rows = sweep_dask.sweep(client, state, pairs, CLOCKS)
            dask_times.append(time.perf_counter() - t)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        pool.map(one, work[:4])
        pool_times = []
        for _ in range(ROUNDS):
            t = time.perf_counter()
            local = pool.map(one, work, chunksize=1)
            pool_times.append(time.perf_counter() - t)
    assert rows == local and all(r["ok"] for r in rows)
    d, p = statistics.median(dask_times), statistics.median(pool_times)
    print(f"dask cluster {d:.3f} s, two processes {p:.3f} s, ratio {d / p:.3f}")


if __name__ == "__main__":
    main()
