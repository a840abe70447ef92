"""The same cases through Python and through the R package, compared to the
last bit: values as raw doubles, errors by their words.

R's lumevita is looked for in the library LUMEVITA_R_LIBRARY names (the
README's test command sets it), then in the checkout's lib/, then in R's own
libraries; the tests skip, saying so, where R or the package is missing."""
import os
import re
import shutil
import subprocess
import warnings
from dataclasses import dataclass

import numpy as np
import pytest

import lumevita as lv
from conftest import METHODS, evaluation_times, random_curves, same_bits

HERE = os.path.dirname(os.path.abspath(__file__))
nan, inf = np.nan, np.inf


@dataclass
class Case:
    func: str
    key: str = ""
    flag: bool = False
    mat: np.ndarray = None
    times: np.ndarray = None
    at: np.ndarray = None


def run_python(c):
    """The case's value as R writes it (column by column, with whether it
    warned), or the words of its error."""
    f = getattr(lv, c.func)
    warned = False
    try:
        if c.func in ("survival_at", "hazard_at", "density_at", "survival_quantile", "restricted_mean"):
            r = f(c.mat, c.times, c.at, c.key)
        elif c.func in ("cif_at", "cif_quantile"):
            r = f(c.mat, c.times, c.at)
        elif c.func == "discrete_to_survival":
            r = f(c.mat, c.key)
        elif c.func == "continuous_to_survival":
            r = f(c.mat, c.times, c.key, c.flag)
        elif c.func == "clamp_survival":
            with warnings.catch_warnings(record=True) as w:
                warnings.simplefilter("always")
                r = f(c.mat, c.at[0], c.at[1])
            warned = len(w) > 0
        else:
            r = float(f(c.mat, c.key))
    except ValueError as e:
        return "error", str(e)
    return "ok", (np.ravel(np.asarray(r, dtype=np.float64), order="F"), warned)


# ---- the cases ------------------------------------------------------------------------------

def hostile_curves(rng, n, T):
    """Values where formulas break: 0, 1, the smallest doubles, a hair below
    1, repeats, rises; grids with tiny and huge gaps."""
    pool = np.array([0.0, 1.0, 0.5, 1e-300, 5e-324, 1 - 2 ** -53, 0.25, 1e-12])
    surv = np.where(rng.uniform(size=(n, T)) < 0.5, rng.choice(pool, size=(n, T)), rng.uniform(size=(n, T)))
    times = [rng.choice([0.0, 1e-300, 1e-3])]
    for gap in rng.choice([1e-12, 1e-3, 0.5, 1.0, 1e6], size=T - 1):
        times.append(times[-1] + max(gap, 4 * np.spacing(times[-1])))
    if times[0] == 0:
        surv[:, 0] = 1.0
    return surv, np.array(times)


