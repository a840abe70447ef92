"""Values against closed forms and against numpy's own routes."""
import warnings

import numpy as np
import pytest

import lumevita as lv
from conftest import METHODS, evaluation_times, random_curves, same_bits

inf, nan = np.inf, np.nan


# ---- closed forms ------------------------------------------------------------------

def test_exponential_under_const_haz_is_exact_everywhere():
    """exp(-r t) on an uneven grid is drawn exactly by constant hazards, past
    the grid too: survival, hazard r, density r S, quantiles -log(1 - p) / r,
    restricted means (1 - exp(-r tau)) / r and the mean 1 / r."""
    rates = np.array([0.2, 1.3, 0.05])
    grid = np.array([0.5, 1, 2, 3.5, 5])
    surv = np.exp(-rates[:, None] * grid)
    t = np.array([0, 0.1, 0.5, 0.77, 1, 2.9, 3.5, 5, 7.3, 20, inf])
    r = rates[:, None]
    np.testing.assert_allclose(lv.survival_at(surv, grid, t, "const_haz"), np.exp(-r * t), rtol=1e-13)
    np.testing.assert_allclose(lv.hazard_at(surv, grid, t, "const_haz"), np.broadcast_to(r, (3, t.size)),
                               rtol=1e-12)
    np.testing.assert_allclose(lv.density_at(surv, grid, t, "const_haz"), r * np.exp(-r * t), rtol=1e-12)
    p = np.array([0, 0.1, 0.5, 0.9, 0.999])
    np.testing.assert_allclose(lv.survival_quantile(surv, grid, p, "const_haz"), -np.log1p(-p) / r,
                               rtol=1e-12)
    assert np.all(lv.survival_quantile(surv, grid, 1.0, "const_haz") == inf)
    tau = np.array([0, 0.3, 2, 5, 9, inf])
    np.testing.assert_allclose(lv.restricted_mean(surv, grid, tau, "const_haz"), -np.expm1(-r * tau) / r,
                               rtol=1e-12)


def test_uniform_under_const_dens_is_exact_everywhere():
    """S(t) = 1 - t / L is a line: survival, density 1 / L up to L (its limit
    from the left there) and 0 after, hazard 1 / (L - t), quantiles p L,
    restricted means tau - tau^2 / 2L up to L and L / 2 after; the grid stops
    short of L, so the line past the last grid time is tested too."""
    L = np.array([[5.0], [8.0]])
    grid = np.array([0.5, 1.3, 2.0, 3.1])
    surv = 1 - grid / L
    t = np.array([0, 0.25, 0.5, 1.0, 2.0, 3.1, 4.0, 4.9, 6.0, 7.5, 9.0, inf])
    np.testing.assert_allclose(lv.survival_at(surv, grid, t, "const_dens"), np.maximum(0, 1 - t / L),
                               rtol=1e-14, atol=1e-15)
    np.testing.assert_allclose(lv.density_at(surv, grid, t, "const_dens"), np.where(t <= L, 1 / L, 0),
                               rtol=1e-13)
    with np.errstate(divide="ignore"):
        hazard = np.where(t < L, 1 / (L - t), inf)
    np.testing.assert_allclose(lv.hazard_at(surv, grid, t, "const_dens"), hazard, rtol=1e-12)
    p = np.array([0, 0.2, 0.5, 0.99, 1])
    np.testing.assert_allclose(lv.survival_quantile(surv, grid, p, "const_dens"), p * L, rtol=1e-13)
    tau = np.array([0, 1, 2.5, 4, 7, 20, inf])
    tc = np.minimum(tau, L)
    np.testing.assert_allclose(lv.restricted_mean(surv, grid, tau, "const_dens"), tc - tc ** 2 / (2 * L),
                               rtol=1e-13)


@pytest.mark.parametrize("quantity", ["hazard", "density"])
def test_weibull_hazard_and_density_integrate_to_its_survival(quantity):
    """The Weibull hazard (a/b)(t/b)^(a-1), or its density h S, integrated by
    the trapezoid on a fine grid from 0 gives exp(-(t/b)^a)."""
    a, b = np.array([[1.5], [3.0]]), np.array([[2.0], [1.0]])
    t = np.linspace(0, 3, 3001)
    h = (a / b) * (t / b) ** (a - 1)
    s = np.exp(-(t / b) ** a)
    x = h if quantity == "hazard" else h * s
    got = lv.continuous_to_survival(x, t, quantity, trapezoid=True)
    np.testing.assert_allclose(got, s, rtol=0, atol=1e-5)
    assert np.all(got[:, 0] == 1)


