"""Speed of the Python package at n = 30,000 curves, T = 200 grid times and
M = 400 sorted new times (0 among them, some past the grid), in one run:

* each computation on C-ordered (numpy's default) and on Fortran-ordered
  input, against the physical floor of its result: a fresh array of the
  result's size written once by all threads (memset);
* against the best plain-numpy recipe a user would write (step:
  searchsorted + take; linear: take or take_along_axis, then the line; the
  exponential: the same with a power), medians and restricted means too;
* two threads against one.

Medians of rounds in which the expressions take turns (the system maps fresh
pages at a speed that drifts); every recipe's values are checked against
lumevita's first. Run: PYTHONPATH=<built package> /usr/bin/python3
python/bench/bench.py [--rounds 15] [--threads 2]
"""
import argparse
import os
import platform
import time

import numpy as np

import lumevita as lv
from lumevita import _core


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) / 2 ** 20
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            thp = f.read().split("[")[1].split("]")[0]
    except OSError:
        thp = "?"
    return ("%s, %d processors, %.0f GB, Linux %s, transparent huge pages %s; Python %s, numpy %s"
            % (cpu, os.cpu_count(), mem, platform.release(), thp, platform.python_version(), np.__version__))


def median_ms(calls, rounds):
    """Median milliseconds of each call; the calls take turns, each round
    starting with the next one."""
    names = list(calls)
    for f in calls.values():
        f()
    times = {k: [] for k in names}
    for r in range(rounds):
        for k in names[r % len(names):] + names[:r % len(names)]:
            t0 = time.perf_counter()
            calls[k]()
            times[k].append(time.perf_counter() - t0)
    return {k: 1000 * float(np.median(v)) for k, v in times.items()}


def data(n=30000, T=200, M=400, seed=1):
    rng = np.random.default_rng(seed)
    times = np.cumsum(rng.uniform(0.5, 1.5, T))
    new_times = np.sort(np.concatenate([[0.0], rng.uniform(0, times[-1] * 1.1, M - 1)]))
    surv = np.cumprod(1 - rng.uniform(0, 0.02, (n, T)), axis=1)
    return surv, times, new_times


# ---- plain numpy -------------------------------------------------------------------------

def numpy_step(surv, times, t):
    j = np.searchsorted(times, t, side="right")
    out = surv.take(np.maximum(j - 1, 0), axis=1)
    out[:, j == 0] = 1.0
    return out


def pieces(surv, times, t):
    """The interval of each new time (extended past the grid by the last
    one) and how far along it the time lies."""
    grid = np.concatenate([[0.0], times])
    j = np.clip(np.searchsorted(grid, t, side="right"), 1, len(times))
    u = (t - grid[j - 1]) / (grid[j] - grid[j - 1])
    return j, u


def with_origin(surv):
    return np.hstack([np.ones((surv.shape[0], 1)), surv])


def numpy_linear_take(surv, times, t):
    j, u = pieces(surv, times, t)
    s = with_origin(surv)
    left, right = s.take(j - 1, axis=1), s.take(j, axis=1)
    return np.maximum(left + (right - left) * u, 0)


def numpy_linear_along(surv, times, t):
    j, u = pieces(surv, times, t)
    s = with_origin(surv)
    idx = np.broadcast_to(j, (surv.shape[0], len(t)))
    left, right = np.take_along_axis(s, idx - 1, axis=1), np.take_along_axis(s, idx, axis=1)
    return np.maximum(left + (right - left) * u, 0)


def numpy_exponential(surv, times, t):
    j, u = pieces(surv, times, t)
    s = with_origin(surv)
    left, right = s.take(j - 1, axis=1), s.take(j, axis=1)
    return left * (right / left) ** u


def numpy_median(surv, times, method):
    """The first time the curve gets down to 0.5: the grid time of the first
    value at or below it (step), or the line's crossing in its interval."""
    hit = surv <= 0.5
    j = hit.argmax(axis=1)
    found = hit[np.arange(len(j)), j]
    if method == "const_surv":
        return np.where(found, times[j], np.inf)
    rows = np.arange(len(j))
    s0 = np.where(j > 0, surv[rows, j - 1], 1.0)
    t0 = np.where(j > 0, times[j - 1], 0.0)
    s1 = surv[rows, j]
    return np.where(found, t0 + (s0 - 0.5) / (s0 - s1) * (times[j] - t0), np.inf)


def numpy_rmst(surv, times, taus, method):
    """Areas up to each horizon within the grid: the rectangles (step) or
    trapezoids of the whole intervals as a matrix product, plus the piece up
    to the horizon."""
    s = with_origin(surv)
    grid = np.concatenate([[0.0], times])
    out = np.empty((surv.shape[0], len(taus)))
    for k, tau in enumerate(taus):
        j = np.searchsorted(grid, tau, side="right") - 1  # the interval [grid[j], grid[j+1]) holding tau
        widths = np.diff(grid[:j + 1])
        part = tau - grid[j]
        if method == "const_surv":
            out[:, k] = s[:, :j] @ widths + s[:, j] * part
        else:
            u = part / (grid[j + 1] - grid[j])
            at_tau = s[:, j] + (s[:, j + 1] - s[:, j]) * u
            out[:, k] = (s[:, :j] + s[:, 1:j + 1]) @ (widths / 2) + (s[:, j] + at_tau) * (part / 2)
    return out


