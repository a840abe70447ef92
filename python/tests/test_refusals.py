"""Refusals: the exception numpy would raise, in the words the R package gives
the same input, with Python's spelling where R's is its own: a 2-D array for
a matrix, True for TRUE, the argument `quantity` for R's `from`, positions
counted from 0 as numpy counts them."""
import numpy as np
import pytest

import lumevita as lv

nan, inf = np.nan, np.inf
S = np.array([[0.9, 0.6, 0.3], [0.8, 0.8, 0.4]])
T = np.array([1.0, 2.0, 4.0])
METHODS = '"const_surv", "const_dens" or "const_haz"'

# Every function that takes a grid, called with the grid `t`.
WITH_GRID = {
    "survival_at": lambda t: lv.survival_at(S, t, [1.0], "const_haz"),
    "hazard_at": lambda t: lv.hazard_at(S, t, [1.0], "const_dens"),
    "cif_at": lambda t: lv.cif_at(S, t, [1.0]),
    "survival_quantile": lambda t: lv.survival_quantile(S, t, 0.5, "const_dens"),
    "restricted_mean": lambda t: lv.restricted_mean(S, t, 2.0, "const_surv"),
    "sample_event_times": lambda t: lv.sample_event_times(S, t, "const_surv", 2, rng=1),
    "continuous_to_survival": lambda t: lv.continuous_to_survival(S, t),
}

GRIDS = [
    ([1, nan, 4], "`times` must hold finite numbers; times[1] is NaN."),
    ([1, 2, inf], "`times` must hold finite numbers; times[2] is Inf."),
    ([-1, 2, 4], "`times` must not be negative; times[0] is -1."),
    ([1, 2, 2], "`times` must be strictly increasing; times[1] and times[2] are both 2."),
    ([1, 3, 2], "`times` must be strictly increasing; times[2] = 2 comes after times[1] = 3."),
    ([1, 2], "`times` must give one time per column: 3 columns but 2 times."),
    ([1, 2, 3, 4], "`times` must give one time per column: 3 columns but 4 times."),
]


@pytest.mark.parametrize("fun", WITH_GRID)
@pytest.mark.parametrize("times, words", GRIDS)
def test_grids_refused_in_the_same_words_as_r(fun, times, words):
    with pytest.raises(ValueError) as e:
        WITH_GRID[fun](np.array(times, dtype=float))
    assert str(e.value) == words


