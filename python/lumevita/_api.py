"""The functions on survival matrices: the R package's names, keys and
defaults, numpy's conventions."""
import warnings

import numpy as np

from . import _core
from ._inputs import count, describe, flag, key, number, points, read_curves, read_matrix

METHODS = ("const_surv", "const_dens", "const_haz")
QUANTITIES = ("hazard", "density")
# The kinds of probability matrices by name, with the core's short keys
# (which are taken too).
PROB_KINDS = {"survival": "surv", "probability": "prob", "density": "dens", "cdf": "cdf",
              "cif": "cif", "hazard": "haz"}

_SHARED = {
    "surv": """surv : array_like of shape (n, T), DataFrame, or array of step functions
        Survival probabilities in [0, 1], one row per subject and one column per
        grid time (torch tensors: ``np.asarray(t.detach().cpu())``). NaN is
        allowed: every result that depends on one is NaN, and nothing else.
        A DataFrame may hold the times on either axis (``time_axis``); an
        array of scikit-survival's ``StepFunction`` on one grid is read as
        ``a * y + b`` on its ``x``. float64 arrays in C or Fortran order are
        read where they are; other dtypes and strides are converted once.""",
    "times": """times : array_like of shape (T,), optional
        The grid: one time per column, finite, non-negative and strictly
        increasing. Every curve starts from survival 1 at time 0; a grid time
        of 0 is allowed where its survival values are 1 (or NaN). Omit it for
        a DataFrame (its labels on ``time_axis``) or step functions (their
        ``x``).""",
    "method": """method : {"const_surv", "const_dens", "const_haz"}
        What the curve does between grid times: constant survival (a
        right-continuous step), constant density (survival linear in time)
        or constant hazard (survival exponential in time). From time 0 to
        the first grid time the curve runs from (0, 1) by the same rule.
        After the last grid time the last interval carries on:
        ``"const_surv"`` keeps the last value, ``"const_dens"`` follows the
        line through the last two grid points down to 0 (a rising line drops
        to 0 at once), ``"const_haz"`` keeps the last interval's hazard (a
        rising end is held at 1). A curve that reaches 0 stays there.""",
    "time_axis": """time_axis : {"index", "columns"}, optional
        For a DataFrame, the axis that holds the times: ``"index"`` for
        lifelines' and pycox's frames (times x subjects), ``"columns"`` for
        subjects x times. Required for DataFrames; results keep the frame's
        orientation and labels.""",
    "new_times": """new_times : float or array_like of shape (M,)
        The times at which to evaluate: non-negative, in any order, ``inf``
        for the limit; NaN gives a column of NaN.""",
    "layout": """A new float64 array in the layout of the input matrix (C or Fortran
        order); for a DataFrame, a DataFrame (or a Series, for a single point)
        with its labels and orientation.""",
}


def _doc(f):
    f.__doc__ = f.__doc__.format(**_SHARED)
    return f


def _values_at(core_function, surv, times, new_times, method, time_axis):
    c = read_curves(surv, times, time_axis)
    at, scalar = points(new_times, "new_times", "give the times at which to evaluate.")
    method = key(method, "method", METHODS)
    return c.at(core_function(c.values, c.times, at, method), at, scalar, keep_axis_name=True)


@_doc
def survival_at(surv, times=None, new_times=None, method="const_surv", *, time_axis=None):
    """Survival at new times.

    Parameters
    ----------
    {surv}
    {times}
    new_times : float or array_like of shape (M,)
        The times at which to evaluate: non-negative, in any order, repeats
        allowed, ``inf`` for the limit. NaN gives a column of NaN.
    {method}
        The default is the step function.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, M), or (n,) for a single time
        Survival probabilities: the stored value at a grid time, values within
        [0, 1] between grid times.

        {layout}

    See Also
    --------
    hazard_at, density_at : the hazard and the density of the same curves.

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> surv = np.array([[0.9, 0.7, 0.4], [0.95, 0.9, 0.8]])
    >>> lumevita.survival_at(surv, [1, 2, 4], [0.5, 3, 6], "const_dens")
    array([[0.95 , 0.55 , 0.1  ],
           [0.975, 0.85 , 0.7  ]])
    """
    return _values_at(_core.survival_at, surv, times, new_times, method, time_axis)


