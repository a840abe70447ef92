"""More than one machine: blocks of rows on a dask cluster of two worker
processes, one thread each, give the bits of one call."""
import numpy as np
import pytest

import lumevita as lv
from conftest import random_curves, same_bits

da = pytest.importorskip("dask.array", reason="dask is not installed")
distributed = pytest.importorskip("distributed", reason="dask's distributed is not installed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, worker_dashboard_address=None)
    with cluster, distributed.Client(cluster) as c:
        assert sorted(c.nthreads().values()) == [1, 1]
        yield c


CALLS = [
    (lv.survival_at, lambda t, nt: (t, nt, "const_haz")),
    (lv.density_at, lambda t, nt: (t, nt, "const_dens")),
    (lv.cif_at, lambda t, nt: (t, nt)),
    (lv.survival_quantile, lambda t, nt: (t, [0.25, 0.5, 0.75], "const_haz")),
    (lv.survival_quantile, lambda t, nt: (t, 0.5, "const_dens")),
    (lv.restricted_mean, lambda t, nt: (t, [2.0, np.inf], "const_surv")),
    (lv.continuous_to_survival, lambda t, nt: (t, "hazard", True)),
]


@pytest.mark.parametrize("func, args", CALLS, ids=lambda x: getattr(x, "__name__", ""))
def test_row_blocks_on_two_workers_give_the_bits_of_one_call(client, func, args):
    surv, times = random_curves(np.random.default_rng(11), 1003, 30, nan=0.02)
    new_times = np.concatenate([np.linspace(0, times[-1] * 1.2, 50), [np.nan, np.inf]])
    blocks = da.from_array(surv, chunks=(137, 10))  # uneven row blocks, the times cut too
    lazy = lv.map_row_chunks(func, blocks, *args(times, new_times))
    assert lazy.chunks[0] == blocks.chunks[0]
    got = client.compute(lazy).result()
    assert same_bits(got, func(surv, *args(times, new_times)))


def test_arguments_are_refused_before_anything_is_shipped():
    blocks = da.from_array(np.full((10, 3), 0.5), chunks=(4, 3))
    with pytest.raises(TypeError, match="`method` is missing"):
        lv.map_row_chunks(lv.hazard_at, blocks, [1.0, 2.0, 3.0], [1.0])