CASES = [
    # survival 1 at a grid time 0: checked by the core
    pytest.param(lambda: lv.survival_at(np.array([[1, 0.6], [1, 0.7], [0.98, 0.5]]), [0, 1], [1.0], "const_haz"),
                 ValueError, "`surv` must hold survival 1 at time 0 (its first grid time), but row 2 holds 0.98.",
                 id="survival at a grid time 0"),
    pytest.param(lambda: lv.restricted_mean(np.array([[1, 0.6], [0.5, 0.4]]), [0, 1], inf, "const_dens"),
                 ValueError, "`surv` must hold survival 1 at time 0 (its first grid time), but row 1 holds 0.5.",
                 id="survival at a grid time 0, restricted mean"),
    # the rest of the numbers
    pytest.param(lambda: lv.survival_at(S, T, [1, -0.5], "const_dens"), ValueError,
                 "`new_times` must not be negative (curves start at time 0); new_times[1] is -0.5.",
                 id="negative new time"),
    pytest.param(lambda: lv.survival_at(np.array([[0.9, 1.5, 0.3]]), T, [1.0], "const_dens"), ValueError,
                 "`surv` must hold survival probabilities in [0, 1] (or NA), but row 0, column 1 holds 1.5; "
                 "clamp_survival() brings values into range.", id="survival above 1"),
    pytest.param(lambda: lv.survival_quantile(S, T, [0.5, 1.2], "const_dens"), ValueError,
                 "`probs` must hold numbers in [0, 1]; probs[1] is 1.2.", id="probability above 1"),
    pytest.param(lambda: lv.survival_quantile(S, T, [nan], "const_dens"), ValueError,
                 "`probs` must not contain NA or NaN.", id="probability NaN"),
    pytest.param(lambda: lv.restricted_mean(S, T, [2, -1], "const_dens"), ValueError,
                 "`tau` must hold numbers of at least 0; tau[1] is -1.", id="negative horizon"),
    pytest.param(lambda: lv.sample_event_times(S, T, "const_dens", 2.5), ValueError,
                 "`size` must be a single whole number, not 2.5.", id="size 2.5"),
    pytest.param(lambda: lv.sample_event_times(S, T, "const_dens", -1), ValueError,
                 "`size` must be a single whole number, not -1.", id="size -1"),
    pytest.param(lambda: lv.clamp_survival(S, eps=2), ValueError,
                 "`eps` must be a single number in [0, 1], not 2.", id="eps 2"),
    pytest.param(lambda: lv.clamp_survival(S, tol=-1), ValueError,
                 "`tol` must be a single number of at least 0, not -1.", id="tol -1",
                 marks=pytest.mark.filterwarnings("ignore:Survival values outside")),
    pytest.param(lambda: lv.survival_at(np.empty((2, 0)), [], [1.0], "const_dens"), ValueError,
                 "`surv` has no columns: it needs one per grid time.", id="no columns"),
    # keys: unknown ones are the core's
    pytest.param(lambda: lv.survival_at(S, T, [1.0], "linear"), ValueError,
                 '`method` must be one of %s, not "linear".' % METHODS, id="unknown method"),
    pytest.param(lambda: lv.discrete_to_survival(S, "haz"), ValueError,
                 '`quantity` must be "hazard" or "density", not "haz".', id="unknown quantity"),
    pytest.param(lambda: lv.is_prob_matrix(S, "surv2"), ValueError,
                 '`type` must be one of "survival", "probability", "density", "cdf", "cif" or "hazard", '
                 'not "surv2".', id="unknown kind"),
    # what only Python knows: presence, types, shapes
    pytest.param(lambda: lv.hazard_at(S, T, [1.0]), TypeError, "`method` is missing: choose %s." % METHODS,
                 id="method missing"),
    pytest.param(lambda: lv.survival_at(S, T, [1.0], 1.5), TypeError,
                 "`method` must be one of %s, not 1.5." % METHODS, id="method a number"),
    pytest.param(lambda: lv.discrete_to_survival(S, None), TypeError,
                 '`quantity` is missing: choose "hazard" or "density".', id="quantity missing"),
    pytest.param(lambda: lv.survival_at(S, None, [1.0]), TypeError, "`times` is missing: give one time per column.",
                 id="times missing"),
    pytest.param(lambda: lv.survival_at(S, T), TypeError,
                 "`new_times` is missing: give the times at which to evaluate.", id="new_times missing"),
    pytest.param(lambda: lv.restricted_mean(S, T, method="const_haz"), TypeError,
                 "`tau` is missing: give the horizons, inf for the mean.", id="tau missing"),
    pytest.param(lambda: lv.survival_at(None, T, [1.0]), TypeError,
                 "`surv` is missing: give a 2-D array of numbers or a DataFrame of numbers.", id="surv missing"),
    pytest.param(lambda: lv.survival_at(S.astype(complex), T, [1.0]), TypeError,
                 "`surv` must be a 2-D array of numbers or a DataFrame of numbers, not a 2-D complex128 array.",
                 id="complex surv"),
    pytest.param(lambda: lv.survival_at([["a", "b", "c"]], T, [1.0]), TypeError,
                 "`surv` must be a 2-D array of numbers or a DataFrame of numbers, not a 2-D <U1 array.",
                 id="strings"),
    pytest.param(lambda: lv.survival_at(S[0], T, [1.0]), ValueError,
                 "`surv` must be a 2-D array of numbers (subjects x times), not a 1-D float64 array; "
                 "one curve is np.atleast_2d(curve).", id="one curve"),
    pytest.param(lambda: lv.survival_at(S, T.reshape(1, 3), [1.0]), ValueError,
                 "`times` must be a 1-D array of numbers, not a 2-D float64 array.", id="2-D times"),
    pytest.param(lambda: lv.survival_at(S, T, [[1.0]]), ValueError,
                 "`new_times` must be a number or a 1-D array of numbers, not a 2-D float64 array.",
                 id="2-D new times"),
    pytest.param(lambda: lv.survival_at(S, T, "1"), TypeError,
                 "`new_times` must be a number or a 1-D array of numbers, not \"1\".", id="new time a string"),
    pytest.param(lambda: lv.continuous_to_survival(S, T, trapezoid="yes"), TypeError,
                 '`trapezoid` must be True or False, not "yes".', id="trapezoid a string"),
    pytest.param(lambda: lv.sample_event_times(S, T, "const_dens", "3"), TypeError,
                 '`size` must be a single whole number, not "3".', id="size a string"),
    pytest.param(lambda: lv.clamp_survival(S, eps=[0.1]), TypeError,
                 "`eps` must be a single number in [0, 1], not a list.", id="eps a list"),
    pytest.param(lambda: lv.survival_at(S, T, [1.0], time_axis="index"), TypeError,
                 "`time_axis` is for DataFrames; `surv` is a 2-D float64 array.", id="time_axis of an array"),
]


@pytest.mark.parametrize("call, error, words", CASES)
def test_refused_in_the_same_words_as_r(call, error, words):
    with pytest.raises(error) as e:
        call()
    assert str(e.value) == words