@_doc
def hazard_at(surv, times=None, new_times=None, method=None, *, time_axis=None):
    """Hazard of the interpolated curves at new times.

    Parameters
    ----------
    {surv}
    {times}
    {new_times}
    {method}
        There is no default: the step function has no hazard rate between
        grid times.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, M), or (n,) for a single time
        Under ``"const_dens"`` and ``"const_haz"``, hazard rates per unit of
        time; under ``"const_surv"``, the discrete hazard of the step at a grid
        time (the fraction of survivors lost there) and 0 elsewhere. At a grid
        time, the hazard of the interval that ends there; at time 0, that of
        the first interval. Where the curve is at 0 the hazard is ``inf``
        (the discrete hazard 1).

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> surv = np.exp(-0.2 * np.array([[1.0, 2.0, 4.0]]))
    >>> lumevita.hazard_at(surv, [1, 2, 4], [0.5, 3, 9], "const_haz")
    array([[0.2, 0.2, 0.2]])
    """
    return _values_at(_core.hazard_at, surv, times, new_times, method, time_axis)


@_doc
def density_at(surv, times=None, new_times=None, method=None, *, time_axis=None):
    """Density of the interpolated curves at new times.

    Parameters
    ----------
    {surv}
    {times}
    {new_times}
    {method}
        There is no default: the step function has no density between grid
        times.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, M), or (n,) for a single time
        Under ``"const_dens"`` and ``"const_haz"``, densities per unit of
        time; under ``"const_surv"``, the probability mass of the step at a
        grid time and 0 elsewhere. At a grid time, the density of the interval
        that ends there; where the curve is at 0, 0.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> lumevita.density_at(np.array([[0.9, 0.6, 0.3]]), [1, 2, 4], [0.5, 1.5, 3], "const_dens")
    array([[0.1 , 0.3 , 0.15]])
    """
    return _values_at(_core.density_at, surv, times, new_times, method, time_axis)


@_doc
def cif_at(cif, times=None, new_times=None, *, time_axis=None):
    """Cumulative incidence at new times, as a right-continuous step function.

    0 before the first grid time, the value at the last grid time at or before
    each new time, and the last value from the last grid time on.

    Parameters
    ----------
    cif : array_like of shape (n, T), or DataFrame
        Cumulative incidences, one row per subject and one column per grid
        time. NaN is copied as it is.
    {times}
    new_times : float or array_like of shape (M,)
        The times at which to evaluate: non-negative, in any order; NaN gives
        a column of NaN.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, M), or (n,) for a single time
        Values copied from ``cif``.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> lumevita.cif_at(np.array([[0.1, 0.3, 0.6]]), [1, 2, 3], [0.5, 1, 2.5, 10])
    array([[0. , 0.1, 0.3, 0.6]])
    """
    c = read_curves(cif, times, time_axis, arg="cif")
    at, scalar = points(new_times, "new_times", "give the times at which to evaluate.")
    return c.at(_core.cif_at(c.values, c.times, at), at, scalar, keep_axis_name=True)


@_doc
def survival_quantile(surv, times=None, probs=0.5, method=None, *, time_axis=None):
    """Quantiles of the event time: the median and any other.

    The quantile for a probability ``p`` is the first time at which the curve
    gets down to ``1 - p``: ``inf{{t >= 0 : S(t) <= 1 - p}}``, computed exactly
    on the curve that ``method`` draws (the one ``survival_at`` evaluates). It
    is 0 for ``p = 0`` and ``inf`` where the curve never gets there. No
    tolerance is applied: ``1 - p`` as the computer rounds it is compared
    exactly with the stored values. Where a ``"const_haz"`` interval ends at 0
    the curve drops to 0 right after the interval's start, and every quantile
    that falls in it is that start.

    Parameters
    ----------
    {surv}
    {times}
    probs : float or array_like of shape (K,), default 0.5
        Probabilities in [0, 1], in any order.
    {method}
        There is no default.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, K), or (n,) for a single probability
        The quantiles (shaped as ``np.quantile`` shapes them). NaN where a NaN value comes before the curve gets down to the level,
        the grid point where it gets there included.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> surv = np.array([[0.9, 0.7, 0.4], [0.95, 0.9, 0.8]])
    >>> lumevita.survival_quantile(surv, [1, 2, 4], 0.5, "const_dens")
    array([ 3.33333333, 10.        ])
    """
    c = read_curves(surv, times, time_axis)
    at, scalar = points(probs, "probs", "give the probabilities.")
    method = key(method, "method", METHODS)
    return c.at(_core.survival_quantile(c.values, c.times, at, method), at, scalar)


