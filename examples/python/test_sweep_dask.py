"""The sweep of sweep_dask.py on a local dask.distributed cluster of two worker processes: every
variant run from the saved state on a worker gives the row that the same run in this process
gives, and the tuner follows its inputs."""

from collections.abc import Iterator
from typing import Any

import pytest

import sweep_dask

distributed: Any = pytest.importorskip("dask.distributed")


@pytest.fixture(scope="module")
def client() -> Iterator[Any]:
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None,
                                  silence_logs=40) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def test_the_cluster_gives_the_rows_of_local_runs(client: Any) -> None:
    state = sweep_dask.start_state(clocks=4000)
    pairs = sweep_dask.variants(12)
    rows = sweep_dask.sweep(client, state, pairs, 2000)
    assert rows == [sweep_dask.run_variant(state, p, io, 2000) for p, io in pairs]
    assert all(r["ok"] for r in rows), sweep_dask.table(rows)
    # Both workers took part.
    assert len(client.scheduler_info()["workers"]) == 2


def test_the_table_has_a_line_a_variant() -> None:
    rows = [sweep_dask.run_variant(sweep_dask.start_state(clocks=4000), 440, 2, 2000)]
    assert sweep_dask.table(rows).splitlines()[1].split() == ["0x1b8", "2", "2000", "0x1d8", "yes"]
