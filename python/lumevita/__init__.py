"""lumevita: predicted survival curves on time grids.

Survival models predict, for each subject, a survival curve on a grid of time
points: a matrix with one row per subject and one column per grid time. These
functions evaluate such curves at other times (``survival_at``,
``hazard_at``, ``density_at``, ``cif_at``), summarise them
(``survival_quantile``, ``cif_quantile``, ``restricted_mean``,
``sample_event_times``), convert
hazards and densities to survival (``discrete_to_survival``,
``continuous_to_survival``), validate (``is_prob_matrix``) and clamp
(``clamp_survival``) them, under three assumptions between grid times
(``method``): ``"const_surv"`` (a step function), ``"const_dens"`` (survival
linear in time) or ``"const_haz"`` (survival exponential in time).

The work is done in C++ (the same core as the R package's, to the same bits),
without the GIL, on several threads for large matrices (``get_threads``,
``set_threads``, ``threads``); Ctrl-C stops it within a few milliseconds.
``map_row_chunks`` spreads it over a dask cluster.
"""
from ._api import (cif_at, cif_quantile, clamp_survival, continuous_to_survival, density_at,
                   discrete_to_survival, hazard_at, is_prob_matrix, restricted_mean, sample_event_times,
                   survival_at, survival_quantile)
from ._threads import get_threads, set_threads, threads
from .chunks import map_row_chunks

__all__ = ["survival_at", "hazard_at", "density_at", "cif_at", "survival_quantile", "cif_quantile",
           "restricted_mean", "sample_event_times", "discrete_to_survival", "continuous_to_survival",
           "is_prob_matrix", "clamp_survival", "get_threads", "set_threads", "threads", "map_row_chunks"]
__version__ = "0.1.0"