@_doc
def cif_quantile(cif, times=None, probs=0.5, *, time_axis=None):
    """Quantiles of cumulative incidence.

    The time at which each row's cumulative incidence, a right-continuous
    step function as ``cif_at`` evaluates it, gets up to each probability:
    ``inf{{t >= 0 : F(t) >= p}}``. It is 0 for ``p = 0`` (and for levels that a
    value at a grid time 0 holds already), the first grid time whose
    incidence is at least ``p`` otherwise, and ``inf`` where the incidence
    never gets there. The stored incidences are compared with ``p`` itself,
    exactly, never through ``1 - F``.

    Parameters
    ----------
    cif : array_like of shape (n, T), or DataFrame
        Cumulative incidences in [0, 1], one row per subject and one column
        per grid time.
    {times}
    probs : float or array_like of shape (K,), default 0.5
        Probabilities in [0, 1], in any order.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, K), or (n,) for a single probability
        NaN where a NaN value comes before the incidence gets up to the level,
        the grid point where it gets there included.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> cif = np.array([[0.1, 0.3, 0.6], [0.0, 0.05, 0.2]])
    >>> lumevita.cif_quantile(cif, [1, 2, 3], [0.1, 0.3, 0.5])
    array([[ 1.,  2.,  3.],
           [ 3., inf, inf]])
    """
    c = read_curves(cif, times, time_axis, arg="cif")
    at, scalar = points(probs, "probs", "give the probabilities.")
    return c.at(_core.cif_quantile(c.values, c.times, at), at, scalar)


@_doc
def restricted_mean(surv, times=None, tau=None, method=None, *, time_axis=None):
    """Restricted mean survival time up to each horizon.

    The area under the curve that ``method`` draws from 0 to ``tau``:
    rectangles, trapezoids or the exact integral of the exponential pieces.

    Parameters
    ----------
    {surv}
    {times}
    tau : float or array_like of shape (K,)
        Horizons, non-negative, in any order; ``inf`` for the mean, which is
        ``inf`` where the curve does not reach 0 fast enough (a last value
        above 0 under ``"const_surv"``, a flat or rising end).
    {method}
        There is no default.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, K), or (n,) for a single horizon
        NaN where a NaN value ends an interval that starts before ``tau``.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> surv = np.exp(-0.5 * np.array([[1.0, 2.0, 3.0]]))
    >>> lumevita.restricted_mean(surv, [1, 2, 3], [1, np.inf], "const_haz")
    array([[0.78693868, 2.        ]])
    """
    c = read_curves(surv, times, time_axis)
    at, scalar = points(tau, "tau", "give the horizons, inf for the mean.")
    method = key(method, "method", METHODS)
    return c.at(_core.restricted_mean(c.values, c.times, at, method), at, scalar)


@_doc
def sample_event_times(surv, times=None, method=None, size=1, *, rng=None, time_axis=None):
    """Event times drawn from each curve.

    Each draw ``u`` becomes the first time at which the row's curve gets down
    to ``u``: the quantile for ``p = 1 - u``.

    Parameters
    ----------
    {surv}
    {times}
    {method}
        There is no default.
    size : int, default 1
        The number of times to draw for each row.
    rng : numpy.random.Generator, int or None
        The generator, or a seed for ``numpy.random.default_rng``. Each
        uniform is ``k / 2**53`` for ``k = rng.integers(1, 2**53)``, on (0, 1)
        exactly; cell ``(i, j)`` takes draw ``j * n + i``, the draws filling
        the result column by column.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, size)
        Event times; ``inf`` where the curve never gets down to the draw.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> surv = np.array([[0.9, 0.7, 0.4]])
    >>> lumevita.sample_event_times(surv, [1, 2, 4], "const_surv", size=3, rng=1).shape
    (1, 3)
    """
    c = read_curves(surv, times, time_axis)
    method = key(method, "method", METHODS)
    size = count(size, "size")
    gen = np.random.default_rng(rng)
    scale = 2.0 ** -53

    def draw(k):
        return gen.integers(1, 2 ** 53, size=k) * scale

    return c.rows(_core.sample_event_times(c.values, c.times, method, size, draw))


@_doc
def discrete_to_survival(x, quantity="hazard", *, time_axis=None):
    """Survival from discrete hazards or probability masses.

    Survival after the j-th time point is the product of ``1 - h`` over the
    hazards up to and including it, or 1 minus the sum of the masses up to and
    including it.

    Parameters
    ----------
    x : array_like of shape (n, T), or DataFrame
        Discrete hazards or probability masses, one row per subject and one
        column per time point in time order. A NaN makes the rest of its row
        NaN.
    quantity : {{"hazard", "density"}}, default "hazard"
        What ``x`` holds (the R package's ``from``).
    {time_axis}

    Returns
    -------
    ndarray of shape (n, T)
        Survival, not clamped: hazards above 1 or masses summing above 1 give
        negative values.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> lumevita.discrete_to_survival(np.array([[0.1, 0.2, 0.5]]), "hazard")
    array([[0.9 , 0.72, 0.36]])
    """
    c = read_matrix(x, "x", time_axis)
    quantity = key(quantity, "quantity", QUANTITIES)
    return c.like_input(_core.discrete_to_survival(c.values, quantity))


