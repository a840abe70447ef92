"""Other packages' outputs in, built here from their documented structures
(none of them is a dependency): pandas DataFrames either way round, as
lifelines and pycox give them (times as the index) or subjects x times; arrays
of scikit-survival's step functions."""
import numpy as np
import pytest

import lumevita as lv
from conftest import random_curves, same_bits

pd = pytest.importorskip("pandas", reason="pandas is not installed")


@pytest.fixture
def curves():
    surv, times = random_curves(np.random.default_rng(3), 6, 5, nan=0.1)
    return surv, times


def lifelines_frame(surv, times):
    """predict_survival_function: times as the index (named "timeline"),
    a column per subject, labelled by the rows of the data."""
    return pd.DataFrame(surv.T, index=pd.Index(times, name="timeline"),
                        columns=["ann", "bob", "cy", "dee", "eve", "fay"])


def pycox_frame(surv, times):
    """predict_surv_df: times as the index, subjects 0, 1, ... as the columns."""
    return pd.DataFrame(surv.T, index=times)


def wide_frame(surv, times):
    """Subjects x times, with labels of its own on both axes."""
    return pd.DataFrame(surv, index=[f"s{i}" for i in range(len(surv))], columns=times)


FUNCTIONS = {
    "survival_at": (lambda x, **k: lv.survival_at(x, new_times=[0.5, 2.0, 9.0], method="const_haz", **k),
                    [0.5, 2.0, 9.0]),
    "survival_at one time": (lambda x, **k: lv.survival_at(x, new_times=2.0, method="const_dens", **k), None),
    "density_at": (lambda x, **k: lv.density_at(x, new_times=[1.0, 3.0], method="const_dens", **k), [1.0, 3.0]),
    "cif_at": (lambda x, **k: lv.cif_at(x, new_times=[1.0, 3.0], **k), [1.0, 3.0]),
    "survival_quantile": (lambda x, **k: lv.survival_quantile(x, probs=[0.25, 0.5], method="const_haz", **k),
                          [0.25, 0.5]),
    "median": (lambda x, **k: lv.survival_quantile(x, method="const_surv", **k), None),
    "restricted_mean": (lambda x, **k: lv.restricted_mean(x, tau=[2.0, np.inf], method="const_dens", **k),
                        [2.0, np.inf]),
}


@pytest.mark.parametrize("make, axis", [(lifelines_frame, "index"), (pycox_frame, "index"),
                                        (wide_frame, "columns")])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_frames_give_frames_in_their_orientation_with_their_labels(curves, make, axis, name):
    surv, times = curves
    fun, points = FUNCTIONS[name]
    frame = make(surv, times)
    got = fun(frame, time_axis=axis)
    want = fun(surv, times=times)
    subjects = frame.columns if axis == "index" else frame.index
    if points is None:
        assert isinstance(got, pd.Series) and got.index.equals(subjects)
        assert same_bits(got.to_numpy(), want)
        return
    assert isinstance(got, pd.DataFrame)
    if axis == "index":
        assert got.columns.equals(subjects) and list(got.index) == points
        assert same_bits(got.to_numpy().T, want)
    else:
        assert got.index.equals(subjects) and list(got.columns) == points
        assert same_bits(got.to_numpy(), want)
    if name == "survival_at" and make is lifelines_frame:
        assert got.index.name == "timeline"


@pytest.mark.parametrize("fun, with_times", [
    (lambda x, **k: lv.discrete_to_survival(x, "density", **k), False),
    (lambda x, **k: lv.continuous_to_survival(x, quantity="hazard", **k), True),
    (lambda x, **k: lv.clamp_survival(x, eps=0.5, **k), False),
])
def test_frames_of_the_input_shape_keep_every_label(curves, fun, with_times):
    surv, times = curves
    frame = lifelines_frame(surv, times)
    got = fun(frame, time_axis="index")
    assert got.index.equals(frame.index) and got.columns.equals(frame.columns)
    assert same_bits(got.to_numpy().T, fun(surv, times=times) if with_times else fun(surv))


def test_sampled_times_keep_the_subjects(curves):
    surv, times = curves
    got = lv.sample_event_times(lifelines_frame(surv, times), method="const_haz", size=3, rng=4, time_axis="index")
    assert list(got.columns) == ["ann", "bob", "cy", "dee", "eve", "fay"] and list(got.index) == [0, 1, 2]
    assert same_bits(got.to_numpy().T, lv.sample_event_times(surv, times, "const_haz", 3, rng=4))


