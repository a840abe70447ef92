"""Threads: the same bits on any number of them, the GIL released, Ctrl-C,
two Python threads at once, forked children."""
import multiprocessing
import os
import signal
import threading
import time
import tracemalloc
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import lumevita as lv
from conftest import random_curves, same_bits

two_threads = pytest.mark.skipif(lv._core.max_threads() < 2, reason="one processor: nothing to split")


def big_case():
    """Enough rows to be split over threads, with NaN and every kind of time."""
    rng = np.random.default_rng(7)
    surv, times = random_curves(rng, 3001, 40, nan=0.01)
    new_times = np.concatenate([rng.uniform(0, times[-1] * 1.3, 60), [0, np.inf, np.nan]])
    return surv, times, new_times


COMPUTATIONS = {
    "survival_at const_haz": lambda s, t, nt: lv.survival_at(s, t, nt, "const_haz"),
    "hazard_at const_dens": lambda s, t, nt: lv.hazard_at(s, t, nt, "const_dens"),
    "density_at const_haz": lambda s, t, nt: lv.density_at(s, t, nt, "const_haz"),
    "cif_at": lambda s, t, nt: lv.cif_at(s, t, nt),
    "survival_quantile": lambda s, t, nt: lv.survival_quantile(s, t, [0.1, 0.5, 0.9], "const_haz"),
    "restricted_mean": lambda s, t, nt: lv.restricted_mean(s, t, [1, 5, np.inf], "const_dens"),
    "sample_event_times": lambda s, t, nt: lv.sample_event_times(s, t, "const_haz", 4, rng=3),
    "continuous_to_survival": lambda s, t, nt: lv.continuous_to_survival(s, t, "hazard", True),
    "discrete_to_survival": lambda s, t, nt: lv.discrete_to_survival(s, "hazard"),
    "clamp_survival": lambda s, t, nt: lv.clamp_survival(s, 0.2),
}


@two_threads
@pytest.mark.parametrize("name", COMPUTATIONS)
def test_one_and_two_threads_give_the_same_bits(name):
    surv, times, new_times = big_case()
    with lv.threads(1):
        one = COMPUTATIONS[name](surv, times, new_times)
    with lv.threads(2):
        two = COMPUTATIONS[name](surv, times, new_times)
    assert same_bits(one, two)


def test_two_python_threads_at_once_give_what_each_gives_alone():
    surv, times, new_times = big_case()
    alone = {name: f(surv, times, new_times) for name, f in COMPUTATIONS.items()}
    with ThreadPoolExecutor(4) as pool:
        futures = {name: [pool.submit(f, surv, times, new_times) for _ in range(3)]
                   for name, f in COMPUTATIONS.items()}
        for name, fs in futures.items():
            for f in fs:
                assert same_bits(f.result(), alone[name]), name


def long_call(m=6000):
    """A call of seconds (some 2.5 on one thread here, at m = 6000): const_haz densities."""
    rng = np.random.default_rng(1)
    surv = np.cumprod(rng.uniform(0.9, 1, (10000, 100)), axis=1)
    times, new_times = np.arange(1.0, 101.0), rng.uniform(0, 150, m)
    return lambda: lv.density_at(surv, times, new_times, "const_haz")


def test_the_gil_is_released_while_computing():
    """This thread runs all along: no pause of the length of the call (the
    scheduler of a busy machine makes short ones)."""
    call = long_call(3000)
    worker = threading.Thread(target=call)
    gaps, last = [], None
    worker.start()
    start = time.monotonic()
    while worker.is_alive():
        now = time.monotonic()
        if last is not None:
            gaps.append(now - last)
        last = now
        sum(range(100))
    took = time.monotonic() - start
    worker.join()
    assert took > 0.5 and max(gaps) < took / 4, (took, max(gaps))


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.parametrize("what", ["values", "draws"])
def test_ctrl_c_stops_a_call_within_a_tenth_of_a_second_leaving_nothing(what):
    if what == "values":
        call = long_call()
    else:
        surv, times, _ = big_case()
        call = lambda: lv.sample_event_times(surv[:2000], times, "const_haz", 20000, rng=1)  # noqa: E731
    # Python raises KeyboardInterrupt only where SIGINT has its handler: a
    # process started in the background by a shell without job control (as CI
    # may start the tests) inherits SIGINT ignored.
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    tracemalloc.start()
    try:
        base_traced, base_resident = tracemalloc.get_traced_memory()[0], resident_bytes()
        for _ in range(3):
            sent = []
            timer = threading.Timer(0.3, lambda: (sent.append(time.monotonic()),
                                                  os.kill(os.getpid(), signal.SIGINT)))
            timer.start()
            with pytest.raises(KeyboardInterrupt):
                call()
            caught = time.monotonic()
            timer.join()
            assert caught - sent[0] < 0.1, caught - sent[0]
        traced, resident = tracemalloc.get_traced_memory()[0], resident_bytes()
    finally:
        tracemalloc.stop()
        signal.signal(signal.SIGINT, handler)
    assert traced - base_traced < 2 ** 20
    assert resident - base_resident < 64 * 2 ** 20


def child_computes(args):
    surv, times, new_times = args
    first = lv.get_threads()
    lv.set_threads(2)
    return first, lv.get_threads(), lv.survival_at(surv, times, new_times, "const_haz")


@two_threads
def test_forked_children_start_on_one_thread_and_compute_on_two():
    """After threaded calls of the parent, which OpenMP keeps threads for, a
    child that computes on two threads must not wait for the parent's."""
    surv, times, new_times = big_case()
    with lv.threads(2):
        want = lv.survival_at(surv, times, new_times, "const_haz")
        with multiprocessing.get_context("fork").Pool(2) as pool:
            results = pool.map_async(child_computes, [(surv, times, new_times)] * 2).get(timeout=120)
    for first, then, got in results:
        assert (first, then) == (1, 2) and same_bits(got, want)


def test_thread_setting_and_its_context():
    before = lv.get_threads()
    with lv.threads(1) as old:
        assert old == before and lv.get_threads() == 1
        assert lv.set_threads(1) == 1
    assert lv.get_threads() == before


@pytest.mark.parametrize("n, error, shown", [(0, ValueError, "0"), (2.5, ValueError, "2.5"),
                                             (10 ** 6, ValueError, "1000000"), (float("nan"), ValueError, "NaN"),
                                             ("2", TypeError, '"2"'), (True, TypeError, "True")])
def test_thread_counts_refused_in_the_same_words_as_r(n, error, shown):
    words = "`n` must be a whole number from 1 to %d (the processors), not %s." % (lv._core.max_threads(), shown)
    with pytest.raises(error) as e:
        lv.set_threads(n)
    assert str(e.value) == words
