"""More than one machine: a function mapped over blocks of whole rows with dask."""
import numpy as np


def map_row_chunks(func, surv, *args, **kwargs):
    """Map a lumevita function over blocks of rows of a dask array.

    Rows are independent in every computation, so each block computed
    anywhere gives the same bits as its rows of one call: the result equals
    ``func(surv, *args, **kwargs)`` to the last bit (``sample_event_times``
    excepted, whose draws depend on the blocks). Each block holds whole rows:
    the time axis is rechunked into one chunk first. Nothing is computed until
    the result is (``.compute()``, on whatever scheduler or
    ``distributed.Client`` is active). dask is imported here, when used.

    Parameters
    ----------
    func : callable
        A function of this package that takes a matrix first:
        ``survival_at``, ``survival_quantile``, ``restricted_mean``, ...
    surv : dask.array.Array or array_like of shape (n, T)
        The matrix, subjects x times; a numpy array is made a dask array of
        row blocks of dask's default size.
    *args, **kwargs
        The rest of ``func``'s arguments, as in a direct call: the grid,
        new times, method... They travel to the workers with each task.

    Returns
    -------
    dask.array.Array
        Of the shape ``func`` gives: (n, k), or (n,) for a single point.

    Examples
    --------
    >>> import numpy as np, dask.array as da, lumevita
    >>> surv = da.from_array(np.tile([0.9, 0.6, 0.3], (10, 1)), chunks=(4, 3))
    >>> r = lumevita.map_row_chunks(lumevita.survival_at, surv, [1, 2, 4], [3.0], "const_surv")
    >>> r.chunks, float(r[0, 0].compute())
    (((4, 4, 2), (1,)), 0.6)
    """
    import dask.array as da

    x = surv if isinstance(surv, da.Array) else da.asarray(surv)
    if x.ndim != 2:
        raise ValueError("`surv` must be a 2-D array (subjects x times), not a %d-D one." % x.ndim)
    x = x.rechunk({1: -1})
    # The shape of a block's result, from no rows: the arguments are checked
    # here, before anything is shipped.
    probe = np.asarray(func(np.empty((0, x.shape[1])), *args, **kwargs))

    def block(b):
        return func(b, *args, **kwargs)

    if probe.ndim == 1:
        return x.map_blocks(block, drop_axis=1, dtype=probe.dtype, meta=probe)
    return x.map_blocks(block, chunks=(x.chunks[0], (probe.shape[1],)), dtype=probe.dtype, meta=probe)
