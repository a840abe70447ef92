// Declarations shared by the sources: the computations behind the .Call
// routines, the R-facing helpers they use, and how work is split over rows.
#ifndef LUMEVITA_H
#define LUMEVITA_H

// The loops over matrix columns are elementwise, so SIMD gives the same bits
// as scalar code. GCC at -O2 vectorizes a loop only when its trip count is
// known to be a multiple of the vector width: ask for its usual cost model
// instead, and let it select between values computed in both arms without
// fearing FP traps (no value changes; R never looks at the exception flags).
// Copies and fills stay loops: glibc does large ones with `rep movsb`, a
// per-byte loop in effect for instruction counts. (clang vectorizes such loops
// at -O2 as it is.)
//
// These options apply to the functions defined after them, so this header
// must come before any other: a function of another header compiled before
// them would be compiled without them, and GCC does not inline a function
// into one compiled with other options, so the loops would lose their inlined
// helpers silently. Fail the build instead.
#if defined(__GNUC__) && !defined(__clang__)
#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION) || defined(_FEATURES_H) || \
    defined(R_R_H) || defined(RCPP_H)
#error "lumevita.h must be included before any other header"
#endif
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math", \
                     "no-tree-loop-distribute-patterns")
#endif

#include <Rcpp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

// What a routine promises beyond its formulas. The plain routines (the c_*
// ones) compute the formulas alone. The exported functions carry missing
// values through (na_rule) and give answers of one curve (one_curve): the
// hazards and densities of the curve that survival_at() draws, at 0 and
// infinite times too, to full precision (see interp.h), and survival 1 at a
// first time 0 of continuous_to_survival() whatever the value there.
struct PlainRules {
  static constexpr bool na_rule = false;
  static constexpr bool one_curve = false;
};
struct ExportedRules {
  static constexpr bool na_rule = true;
  static constexpr bool one_curve = true;
};

// Matrix checks (checks.cpp)
bool c_assert_prob_matrix(const NumericMatrix& mat, const std::string& type);
NumericMatrix c_clamp_surv(NumericMatrix mat, double eps, double tol);

// Conversions to survival (convert.cpp)
NumericMatrix c_disc_haz_to_surv_mat(const NumericMatrix& mat);
NumericMatrix c_disc_dens_to_surv_mat(const NumericMatrix& mat);
NumericMatrix c_cont_haz_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                     bool trapezoid);
NumericMatrix c_cont_dens_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                      bool trapezoid);

// Interpolation at new times (interp_*.cpp)
NumericMatrix c_interp_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                const NumericVector& new_times, const std::string& method);
NumericMatrix c_interp_hazard_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& new_times, const std::string& method);
NumericMatrix c_interp_density_mat(const NumericMatrix& mat, const NumericVector& times,
                                   const NumericVector& new_times, const std::string& method);
NumericMatrix c_interp_cif_mat(const NumericMatrix& mat, const NumericVector& times,
                               const NumericVector& new_times);

// The exported functions' routines: values at new times in any order, with
// missing values carried through and the result named. Arguments have been
// checked in R; what needs a pass over the data is checked here.
NumericMatrix survival_at(const NumericMatrix& mat, const NumericVector& times,
                          const NumericVector& new_times, const std::string& method);
NumericMatrix hazard_at(const NumericMatrix& mat, const NumericVector& times,
                        const NumericVector& new_times, const std::string& method);
NumericMatrix density_at(const NumericMatrix& mat, const NumericVector& times,
                         const NumericVector& new_times, const std::string& method);
NumericMatrix cif_at(const NumericMatrix& mat, const NumericVector& times,
                     const NumericVector& new_times);
NumericMatrix discrete_to_survival(const NumericMatrix& mat, const std::string& from);
NumericMatrix continuous_to_survival(const NumericMatrix& mat, const NumericVector& times,
                                     const std::string& from, bool trapezoid);
NumericMatrix clamp_survival(const NumericMatrix& mat, double eps, double tol);

// Summaries of the curves the rows draw (summaries.cpp): quantiles of the
// event time, restricted means, sampled event times; named like the input.
NumericMatrix c_surv_quantile_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& probs, const std::string& method);
NumericMatrix c_surv_rmst_mat(const NumericMatrix& mat, const NumericVector& times,
                              const NumericVector& tau, const std::string& method);
NumericMatrix c_surv_sample_mat(const NumericMatrix& mat, const NumericVector& times, double size,
                                const std::string& method);

// ---- R-facing helpers (bridge.cpp) ----------------------------------------
// R reports its errors, and can report a warning, by a longjmp; these run R
// where such a jump is turned into a C++ exception, so that every destructor
// on the way back to R still runs.