@_doc
def continuous_to_survival(x, times=None, quantity="hazard", trapezoid=False, *, time_axis=None):
    """Survival from continuous hazard rates or densities.

    Integrates hazard rates (survival is ``exp(-cumulative hazard)``) or
    densities (survival is ``1 - cumulative distribution``) over the grid from
    time 0. Each interval takes the value at its right end or, with
    ``trapezoid=True``, the mean of its two ends; the first interval, from 0
    to the first time, always takes the first value. A first time of 0 gives
    survival 1 there whatever the value (a Weibull hazard may be infinite at
    0), and the trapezoid leaves such a value out.

    Parameters
    ----------
    x : array_like of shape (n, T), or DataFrame
        Hazard rates or densities, one row per subject and one column per
        time. A NaN makes the rest of its row NaN.
    times : array_like of shape (T,), optional
        The time of each column: finite, non-negative and strictly increasing
        (for a DataFrame, its labels on ``time_axis`` when omitted).
    quantity : {{"hazard", "density"}}, default "hazard"
        What ``x`` holds (the R package's ``from``).
    trapezoid : bool, default False
        The trapezoidal rule instead of right ends.
    {time_axis}

    Returns
    -------
    ndarray of shape (n, T)
        Survival, not clamped.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> lumevita.continuous_to_survival(np.full((1, 3), 0.5), [1, 2, 3])
    array([[0.60653066, 0.36787944, 0.22313016]])
    """
    c = read_curves(x, times, time_axis, arg="x")
    quantity = key(quantity, "quantity", QUANTITIES)
    trapezoid = flag(trapezoid, "trapezoid")
    return c.like_input(_core.continuous_to_survival(c.values, c.times, quantity, trapezoid))


@_doc
def is_prob_matrix(x, type="survival", *, time_axis=None):
    """Whether ``x`` is a valid probability matrix of a kind.

    Every value must lie in [0, 1]; rows of survival curves must not increase
    and rows of cumulative distributions or incidences must not decrease from
    one column to the next. NaN is accepted and interrupts the order.

    Parameters
    ----------
    x : array_like of shape (n, T), or DataFrame
    type : str, default "survival"
        The kind, spelled out in full: ``"survival"``, ``"probability"``,
        ``"density"`` (discrete densities), ``"cdf"``, ``"cif"`` or
        ``"hazard"`` (discrete hazards); ``"surv"``, ``"prob"``, ``"dens"``
        and ``"haz"`` are taken too.
    {time_axis}

    Returns
    -------
    bool

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> lumevita.is_prob_matrix(np.array([[1, 0.8, 0.5]])), lumevita.is_prob_matrix([[0.5, 0.8]], "cdf")
    (True, True)
    """
    c = read_matrix(x, "x", time_axis)
    # the short keys of the low-level routines are taken too, as in R
    short = {v: k for k, v in PROB_KINDS.items()}
    kind = key(short.get(type, type) if isinstance(type, str) else type, "type", tuple(PROB_KINDS))
    return _core.is_prob_matrix(c.values, PROB_KINDS[kind])


@_doc
def clamp_survival(surv, eps=1e-12, tol=1e-6, *, time_axis=None):
    """Survival values forced into [eps, 1].

    Values above 1 become 1 and values below ``eps`` become ``eps``; NaN stays
    NaN. A ``RuntimeWarning`` says when some value lay outside [0, 1] by more
    than ``tol``; smaller excursions are corrected silently.

    Parameters
    ----------
    surv : array_like of shape (n, T), or DataFrame
        Survival values.
    eps : float, default 1e-12
        The smallest value kept, in [0, 1].
    tol : float, default 1e-6
        How far outside [0, 1] a value may lie without a warning.
    time_axis : {{"index", "columns"}}, optional
        Not needed: the values are clamped one by one, and a DataFrame keeps
        its orientation and labels.

    Returns
    -------
    ndarray of shape (n, T)
        A new array of the clamped values; ``surv`` is not changed.

        {layout}

    Examples
    --------
    >>> import numpy as np, lumevita
    >>> lumevita.clamp_survival(np.array([[1.0000001, 0.5, -1e-9]]))
    array([[1.e+00, 5.e-01, 1.e-12]])
    """
    c = read_matrix(surv, "surv", time_axis, need_axis=False)
    eps, tol = number(eps, "eps", 0, 1), number(tol, "tol", 0)
    values, violated = _core.clamp_survival(c.values, eps, tol)
    if violated:
        warnings.warn("Survival values outside [0,1] beyond tolerance; values were clamped.",
                      RuntimeWarning, stacklevel=2)
    return c.like_input(values)