def test_constant_hazard_integrates_exactly():
    t = np.array([0.5, 1.0, 2.5, 4.0])
    got = lv.continuous_to_survival(np.full((2, 4), 0.3), t)
    np.testing.assert_allclose(got, np.exp(-0.3 * np.broadcast_to(t, (2, 4))), rtol=1e-15)


# ---- numpy's routes ------------------------------------------------------------------

@pytest.mark.parametrize("zero_start", [False, True])
def test_step_and_cif_are_numpys_searchsorted_and_take(rng, zero_start):
    surv, times = random_curves(rng, 40, 9, zero_start=zero_start)
    t = evaluation_times(rng, times)
    idx = np.searchsorted(times, np.nan_to_num(t, nan=0.0), side="right")
    for fun, start in [(lv.survival_at, 1.0), (lv.cif_at, 0.0)]:
        want = np.hstack([np.full((40, 1), start), surv]).take(idx, axis=1)
        want[:, np.isnan(t)] = nan
        args = (surv, times, t, "const_surv") if fun is lv.survival_at else (surv, times, t)
        assert same_bits(fun(*args), want)


def test_incidence_quantiles_are_the_first_grid_time_at_the_level(rng):
    """inf{t : F(t) >= p}: the first grid time whose value is at least p (0
    for p = 0, inf where none is); NaN where a NaN comes first."""
    surv, times = random_curves(rng, 50, 9, nan=0.05)
    cif = 1 - surv
    probs = np.concatenate([[0, 1], rng.uniform(size=5), cif[~np.isnan(cif)][:4]])
    want = np.empty((50, probs.size))
    for i, row in enumerate(cif):
        for k, p in enumerate(probs):
            want[i, k] = 0 if p == 0 else inf
            for t, v in zip(times, row):
                if p == 0:
                    break
                if np.isnan(v) or v >= p:
                    want[i, k] = nan if np.isnan(v) else t
                    break
    assert same_bits(lv.cif_quantile(cif, times, probs), want)


def test_linear_is_numpys_interp_and_exponential_its_power(rng):
    surv, times = random_curves(rng, 25, 7)
    surv = np.maximum(surv, 0.01)
    t = rng.uniform(0, times[-1], size=60)
    grid, values = np.concatenate([[0], times]), np.hstack([np.ones((25, 1)), surv])
    linear = np.array([np.interp(t, grid, row) for row in values])
    np.testing.assert_allclose(lv.survival_at(surv, times, t, "const_dens"), linear, rtol=1e-14, atol=1e-16)
    j = np.searchsorted(grid, t, side="right")
    u = (t - grid[j - 1]) / (grid[j] - grid[j - 1])
    left, right = values[:, j - 1], values[:, j]
    np.testing.assert_allclose(lv.survival_at(surv, times, t, "const_haz"), left * (right / left) ** u,
                               rtol=1e-13)


def test_discrete_conversions_are_cumulative_products_and_sums(rng):
    x = rng.uniform(0, 0.3, size=(30, 12))
    x[3, 4] = nan
    assert same_bits(lv.discrete_to_survival(x, "hazard"), np.cumprod(1 - x, axis=1))
    np.testing.assert_allclose(lv.discrete_to_survival(x / 4, "density"), 1 - np.cumsum(x / 4, axis=1),
                               rtol=1e-15)


def test_clamp_is_clip_and_warns_beyond_tolerance():
    x = np.array([[1.0000001, 0.5, -1e-9, nan], [0.0, 1.0, 0.3, 2e-13]])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = lv.clamp_survival(x)
    assert same_bits(got, np.clip(x, 1e-12, 1))
    assert got is not x and x[0, 0] == 1.0000001
    with pytest.warns(RuntimeWarning, match=r"outside \[0,1\] beyond tolerance"):
        lv.clamp_survival(np.array([[1.2, 0.5]]), eps=0.01)
    assert same_bits(lv.clamp_survival(x, eps=0.4, tol=1e-6), np.clip(x, 0.4, 1))