// A new nrow x ncol double matrix. Its cells are not initialised: every
// computation writes each cell exactly once (debug builds fill it with NaN to
// show any cell that is missed). Large results are advised for huge pages.
NumericMatrix new_result(int nrow, int ncol);

// Working memory of n doubles, not initialised, advised for huge pages as a
// result is (on the R thread, before any parallel part).
class WorkArray {
 public:
  explicit WorkArray(R_xlen_t n);
  double* data() { return data_.get(); }

 private:
  std::unique_ptr<double[]> data_;
};

// `count` uniform draws from R's generator into u, in order: the numbers of
// runif(count). R's random-number state is read before and written after
// them (an interrupt in between leaves it as it was); nothing else uses it.
void uniform_draws(double* u, R_xlen_t count);

// An R warning attributed to the R function that made the .Call.
void warn_caller(const char* message);

// An error about an argument of an exported function: R sees the package's
// argument-error class and the call of that function.
struct argument_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void stop_argument(const char* fmt, ...);

// The row and column names of `res`: the rows of `like` (if any) and the
// columns as the shortest text that reads back as each time (none when
// `col_times` is null).
void name_result(NumericMatrix& res, const NumericMatrix& like, const double* col_times, int ncol);
// The row and column names of `like`, shared.
void copy_names(NumericMatrix& res, const NumericMatrix& like);

// ---- work over rows (threads.cpp) -------------------------------------------
// Rows are independent in every computation: a block of rows is computed the
// same way whichever thread takes it, so results do not depend on the thread
// count. Blocks start on multiples of 8 rows (a cache line of doubles) and
// hold a few milliseconds of work each; the threads take them in turn.
//
// After each of its blocks the R thread (thread 0 of the team) looks for a
// user interrupt, under R_ToplevelExec: the only R call made while other
// threads run, and one whose jump cannot cross a C++ frame. On an interrupt
// the threads take no more blocks, the parallel region ends, and Rcpp's
// InterruptedException carries it out to bridge(), which raises it in R once
// every C++ object of the call is gone: the half-computed result is garbage.

// How many threads a computation of about `cells` cells of cheap arithmetic is
// given; small ones run on the calling thread alone.
int threads_for(double cells);
// The thread setting (see lumevita_threads() in R), and its largest value:
// the processors, or 1 in a child forked after this process started threads.
int lumevita_threads(int n);
int max_threads();
bool threads_lost_in_fork();
// At load: forked children compute on one thread.
void init_threads();

// `count` blocks of `rows` rows (the last one shorter) on `threads` threads.
struct RowBlocks {
  R_xlen_t rows;
  R_xlen_t count;
  int threads;
};
RowBlocks plan_row_blocks(R_xlen_t n, double cells);

// On the R thread only: whether the user has interrupted (the interrupt is
// taken), and the same as an InterruptedException.
bool interrupt_pending();
void check_interrupt();

// Calls block(i0, i1) for consecutive row ranges covering [0, n), on as many
// threads as `cells` deserves. A computation that writes into its input in
// place passes `interruptible` false: it always runs to its end, so that the
// user never sees its input half written, and R takes the interrupt as the
// .Call returns.
template <class Block>
void for_row_blocks(R_xlen_t n, double cells, Block block, bool interruptible = true) {
  if (n <= 0) return;
  const RowBlocks plan = plan_row_blocks(n, cells);
#ifdef _OPENMP
  if (plan.threads > 1) {
    std::atomic<R_xlen_t> next(0);
    std::atomic<bool> stop(false);
#pragma omp parallel num_threads(plan.threads)
    {
      const bool r_thread = omp_get_thread_num() == 0;
      while (!stop.load(std::memory_order_relaxed)) {
        const R_xlen_t b = next.fetch_add(1, std::memory_order_relaxed);
        if (b >= plan.count) break;
        block(b * plan.rows, std::min(n, (b + 1) * plan.rows));
        if (r_thread && interruptible && interrupt_pending()) stop.store(true);
      }
    }
    if (stop.load()) throw Rcpp::internal::InterruptedException();
    return;
  }
#endif
  for (R_xlen_t b = 0; b < plan.count; ++b) {
    block(b * plan.rows, std::min(n, (b + 1) * plan.rows));
    if (interruptible && b + 1 < plan.count) check_interrupt();
  }
}

// Cell (0, j) of a column-major matrix with n rows; positions in 64 bits.
inline const double* column(const NumericMatrix& mat, R_xlen_t n, R_xlen_t j) {
  return mat.begin() + n * j;
}
inline double* column(NumericMatrix& mat, R_xlen_t n, R_xlen_t j) { return mat.begin() + n * j; }

#endif
