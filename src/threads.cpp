// How many threads the computations use, and how rows are cut into blocks.
//
// The default is sensible for a shared machine: half the processors (at least
// 1), within OpenMP's own limits, and at most 2 under R CMD check, which
// allows no more. No setting exceeds the processors: asked for thousands of
// threads, libgomp may fail to create them and end the process.
#include "core.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace lumevita {

namespace {

// Below this much work (in cells of cheap arithmetic) a second thread costs
// more to start than it saves.
const double work_per_extra_thread = 1 << 16;


int default_threads() {
#ifdef _OPENMP
  int k = omp_get_num_procs() / 2;
  const char* num = std::getenv("OMP_NUM_THREADS");
  if (num != nullptr && std::atoi(num) > 0) k = std::min(k, std::atoi(num));
  k = std::min(k, omp_get_thread_limit());
  const char* check = std::getenv("_R_CHECK_LIMIT_CORES_");
  if (check != nullptr && std::strcmp(check, "false") != 0 && std::strcmp(check, "FALSE") != 0) {
    k = std::min(k, 2);
  }
  return std::max(k, 1);
#else
  return 1;
#endif
}

// 0: not decided yet. Atomic: two threads of the host (Python's) may set and
// read it at once.
std::atomic<int> thread_setting{0};

int current_threads() {
  int k = thread_setting.load();
  if (k == 0) {
    int expected = 0;
    thread_setting.compare_exchange_strong(expected, default_threads());
    k = thread_setting.load();
  }
  return k;
}

// OpenMP's threads do not survive fork(), while libgomp's record of them (the
// pool of the thread that forks, shared by every user of OpenMP in the
// process: this package, data.table, ...) does: a forked child (parallel's
// mclapply, future's multicore) that starts a parallel region after any
// parallel region of its parent waits forever for the parent's threads. So
// right before every fork the forking thread's pool is released
// (omp_pause_resource_all(): its threads end, and the next parallel region
// starts new ones), whoever made it. A child then computes on one thread (its
// parent's setting would oversubscribe a machine shared by several children)
// and may set more. Where the pool cannot be released (an OpenMP without the
// pause, a fork from inside a parallel region) the child is held to one
// thread, whether or not a pool existed.
#if defined(_OPENMP) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 9
#define LUMEVITA_PAUSE_POOL 1
#endif

bool pool_released = false;  // in the parent, at its last fork
bool threads_lost = false;

void release_pool_before_fork() {
#ifdef LUMEVITA_PAUSE_POOL
  pool_released = omp_pause_resource_all(omp_pause_soft) == 0;
#else
  pool_released = false;
#endif
}

void single_threaded_child() {
  thread_setting = 1;
  threads_lost = threads_lost || !pool_released;
}

}  // namespace

// About a few milliseconds of work (in the same cells) between two looks for
// an interrupt, some 10 ms of the cheapest sweeps; a block of rows holds no
// more unless a single line of 8 rows does. A block writes a stretch of rows
// of every column, each stretch a new stream for the processor's prefetcher:
// blocks half as large cost the memory-bound sweeps some 10% (measured
// against one block per thread, as before blocks were cut).
const double work_per_block = 1 << 23;

int max_threads() {
  if (threads_lost) return 1;
#ifdef _OPENMP
  return std::max(omp_get_num_procs(), 1);
#else
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
#endif
}

bool threads_lost_in_fork() { return threads_lost; }

int threads_for(double cells) {
  const int k = current_threads();
  if (k <= 1 || cells < 2 * work_per_extra_thread) return 1;
  return static_cast<int>(std::min<double>(k, cells / work_per_extra_thread));
}

// The number of threads; a positive `n` sets it first (within the processors
// and OpenMP's thread limit, and 1 without OpenMP). Returns the setting before
// the call.
int set_threads(int n) {
  const int before = current_threads();
  if (n > 0) {
#ifdef _OPENMP
    thread_setting = std::max(std::min(std::min(n, max_threads()), omp_get_thread_limit()), 1);
#else
    thread_setting = 1;
#endif
  }
  return before;
}

RowBlocks plan_row_blocks(Index n, double cells) {
  if (n <= 0) return RowBlocks{8, 0, 1};
  const Index lines = (n + 7) / 8;
  const int k = n > 8 ? threads_for(cells) : 1;
  // Blocks of about work_per_block, as many as a multiple of the threads so
  // that equal blocks keep them equally busy, and whole lines of 8 rows.
  const double wanted = std::ceil(std::max(cells, 0.0) / work_per_block);
  Index count = static_cast<Index>(std::min<double>(lines, std::max(wanted, 1.0)));
  count = std::min<Index>(lines, (count + k - 1) / k * k);
  const Index rows = (lines + count - 1) / count * 8;
  count = (n + rows - 1) / rows;
  const int threads = static_cast<int>(std::min<Index>(k, count));
  return RowBlocks{rows, count, threads};
}

// A host that passes only column-major matrices is never asked for this.
double* Host::row_major_result(Index, Index) {
  throw std::logic_error("this host takes column-major matrices only");
}

void init_threads() {
#ifndef _WIN32
  // Once per load of the library; glibc drops the handlers when it is unloaded.
  pthread_atfork(release_pool_before_fork, nullptr, single_threaded_child);
#endif
}

}  // namespace lumevita
