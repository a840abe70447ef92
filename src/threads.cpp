// How many threads the computations use. The default is sensible for a
// shared machine: half the processors (at least 1), within OpenMP's own
// limits, and at most 2 under R CMD check, which allows no more.
#include "lumevita.h"

#include <cstdlib>
#include <cstring>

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

int thread_setting = 0;  // 0: not decided yet

int current_threads() {
  if (thread_setting == 0) thread_setting = default_threads();
  return thread_setting;
}

}  // namespace

int threads_for(double cells) {
  const int k = current_threads();
  if (k <= 1 || cells < 2 * work_per_extra_thread) return 1;
  return static_cast<int>(std::min<double>(k, cells / work_per_extra_thread));
}

// The number of threads; a positive `n` sets it first (within OpenMP's thread
// limit, and 1 without OpenMP). Returns the setting before the call.
int lumevita_threads(int n) {
  const int before = current_threads();
  if (n > 0) {
#ifdef _OPENMP
    thread_setting = std::min(n, omp_get_thread_limit());
#else
    thread_setting = 1;
#endif
  }
  return before;
}