def check(name, got, want):
    if not np.allclose(got, want, rtol=1e-12, atol=1e-12, equal_nan=True):
        raise SystemExit("bench: the numpy recipe %s disagrees with lumevita" % name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--threads", type=int, default=2)
    a = ap.parse_args()
    surv, times, new_times = data()
    fsurv = np.asfortranarray(surv)
    n, T, M = surv.shape[0], len(times), len(new_times)
    taus = times[[49, 99, 198]] + 0.25
    lv.set_threads(a.threads)
    print("bench: %s\nlumevita %s; n = %d, T = %d, M = %d, %d thread(s); medians of %d rounds\n"
          % (machine(), lv.__version__, n, T, M, a.threads, a.rounds))

    routines = {}
    for fun in ("survival_at", "hazard_at", "density_at"):
        for method in ("const_surv", "const_dens", "const_haz"):
            f = getattr(lv, fun)
            routines["%s %s" % (fun, method)] = (lambda s, f=f, m=method: f(s, times, new_times, m), M)
    routines["cif_at"] = (lambda s: lv.cif_at(s, times, new_times), M)
    routines["survival_quantile 0.5 const_surv"] = (lambda s: lv.survival_quantile(s, times, 0.5, "const_surv"), 1)
    routines["survival_quantile 0.5 const_dens"] = (lambda s: lv.survival_quantile(s, times, 0.5, "const_dens"), 1)
    routines["restricted_mean 3 tau const_surv"] = (lambda s: lv.restricted_mean(s, times, taus, "const_surv"), 3)
    routines["restricted_mean 3 tau const_dens"] = (lambda s: lv.restricted_mean(s, times, taus, "const_dens"), 3)

    recipes = {
        "survival_at const_surv": lambda: numpy_step(surv, times, new_times),
        "survival_at const_dens": lambda: numpy_linear_take(surv, times, new_times),
        "survival_at const_dens (take_along_axis)": lambda: numpy_linear_along(surv, times, new_times),
        "survival_at const_haz": lambda: numpy_exponential(surv, times, new_times),
        "survival_quantile 0.5 const_surv": lambda: numpy_median(surv, times, "const_surv"),
        "survival_quantile 0.5 const_dens": lambda: numpy_median(surv, times, "const_dens"),
        "restricted_mean 3 tau const_surv": lambda: numpy_rmst(surv, times, taus, "const_surv"),
        "restricted_mean 3 tau const_dens": lambda: numpy_rmst(surv, times, taus, "const_dens"),
    }
    for name, f in recipes.items():
        key = name.replace(" (take_along_axis)", "")
        check(name, f(), routines[key][0](surv))

    calls = {"floor n x M": lambda: _core.write_once(n, M, a.threads),
             "floor n x M, 1 thread": lambda: _core.write_once(n, M, 1)}
    for name, (f, _) in routines.items():
        calls["C " + name] = lambda f=f: f(surv)
        calls["F " + name] = lambda f=f: f(fsurv)
    for name, f in recipes.items():
        calls["numpy " + name] = f
    ms = median_ms(calls, a.rounds)
    lv.set_threads(1)
    one = median_ms({name: (lambda f=f: f(surv)) for name, (f, _) in routines.items()}, a.rounds)
    lv.set_threads(a.threads)

    floor = ms["floor n x M"]
    print("floor (a fresh %d x %d array written once by %d threads): %.1f ms (1 thread: %.1f ms)\n"
          % (n, M, a.threads, floor, ms["floor n x M, 1 thread"]))
    print("| computation | C order ms | Fortran order ms | C / Fortran | Fortran / floor | C / floor "
          "| numpy recipe / C | 1 thread / %d |" % a.threads)
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, (f, cols) in routines.items():
        c, fo = ms["C " + name], ms["F " + name]
        vs_floor = ("%.2f" % (fo / floor), "%.2f" % (c / floor)) if cols == M else ("", "")
        numpy = [ms["numpy " + k] / c for k in recipes if k.replace(" (take_along_axis)", "") == name]
        print("| %s | %.1f | %.1f | %.2f | %s | %s | %s | %.2f |"
              % (name, c, fo, c / fo, vs_floor[0], vs_floor[1],
                 " / ".join("%.1f" % x for x in numpy), one[name] / c))
    print("\nnumpy recipes (ms): " + "; ".join("%s %.1f" % (k, ms["numpy " + k]) for k in recipes))


if __name__ == "__main__":
    main()
