"""What the functions take, read into what the core takes, and results given
back in the shape and labels of what came in.

Only what Python alone knows is checked here: types, dtypes, shapes, the
structure of DataFrames and step functions, the presence of arguments, keys,
and single settings (a count, a tolerance), in the R package's words. Every
rule about the numbers of the data (times, probabilities, horizons, survival
values) is the core's, with its own words.
"""
import sys

import numpy as np

_NUMBER_KINDS = "biuf"  # bool, int, unsigned, float: numpy's real numbers


def describe(x):
    """Words for a value in a message: '"linear"', '2.5', 'NaN', 'a 2-D float64 array'."""
    if x is None:
        return "None"
    if isinstance(x, str):
        return '"%s"' % x
    if isinstance(x, (bool, np.bool_)):
        return str(bool(x))
    if isinstance(x, (int, float, np.integer, np.floating)):
        return "NaN" if x != x else format(x, ".15g")
    if isinstance(x, np.ndarray):
        return "a %d-D %s array" % (x.ndim, x.dtype)
    name = type(x).__name__
    return "%s %s" % ("an" if name[:1].lower() in "aeiou" else "a", name)


def _pandas_frame(x):
    # pandas is looked at only when it has been imported: an object can be one
    # of its DataFrames only then.
    pd = sys.modules.get("pandas")
    return pd if pd is not None and isinstance(x, pd.DataFrame) else None


def _float64(a):
    """a as float64 in native byte order, C- or Fortran-contiguous: as it is when
    it already is, else converted once, keeping its layout where it has one."""
    if a.dtype != np.float64 or not a.dtype.isnative:
        a = a.astype(np.float64, order="K")
    if not (a.flags.c_contiguous or a.flags.f_contiguous) or not a.flags.aligned:
        a = np.array(a, dtype=np.float64, order="K")
    if not (a.flags.c_contiguous or a.flags.f_contiguous):
        a = np.ascontiguousarray(a)
    return a


def _numbers(x, arg, what):
    a = np.asarray(x)
    if a.dtype.kind not in _NUMBER_KINDS:
        raise TypeError("`%s` must be %s, not %s." % (arg, what, describe(x if a.ndim == 0 else a)))
    return a


def _step_functions(a):
    """A 1-D object array whose elements all have x, y, a and b (scikit-survival's
    StepFunction), else None."""
    if a.dtype != object or a.ndim != 1 or a.size == 0:
        return None
    if all(all(hasattr(f, k) for k in ("x", "y", "a", "b")) for f in a):
        return a
    return None


class Curves:
    """A matrix of subjects x times with its grid, and where it came from:
    a DataFrame (with its orientation and labels) or an array."""

    def __init__(self, values, times, frame=None, time_axis=None, from_steps=False):
        self.values = values
        self.times = times
        self.frame = frame
        self.time_axis = time_axis
        self.from_steps = from_steps

    # ---- results back in the input's form ----

    def _frame_of(self, r, other_labels, other_name=None):
        pd = sys.modules["pandas"]
        subjects = self.frame.index if self.time_axis == "columns" else self.frame.columns
        other = None if other_labels is None else pd.Index(other_labels, name=other_name)
        if r.ndim == 1:
            return pd.Series(r, index=subjects)
        if self.time_axis == "columns":
            return pd.DataFrame(r, index=subjects, columns=other)
        return pd.DataFrame(r.T, index=other, columns=subjects)

    def at(self, r, points, scalar, keep_axis_name=False):
        """A result with a column per point (new time, probability, horizon)."""
        if scalar:
            r = r[:, 0]
        if self.frame is None:
            return r
        name = None
        if keep_axis_name:
            name = (self.frame.columns if self.time_axis == "columns" else self.frame.index).name
        return self._frame_of(r, points, name)

    def like_input(self, r):
        """A result of the input's shape, with its labels."""
        if self.frame is None:
            return r
        pd = sys.modules["pandas"]
        values = r if self.time_axis == "columns" else r.T
        return pd.DataFrame(values, index=self.frame.index, columns=self.frame.columns)

    def rows(self, r):
        """A result with the input's subjects and columns of its own (draws)."""
        if self.frame is None:
            return r
        return self._frame_of(r, None)


def read_matrix(x, arg, time_axis, need_axis=True):
    """A DataFrame or an array of subjects x times as a Curves without times."""
    if x is None:
        raise TypeError("`%s` is missing: give a 2-D array of numbers or a DataFrame of numbers." % arg)
    pd = _pandas_frame(x)
    if pd is not None:
        for name, dtype in x.dtypes.items():
            if getattr(dtype, "kind", "O") not in _NUMBER_KINDS:
                raise TypeError("`%s` must hold numbers only; column %s of the DataFrame does not." % (arg, name))
        if time_axis is None and need_axis:
            raise TypeError(
                '`time_axis` is missing: `%s` is a DataFrame; give "index" where its rows are the times '
                '(lifelines, pycox) or "columns" where its columns are.' % arg)
        check_time_axis(time_axis)
        # A frame of numpy's dtypes gives its block as it is (no copy when it
        # holds float64 alone); pandas' own dtypes give their missing values as NaN.
        if all(isinstance(dtype, np.dtype) for dtype in x.dtypes):
            values = x.to_numpy(dtype=np.float64)
        else:
            values = x.to_numpy(dtype=np.float64, na_value=np.nan)
        if time_axis == "index":
            values = values.T
        return Curves(_float64(values), None, frame=x, time_axis=time_axis or "columns")
    if time_axis is not None:
        raise TypeError("`time_axis` is for DataFrames; `%s` is %s." % (arg, describe(x)))
    a = np.asarray(x)
    steps = _step_functions(a)
    if steps is not None:
        return _read_step_functions(steps, arg)
    if a.dtype.kind not in _NUMBER_KINDS:
        raise TypeError("`%s` must be a 2-D array of numbers or a DataFrame of numbers, not %s."
                        % (arg, describe(a)))
    if a.ndim != 2:
        raise ValueError("`%s` must be a 2-D array of numbers (subjects x times), not %s%s."
                         % (arg, describe(a), "; one curve is np.atleast_2d(curve)" if a.ndim == 1 else ""))
    return Curves(_float64(a), None)