def test_frame_refusals(curves):
    surv, times = curves
    frame = lifelines_frame(surv, times)
    with pytest.raises(TypeError, match=r"^`time_axis` is missing: `surv` is a DataFrame; give \"index\""):
        lv.survival_at(frame, new_times=[1.0])
    with pytest.raises(ValueError, match=r'^`time_axis` must be "index" or "columns", not "rows".$'):
        lv.survival_at(frame, new_times=[1.0], time_axis="rows")
    mixed = wide_frame(surv, times).assign(group="a")
    with pytest.raises(TypeError, match=r"^`surv` must hold numbers only; column group of the DataFrame does not.$"):
        lv.survival_at(mixed, times, [1.0], time_axis="columns")
    named = frame.set_axis([f"t{k}" for k in range(5)], axis=0)
    with pytest.raises(TypeError, match=r"^`times` is missing and the index of `surv` hold object, not numbers"):
        lv.survival_at(named, new_times=[1.0], time_axis="index")
    # labels that are not times may be replaced by times given
    assert same_bits(lv.survival_at(named, times, [1.0], time_axis="index").to_numpy().T,
                     lv.survival_at(surv, times, [1.0]))


class StepFunction:
    """scikit-survival's StepFunction as documented: x, y, a, b, and a call
    that gives a * y + b of the last step at or before t."""

    def __init__(self, x, y, a=1.0, b=0.0):
        self.x, self.y, self.a, self.b = np.asarray(x), np.asarray(y), a, b

    def __call__(self, t):
        return self.a * self.y[np.searchsorted(self.x, t, side="right") - 1] + self.b


def test_step_functions_are_read_as_they_evaluate(curves):
    surv, times = curves
    surv = np.nan_to_num(surv, nan=0.5)
    scales = [(1.0, 0.0), (0.5, 0.25), (1.6, 0.1), (1.0, 0.0), (0.9, 0.05), (1.0, 0.0)]
    fns = np.array([StepFunction(times, row, a, b) for row, (a, b) in zip(surv / 2, scales)], dtype=object)
    at = np.concatenate([times, (times[:-1] + times[1:]) / 2, [times[-1] + 1]])
    got = lv.survival_at(fns, new_times=at, method="const_surv")
    want = np.array([[f(t) for t in at] for f in fns])
    assert same_bits(got, want)
    assert same_bits(lv.restricted_mean(list(fns), tau=5.0, method="const_dens"),
                     lv.restricted_mean(want[:, :len(times)], times, 5.0, "const_dens"))


def test_step_functions_on_different_grids_are_refused_by_name(curves):
    surv, times = curves
    fns = [StepFunction(times, surv[0]), StepFunction(times, surv[1]), StepFunction(times + 1, surv[2])]
    with pytest.raises(ValueError, match=r"^`surv` holds step functions on different grids: surv\[0\]\.x and "
                                         r"surv\[2\]\.x differ"):
        lv.survival_at(np.array(fns, dtype=object), new_times=[1.0], method="const_surv")
    with pytest.raises(TypeError, match=r"^`times` must be None for step functions"):
        lv.survival_at(np.array(fns[:2], dtype=object), times, [1.0], "const_surv")


def test_tensors_come_in_through_numpy(curves):
    """torchsurv's tensors: np.asarray(t.detach().cpu()), here of an object
    with the same three methods."""
    surv, times = curves

    class Tensor:
        def detach(self):
            return self

        def cpu(self):
            return self

        def __array__(self, dtype=None):
            return surv.astype(np.float32)

    got = lv.survival_at(np.asarray(Tensor().detach().cpu()), times, [1.0, 2.0], "const_haz")
    assert same_bits(got, lv.survival_at(surv.astype(np.float32).astype(float), times, [1.0, 2.0], "const_haz"))


def test_pandas_missing_values_are_nan(curves):
    surv, times = curves
    frame = wide_frame(surv, times).astype("Float64")  # pandas' own dtype: NaN becomes pd.NA
    assert frame.isna().to_numpy().sum() == np.isnan(surv).sum() > 0
    got = lv.survival_at(frame, new_times=[0.5, 2.0, 9.0], method="const_dens", time_axis="columns")
    assert same_bits(got.to_numpy(), lv.survival_at(surv, times, [0.5, 2.0, 9.0], "const_dens"))
