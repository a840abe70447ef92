"""The number of threads of the computations."""
import contextlib
import numbers

from . import _core
from ._inputs import describe


def get_threads():
    """The number of threads the computations use.

    The default is half the processors (at least 1), within OpenMP's limits
    (``OMP_THREAD_LIMIT``, ``OMP_NUM_THREADS``). Results are the same, bit for
    bit, for any number of threads; small computations run on one.

    A forked child process (``os.fork``, multiprocessing's "fork" start
    method) computes on one thread, so that several children do not crowd the
    processors, and may set more. OpenMP's threads do not survive a fork, so
    right before every fork OpenMP releases those it keeps (this package's
    and any other user's of OpenMP in the process) and the child starts its
    own; where they cannot be released (an OpenMP other than GCC's), a forked
    child accepts only 1.
    """
    return _core.set_threads(0)


def set_threads(n):
    """Set the number of threads from now on, for the whole process.

    Parameters
    ----------
    n : int
        From 1 to the number of processors (in a forked child whose parent's
        OpenMP threads could not be released, 1; see `get_threads`).

    Returns
    -------
    int
        The number before the call.
    """
    most = _core.max_threads()
    ok = isinstance(n, numbers.Real) and not isinstance(n, bool) and n == n and 1 <= n <= most and n == int(n)
    if not ok:
        if _core.threads_lost_in_fork():
            message = ("`n` must be 1 in a forked process whose parent's OpenMP threads could not be "
                       "released before the fork, not %s." % describe(n))
        else:
            message = "`n` must be a whole number from 1 to %d (the processors), not %s." % (most, describe(n))
        raise (ValueError if isinstance(n, numbers.Real) and not isinstance(n, bool) else TypeError)(message)
    return _core.set_threads(int(n))


@contextlib.contextmanager
def threads(n):
    """Compute on ``n`` threads inside a ``with`` block, then go back.

    The setting is the process's: calls made meanwhile from other Python
    threads use it too.

    Examples
    --------
    >>> import lumevita
    >>> with lumevita.threads(1):
    ...     lumevita.get_threads()
    1
    """
    before = set_threads(n)
    try:
        yield before
    finally:
        _core.set_threads(before)
