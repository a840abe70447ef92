import numpy as np
import pytest

METHODS = ["const_surv", "const_dens", "const_haz"]


def random_curves(rng, n, T, nan=0.0, zero_start=False):
    """n survival curves on a grid of T times: falling by uneven steps, some
    reaching 0 or staying flat, a fraction `nan` of NaN cells; with
    `zero_start`, a first grid time 0 holding survival 1."""
    drops = rng.uniform(0.6, 1.0, size=(n, T))
    drops[rng.uniform(size=(n, T)) < 0.15] = 1.0  # flat pieces
    surv = np.cumprod(drops, axis=1)
    surv[rng.uniform(size=(n, T)) < 0.03] = 0.0
    surv = np.minimum.accumulate(surv, axis=1)
    times = np.cumsum(rng.uniform(0.05, 2.0, size=T))
    if zero_start:
        times = np.concatenate([[0.0], times[:-1]])
        surv[:, 0] = 1.0
    if nan:
        surv[rng.uniform(size=(n, T)) < nan] = np.nan
    return surv, times


def evaluation_times(rng, times, k=30):
    """New times of every kind: 0, the grid times, between them, past the
    last one, inf, NaN, repeated, in no order."""
    t = np.concatenate([[0.0, -0.0, np.inf, np.nan], times,
                        rng.uniform(0, times[-1] * 1.5, size=k), times[-1] + [0.5, 3.0]])
    return rng.permutation(np.concatenate([t, t[:5]]))


@pytest.fixture
def rng():
    return np.random.default_rng(20240611)


def same_bits(a, b):
    """Equal to the last bit, NaN payloads included."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))