def check_time_axis(time_axis):
    if time_axis is None:
        return
    if not isinstance(time_axis, str):
        raise TypeError('`time_axis` must be "index" or "columns", not %s.' % describe(time_axis))
    if time_axis not in ("index", "columns"):
        raise ValueError('`time_axis` must be "index" or "columns", not %s.' % describe(time_axis))


def _read_step_functions(fns, arg):
    """Step functions on one grid: the values a * y + b, as each evaluates them."""
    x0 = np.asarray(fns[0].x)
    for k, f in enumerate(fns):
        xk = np.asarray(f.x)
        if xk.shape != x0.shape or not np.array_equal(xk, x0):
            raise ValueError("`%s` holds step functions on different grids: %s[0].x and %s[%d].x differ; "
                             "evaluate them on one grid first." % (arg, arg, arg, k))
    y = np.stack([np.asarray(f.y, dtype=np.float64) for f in fns])
    a = np.array([f.a for f in fns], dtype=np.float64)[:, None]
    b = np.array([f.b for f in fns], dtype=np.float64)[:, None]
    times = _numbers(x0, arg + "[0].x", "an array of numbers")
    return Curves(_float64(a * y + b), _float64(times.astype(np.float64)), from_steps=True)


def read_curves(surv, times, time_axis, arg="surv", need_times=True):
    """surv and its grid: the times given, or those a DataFrame's labels or
    step functions carry."""
    c = read_matrix(surv, arg, time_axis)
    if need_times and c.values.shape[1] == 0:
        raise ValueError("`%s` has no columns: it needs one per grid time." % arg)
    if c.from_steps:
        if times is not None:
            raise TypeError("`times` must be None for step functions: they carry their own (x).")
        return c
    if times is None and c.frame is not None:
        labels = c.frame.columns if c.time_axis == "columns" else c.frame.index
        t = np.asarray(labels)
        if t.dtype.kind not in _NUMBER_KINDS:
            raise TypeError("`times` is missing and the %s of `%s` hold %s, not numbers: give the times."
                            % (c.time_axis, arg, t.dtype))
        c.times = _float64(t.astype(np.float64))
        return c
    if times is None:
        if not need_times:
            return c
        raise TypeError("`times` is missing: give one time per column.")
    c.times = grid(times)
    return c


def grid(times, arg="times"):
    t = _numbers(times, arg, "a 1-D array of numbers")
    if t.ndim > 1:
        raise ValueError("`%s` must be a 1-D array of numbers, not %s." % (arg, describe(t)))
    return _float64(t.reshape(-1))


def points(x, arg, missing):
    """New times, probabilities or horizons: a number, or a 1-D array of them.
    Returns the float64 vector and whether a number was given."""
    if x is None:
        raise TypeError("`%s` is missing: %s" % (arg, missing))
    a = _numbers(x, arg, "a number or a 1-D array of numbers")
    if a.ndim > 1:
        raise ValueError("`%s` must be a number or a 1-D array of numbers, not %s." % (arg, describe(a)))
    return _float64(a.reshape(-1)), a.ndim == 0


def key(x, arg, choices):
    """One of `choices`, spelled out in full: the keys are alike ("const_surv",
    "const_dens"), so an abbreviation would too easily mean the wrong one."""
    listed = '"%s"' % choices[0] if len(choices) == 1 else \
        ", ".join('"%s"' % c for c in choices[:-1]) + ' or "%s"' % choices[-1]
    if x is None:
        raise TypeError("`%s` is missing: choose %s." % (arg, listed))
    if not isinstance(x, str) or x not in choices:
        error = ValueError if isinstance(x, str) else TypeError
        raise error("`%s` must be %s%s, not %s." % (arg, "one of " if len(choices) > 2 else "", listed,
                                                   describe(x)))
    return x


def number(x, arg, lower=-np.inf, upper=np.inf):
    """A single real number in [lower, upper]."""
    within = " in [%s, %s]" % (describe(lower), describe(upper)) if upper < np.inf else \
        " of at least %s" % describe(lower) if lower > -np.inf else ""
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, (int, float, np.integer, np.floating)):
        raise TypeError("`%s` must be a single number%s, not %s." % (arg, within, describe(x)))
    if not lower <= x <= upper:
        raise ValueError("`%s` must be a single number%s, not %s." % (arg, within, describe(x)))
    return float(x)


def count(x, arg):
    """A single whole number, 0 included."""
    words = "`%s` must be a single whole number, not %s." % (arg, describe(x))
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, (int, float, np.integer, np.floating)):
        raise TypeError(words)
    if not (0 <= x <= 2 ** 31 - 1 and float(x).is_integer()):
        raise ValueError(words)
    return float(x)


def flag(x, arg):
    if not isinstance(x, (bool, np.bool_)):
        raise TypeError("`%s` must be True or False, not %s." % (arg, describe(x)))
    return bool(x)