@pytest.mark.parametrize("kind, rows, valid", [
    ("survival", [[1, 0.8, 0.8, nan, 0.9]], True),   # NaN interrupts the order
    ("survival", [[0.5, 0.8]], False),
    ("surv", [[0.5, 0.4]], True),
    ("cdf", [[0.5, 0.8]], True),
    ("cif", [[0.5, 0.4]], False),
    ("probability", [[0.5, 0.8, 0.1]], True),
    ("hazard", [[0.5, 1.2]], False),
    ("density", [[-0.1, 0.2]], False),
])
def test_is_prob_matrix(kind, rows, valid):
    x = np.array(rows * 20)
    assert lv.is_prob_matrix(x, kind) is valid
    assert lv.is_prob_matrix(np.asfortranarray(x), kind) is valid


# ---- missing values ------------------------------------------------------------------

def survival_depends_on_nan(missing, times, t, method):
    """Whether survival at t depends on a missing grid value: at a grid time,
    on its own value; between two, on the left one (const_surv) or both; past
    the grid, on the last one (const_surv) or the last two. Time 0 is 1."""
    T = len(times)
    if np.isnan(t):
        return True
    if t == 0:
        return False
    j = np.searchsorted(times, t, side="right")
    if j > 0 and times[j - 1] == t:
        return missing[j - 1]
    left = missing[j - 1] if j > 0 else False
    if j == T:
        return left if method == "const_surv" or T < 2 else left or missing[T - 2]
    return left if method == "const_surv" else left or missing[j]


def quantile_depends_on_nan(row, level):
    """Missing when a missing value comes before the curve gets down to the
    level, the grid point where it gets there included."""
    for v in row:
        if np.isnan(v):
            return True
        if v <= level:
            return False
    return False


@pytest.mark.parametrize("method", METHODS)
def test_nan_in_nan_out_exactly_where_it_matters(rng, method):
    surv, times = random_curves(rng, 60, 6, nan=0.12)
    surv = np.where(np.isnan(surv), nan, np.maximum(surv, 0.05))  # no zeros: they end a curve
    t = evaluation_times(rng, times)
    got = lv.survival_at(surv, times, t, method)
    want = np.array([[survival_depends_on_nan(np.isnan(row), times, x, method) for x in t] for row in surv])
    assert np.array_equal(np.isnan(got), want)

    probs = np.array([0.1, 0.3, 0.5, 0.8])
    got = lv.survival_quantile(surv, times, probs, method)
    want = np.array([[quantile_depends_on_nan(row, 1 - p) for p in probs] for row in surv])
    assert np.array_equal(np.isnan(got), want)


# ---- shapes, layouts, dtypes ----------------------------------------------------------------

@pytest.mark.parametrize("fun, at", [
    (lambda s, t, a: lv.survival_at(s, t, a, "const_haz"), 2.5),
    (lambda s, t, a: lv.hazard_at(s, t, a, "const_dens"), 2.5),
    (lambda s, t, a: lv.cif_at(s, t, a), 2.5),
    (lambda s, t, a: lv.survival_quantile(s, t, a, "const_dens"), 0.5),
    (lambda s, t, a: lv.restricted_mean(s, t, a, "const_surv"), inf),
])
def test_a_number_gives_a_vector_and_an_array_a_matrix(rng, fun, at):
    surv, times = random_curves(rng, 11, 5)
    one = fun(surv, times, at)
    many = fun(surv, times, [at, at])
    assert one.shape == (11,) and many.shape == (11, 2)
    assert same_bits(one, many[:, 0]) and same_bits(many[:, 0], many[:, 1])


@pytest.mark.parametrize("fun", [
    lambda s, t: lv.survival_at(s, t, [0.3, 7.0, 2.2], "const_haz"),
    lambda s, t: lv.density_at(s, t, [0.3, 7.0, 2.2], "const_dens"),
    lambda s, t: lv.survival_quantile(s, t, [0.25, 0.5], "const_haz"),
    lambda s, t: lv.restricted_mean(s, t, [1.0, inf], "const_dens"),
    lambda s, t: lv.sample_event_times(s, t, "const_dens", 3, rng=5),
    lambda s, t: lv.discrete_to_survival(s, "density"),
    lambda s, t: lv.continuous_to_survival(s, t, "hazard", True),
    lambda s, t: lv.clamp_survival(s, eps=0.3),
])
def test_any_layout_or_dtype_gives_the_same_bits_in_the_inputs_layout(rng, fun):
    surv, times = random_curves(rng, 17, 6, nan=0.05)
    want = fun(surv, times)
    fortran = fun(np.asfortranarray(surv), times)
    assert want.flags.c_contiguous and fortran.flags.f_contiguous
    assert same_bits(fortran, want)
    wide = np.zeros((17, 12))
    wide[:, ::2] = surv
    assert same_bits(fun(wide[:, ::2], times), want)         # strided: converted once
    assert same_bits(fun(surv.astype(">f8"), times), want)  # big-endian
    assert same_bits(fun(surv.tolist(), list(times)), want)
    single = surv.astype(np.float32)
    assert same_bits(fun(single, times), fun(single.astype(np.float64), times))