def value_cases(rng):
    cases = []
    for k in range(220):
        n, T = int(rng.integers(1, 12)), int(rng.integers(1, 8))
        if k % 4 == 3:
            surv, times = hostile_curves(rng, n, T)
        else:
            surv, times = random_curves(rng, n, T, nan=0.1 if k % 2 else 0.0, zero_start=T > 1 and k % 5 == 0)
        method = METHODS[k % 3]
        new_times = evaluation_times(rng, times, k=10)
        func = ["survival_at", "hazard_at", "density_at", "cif_at", "survival_quantile", "restricted_mean"][k % 6]
        if func == "survival_quantile":
            level = surv[~np.isnan(surv)]
            at = np.concatenate([[0, 1, 0.5], rng.uniform(size=4), 1 - level[:3]])
        elif func == "restricted_mean":
            at = np.concatenate([[0, inf], times[:3], rng.uniform(0, times[-1] * 2, size=4)])
        else:
            at = new_times
        cases.append(Case(func, method, mat=surv, times=times, at=at))
    for k in range(40):
        n, T = int(rng.integers(1, 10)), int(rng.integers(1, 8))
        x = rng.uniform(0, 0.4, size=(n, T)) if k % 4 else rng.uniform(-0.5, 2.0, size=(n, T))
        x[rng.uniform(size=(n, T)) < 0.05] = nan
        times = np.cumsum(rng.uniform(0.1, 2, size=T))
        if k % 3 == 0:
            times -= times[0]  # a first time 0
        quantity = ("hazard", "density")[k % 2]
        if k < 16:
            cases.append(Case("discrete_to_survival", quantity, mat=x, times=np.empty(0), at=np.empty(0)))
        else:
            cases.append(Case("continuous_to_survival", quantity, flag=bool(k % 4 // 2), mat=x, times=times,
                              at=np.empty(0)))
    for k in range(20):
        surv, times = random_curves(rng, int(rng.integers(1, 12)), int(rng.integers(1, 8)), nan=0.1 * (k % 2),
                                    zero_start=k % 4 == 0)
        cif = 1 - surv
        probs = np.concatenate([[0, 1, 0.5], rng.uniform(size=3), cif[~np.isnan(cif)][:3]])
        cases.append(Case("cif_quantile", mat=cif, times=times, at=probs))
    for k in range(24):
        x = rng.uniform(-0.1, 1.1, size=(int(rng.integers(1, 9)), int(rng.integers(1, 6))))
        x[rng.uniform(size=x.shape) < 0.1] = nan
        if k < 8:
            cases.append(Case("clamp_survival", mat=x, times=np.empty(0),
                              at=np.array([[1e-12, 1e-6], [0.2, 0.05], [0, 0.2], [1, 0]][k % 4], dtype=float)))
        else:
            kind = ["survival", "probability", "density", "cdf", "cif", "hazard", "surv", "haz"][k % 8]
            cases.append(Case("is_prob_matrix", kind, mat=np.sort(np.clip(x, 0, 1), axis=1)[:, ::(-1) ** k],
                              times=np.empty(0), at=np.empty(0)))
    return cases


S = np.array([[0.9, 0.6, 0.3], [0.8, 0.8, 0.4]])
T = np.array([1.0, 2.0, 4.0])
ERROR_CASES = [
    pytest.param(Case("survival_at", "const_haz", mat=np.array([[1, 0.6], [0.97, 0.5]]), times=np.array([0.0, 1]),
                      at=np.array([1.0])), id="survival at a grid time 0"),
    pytest.param(Case("survival_quantile", "const_dens", mat=np.array([[0.5, 0.4]]), times=np.array([0.0, 1]),
                      at=np.array([0.5])), id="survival at a grid time 0, quantile"),
    pytest.param(Case("survival_at", "const_haz", mat=S, times=np.array([1, nan, 4]), at=np.array([1.0])), id="grid time NaN"),
    pytest.param(Case("cif_at", mat=S, times=np.array([-1, 1, 4.0]), at=np.array([1.0])), id="negative grid time"),
    pytest.param(Case("restricted_mean", "const_surv", mat=S, times=np.array([1, 3, 2.0]), at=np.array([1.0])), id="grid not increasing"),
    pytest.param(Case("survival_at", "const_dens", mat=S, times=np.array([1, 2.0]), at=np.array([1.0])), id="times short"),
    pytest.param(Case("continuous_to_survival", "hazard", mat=S, times=np.array([1, 2.0]), at=np.empty(0)), id="times short, conversion"),
    pytest.param(Case("hazard_at", "const_dens", mat=S, times=T, at=np.array([1, -2.0])), id="negative new time"),
    pytest.param(Case("density_at", "const_haz", mat=S * 2, times=T, at=np.array([1.0])), id="survival above 1"),
    pytest.param(Case("survival_quantile", "const_haz", mat=S, times=T, at=np.array([0.5, -0.1])), id="negative probability"),
    pytest.param(Case("restricted_mean", "const_haz", mat=S, times=T, at=np.array([nan])), id="horizon NaN"),
    pytest.param(Case("survival_at", "linear", mat=S, times=T, at=np.array([1.0])), id="unknown method"),
    pytest.param(Case("clamp_survival", mat=S, times=np.empty(0), at=np.array([-0.5, 0.1])), id="eps below 0"),
]


# ---- running R -----------------------------------------------------------------------------

def r_library():
    """R_LIBS for a library that has lumevita, or None."""
    if shutil.which("Rscript") is None:
        return None
    candidates = [os.environ.get("LUMEVITA_R_LIBRARY"), os.path.join(HERE, os.pardir, os.pardir, "lib"), ""]
    for lib in candidates:
        if lib is None or (lib and not os.path.isdir(os.path.join(lib, "lumevita"))):
            continue
        env = dict(os.environ, R_LIBS=os.path.abspath(lib) if lib else os.environ.get("R_LIBS", ""))
        found = subprocess.run(["Rscript", "-e", "cat(requireNamespace('lumevita', quietly = TRUE))"],
                               env=env, capture_output=True, text=True)
        if found.stdout.strip() == "TRUE":
            return env
    return None


def run_r(cases, folder):
    env = r_library()
    if env is None:
        pytest.skip("R's lumevita is not installed (Rscript, LUMEVITA_R_LIBRARY or the checkout's lib/)")
    with open(os.path.join(folder, "cases.tsv"), "w") as f, open(os.path.join(folder, "in.bin"), "wb") as b:
        f.write("func\tkey\tflag\tn\tm\tnt\tk\n")
        for c in cases:
            f.write("%s\t%s\t%d\t%d\t%d\t%d\t%d\n" % (c.func, c.key, c.flag, c.mat.shape[0], c.mat.shape[1],
                                                      c.times.size, c.at.size))
            for a in (np.ravel(c.mat, order="F"), c.times, c.at):
                b.write(np.asarray(a, dtype="<f8").tobytes())
    done = subprocess.run(["Rscript", os.path.join(HERE, "cross_check.R"), folder], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    values = np.fromfile(os.path.join(folder, "out.bin"), dtype="<f8")
    results, at = [], 0
    with open(os.path.join(folder, "out.tsv")) as f:
        for line in f.read().splitlines():
            status, *rest = line.split("\t")
            if status == "error":
                results.append(("error", rest[0]))
            else:
                k = int(rest[0])
                results.append(("ok", (values[at:at + k], rest[1] == "1")))
                at += k
    return results


@pytest.fixture(scope="module")
def through_r(tmp_path_factory):
    cases = value_cases(np.random.default_rng(2024)) + [p.values[0] for p in ERROR_CASES]
    results = run_r(cases, str(tmp_path_factory.mktemp("r")))
    return {id(c): r for c, r in zip(cases, results)}, cases


def test_random_and_hostile_cases_give_rs_bits(through_r):
    by_case, cases = through_r
    differ = []
    for c in cases[:len(cases) - len(ERROR_CASES)]:
        want, got = by_case[id(c)], run_python(c)
        same = want[0] == got[0] == "ok" and same_bits(want[1][0], got[1][0]) and want[1][1] == got[1][1]
        if not same:
            differ.append((c, want, got))
    if differ:
        c, want, got = differ[0]
        np.set_printoptions(precision=17, threshold=50)
        pytest.fail("%d of %d cases differ; the first: %s(%s) of\n%r\non %r at %r:\nR: %r\nPython: %r"
                    % (len(differ), len(cases), c.func, c.key, c.mat, c.times, c.at, want, got))


def counted_from_0(words):
    """R's words with their positions (x[k], row k, column k) counted from 0."""
    words = re.sub(r"\[(\d+)\]", lambda m: "[%d]" % (int(m.group(1)) - 1), words)
    return re.sub(r"\b(row|column) (\d+)", lambda m: "%s %d" % (m.group(1), int(m.group(2)) - 1), words)


@pytest.mark.parametrize("case", ERROR_CASES)
def test_errors_in_rs_words(through_r, case):
    by_case, _ = through_r
    want = by_case[id(case)]
    assert want[0] == "error"
    assert run_python(case) == ("error", counted_from_0(want[1]))
