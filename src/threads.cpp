// How many threads the computations use, and how rows are cut into blocks.
//
// The default is sensible for a shared machine: half the processors (at least
// 1), within OpenMP's own limits, and at most 2 under R CMD check, which
// allows no more. No setting exceeds the processors: asked for thousands of
// threads, libgomp may fail to create them and end the process.
#include "core.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace lumevita {

namespace {

// Below this much work (in cells of cheap arithmetic) a second thread costs
// more to start than it saves.
const double work_per_extra_thread = 1 << 16;

// About a few milliseconds of work (in the same cells) between two looks for
// an interrupt; a block of rows holds no more unless a single line of 8 rows
// does.
const double work_per_block = 1 << 22;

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

int thread_setting = 0;  // 0: not decided yet

int current_threads() {
  if (thread_setting == 0) thread_setting = default_threads();
  return thread_setting;
}

// libgomp's threads do not survive fork(): a forked child (parallel::mclapply,
// future's multicore) that starts a parallel region after its parent has run
// one waits forever for the parent's threads. So a child computes on its own
// thread alone until it sets a number itself, which it may not if this
// process had started threads before the fork.
bool threads_started = false;
bool threads_lost = false;

void single_threaded_child() {
  thread_setting = 1;
  threads_lost = threads_lost || threads_started;
}

}  // namespace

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
    thread_setting = std::min(std::min(n, max_threads()), omp_get_thread_limit());
    thread_setting = std::max(thread_setting, 1);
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
  threads_started = threads_started || threads > 1;
  return RowBlocks{rows, count, threads};
}

void init_threads() {
#ifndef _WIN32
  // Once per load of the library; glibc drops the handler when it is unloaded.
  pthread_atfork(nullptr, nullptr, single_threaded_child);
#endif
}

}  // namespace lumevita