LAYOUT_CASES = {
    "survival_at const_surv": lambda s, t, nt: lv.survival_at(s, t, nt, "const_surv"),
    "survival_at const_dens": lambda s, t, nt: lv.survival_at(s, t, nt, "const_dens"),
    "survival_at const_haz": lambda s, t, nt: lv.survival_at(s, t, nt, "const_haz"),
    "hazard_at const_dens": lambda s, t, nt: lv.hazard_at(s, t, nt, "const_dens"),
    "hazard_at const_haz": lambda s, t, nt: lv.hazard_at(s, t, nt, "const_haz"),
    "density_at const_surv": lambda s, t, nt: lv.density_at(s, t, nt, "const_surv"),
    "density_at const_haz": lambda s, t, nt: lv.density_at(s, t, nt, "const_haz"),
    "cif_at": lambda s, t, nt: lv.cif_at(s, t, nt),
    "survival_quantile": lambda s, t, nt: lv.survival_quantile(s, t, [0.9, 0.1, 0.5], "const_dens"),
    "cif_quantile": lambda s, t, nt: lv.cif_quantile(1 - s, t, [0.5, 0.1]),
    "restricted_mean": lambda s, t, nt: lv.restricted_mean(s, t, [inf, 1.0, 0.0], "const_haz"),
    "sample_event_times": lambda s, t, nt: lv.sample_event_times(s, t, "const_surv", 3, rng=5),
    "discrete_to_survival": lambda s, t, nt: lv.discrete_to_survival(1 - s, "hazard"),
    "continuous_to_survival": lambda s, t, nt: lv.continuous_to_survival(s, t, "density", True),
    "is_prob_matrix": lambda s, t, nt: np.float64(lv.is_prob_matrix(s, "surv")),
}


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("n, T", [(3001, 30), (77, 30), (77, 1), (1, 30), (0, 30)])
@pytest.mark.parametrize("name", LAYOUT_CASES)
def test_c_order_is_read_in_place_with_fortran_orders_bits(rng, name, n, T, threads):
    """Row counts that no staged stretch of rows divides (the core takes C
    order a few rows at a time), one row or column, none; NaN among them."""
    surv, times = random_curves(rng, n, T, nan=0.05)
    new_times = evaluation_times(rng, times)
    with lv.threads(threads):
        want = LAYOUT_CASES[name](np.asfortranarray(surv), times, new_times)
        got = LAYOUT_CASES[name](surv, times, new_times)
    assert same_bits(got, want)
    if got.ndim == 2 and got.shape[1] > 1:
        assert got.flags.c_contiguous


def test_empty_matrices_give_empty_results(rng):
    times = np.array([1.0, 2.0])
    assert lv.survival_at(np.empty((0, 2)), times, [1.0, 3.0], "const_haz").shape == (0, 2)
    assert lv.survival_at(np.ones((3, 2)), times, [], "const_haz").shape == (3, 0)
    assert lv.survival_quantile(np.empty((0, 2)), times, 0.5, "const_dens").shape == (0,)


# ---- draws ----------------------------------------------------------------------------------

@pytest.mark.parametrize("method", METHODS)
def test_sampled_times_are_the_quantiles_of_their_draws(rng, method):
    """Draw j * n + i of k / 2^53, k = integers(1, 2^53), fills cell (i, j);
    it becomes the quantile for p = 1 - u."""
    surv, times = random_curves(rng, 20, 8)
    n, size = 20, 5
    got = lv.sample_event_times(surv, times, method, size, rng=np.random.default_rng(99))
    u = np.random.default_rng(99).integers(1, 2 ** 53, size=n * size) * 2.0 ** -53
    q = lv.survival_quantile(surv, times, 1 - u, method)
    for i in range(n):
        for j in range(size):
            k = j * n + i
            if 1 - (1 - u[k]) == u[k]:
                assert same_bits(got[i, j], q[i, k])
    assert same_bits(lv.sample_event_times(surv, times, method, size, rng=99), got)
