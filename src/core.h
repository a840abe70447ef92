// The computations, apart from any host language: matrices of doubles in
// (column-major, or row-major as numpy's C order), numbers and a status out.
// Nothing here includes an R header or uses an R type; the R binding
// (r_*.cpp) converts R's objects, allocates through the Host below and raises
// what goes wrong. A binding for another
// language can use these functions as they are (tests/core shows one).
#ifndef LUMEVITA_CORE_H
#define LUMEVITA_CORE_H

// The loops over matrix columns are elementwise, so SIMD gives the same bits
// as scalar code. GCC at -O2 vectorizes a loop only when its trip count is
// known to be a multiple of the vector width: ask for its usual cost model
// instead, and let it select between values computed in both arms without
// fearing FP traps (no value changes; nothing looks at the exception flags).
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
#error "core.h must be included before any other header"
#endif
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math", \
                     "no-tree-loop-distribute-patterns")
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumevita {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Positions and sizes: 64 bits, signed (R's R_xlen_t is the same type).
typedef std::ptrdiff_t Index;

// A matrix of doubles, read only: column-major, or row-major (C order). A
// computation gives its result in the layout of the matrix it reads.
struct Matrix {
  const double* x;
  Index nrow, ncol;
  bool row_major = false;

  const double* begin() const { return x; }
  Index size() const { return nrow * ncol; }
  double at(Index i, Index j) const { return row_major ? x[ncol * i + j] : x[nrow * j + i]; }
};

// A vector of doubles, read only.
struct Vector {
  const double* x;
  Index n;

  const double* begin() const { return x; }
  double operator[](Index i) const { return x[i]; }
};

// What went wrong, for the binding to report: a code, the argument it is
// about and the positions and values its message needs (problems.cpp writes
// each message). The computations stop at the first problem, before they read
// any value when it is about their arguments.
enum ProblemCode {
  no_problem = 0,
  interrupted,            // the host asked to stop (Host::interrupted)
  // how a low-level routine was called
  unknown_method,         // an interpolation key that names no method
  unknown_type,           // a kind of probability matrix that names no kind
  unknown_quantity,       // a conversion from neither hazard nor density
  times_outrun_columns,   // i: times' length, j: the columns
  too_many_columns,       // what: the vector; i: its length, j: the most allowed
  empty_grid,             // values at new times without grid times
  empty_summary_grid,     // a summary without grid times
  times_short,            // i: times' length, j: the columns it must cover
  bad_size,               // j: the most draws
  // the data and the settings: argument errors
  bad_argument,           // what: an argument of another type than the binding passes
  bad_huge_pages_option,  // what: the option's value, described
  grid_length,            // what; i: the columns, j: the times
  grid_not_finite,        // what; i: the position (from 1), x: the value
  grid_negative,          // what; i, x
  grid_tie,               // what; i: the first of two equal times, x: their value
  grid_decreasing,        // what; i: the later time's position, x: it, y: the time before
  new_time_negative,      // i, x
  numbers_missing,        // what: probabilities or horizons with NA or NaN
  probability_outside,    // what; i, x: a probability outside [0, 1]
  horizon_negative,       // what; i, x
  survival_outside,       // what; i: the row, j: the column, x: the value outside [0, 1]
  incidence_outside,      // what; i, j, x
  start_not_one           // what; i: the row, x: its survival at time 0
};

struct Problem {
  ProblemCode code;
  const char* what;
  long long i, j;
  double x, y;

  bool ok() const { return code == no_problem; }
};

inline Problem problem(ProblemCode code, long long i = 0, long long j = 0, double x = 0,
                       const char* what = "", double y = 0) {
  return Problem{code, what, i, j, x, y};
}
const Problem success = Problem{no_problem, "", 0, 0, 0, 0};

// The problem in words, the same for every binding, with positions counted
// from `first` (R's 1, numpy's 0), and whether it is about the data or the
// settings (an argument error) rather than how a low-level routine was called.
std::string problem_message(const Problem& p, int first = 1);
bool about_arguments(ProblemCode code);
// A number as R's format(x, digits = 15) writes it, and the shortest text of
// 15 to 17 digits that reads back as x.
std::string number_text(double x);
std::string exact_number_text(double x);


// What the host gives the computations. Each is called on the calling thread
// only, before or after a parallel part, never inside one. `result` and
// `scratch` may throw (the host's out-of-memory failure); the computations
// let it pass, holding nothing that needs freeing.
class Host {
 public:
  virtual ~Host() {}
  // A new nrow x ncol matrix whose cells the computation writes, each once:
  // column-major, or row-major for a computation on a row-major matrix (a
  // host that passes none needs no row-major results).
  virtual double* result(Index nrow, Index ncol) = 0;
  virtual double* row_major_result(Index nrow, Index ncol);
  // Working memory of n doubles, alive until the host's call ends.
  virtual double* scratch(Index n) = 0;
  // count uniform draws on (0, 1) into u, in order; false if interrupted.
  virtual bool uniforms(double* u, Index count) = 0;
  // Whether the user has asked to stop.
  virtual bool interrupted() = 0;
};

// What a routine promises beyond its formulas. The plain routines (the ten
// low-level ones) compute the formulas alone. The exported functions carry
// missing values through (na_rule) and give answers of one curve (one_curve):
// the hazards and densities of the curve that survival_at() draws, at 0 and
// infinite times too, to full precision (see grid.h), and survival 1 at a
// first time 0 of continuous_to_survival() whatever the value there.
struct PlainRules {
  static constexpr bool na_rule = false;
  static constexpr bool one_curve = false;
};
struct ExportedRules {
  static constexpr bool na_rule = true;
  static constexpr bool one_curve = true;
};

enum InterpMethod { const_surv = 0, const_dens = 1, const_haz = 2 };
enum RowOrder { unordered, non_increasing, non_decreasing };

// Keys as the R functions and the low-level routines spell them; false for
// any other key.
bool parse_interp_method(const char* key, InterpMethod* out);
bool parse_row_order(const char* type, RowOrder* out);
bool parse_from(const char* from, bool* hazard);

// ---- the computations -----------------------------------------------------------
// Each returns `success` or the first problem; each result is allocated
// through the host, once its arguments have passed their checks.

// The rules about the numbers, each checked here once (checks.cpp); `name` is
// the argument's, for the message. Grid times: as many as `ncol`, finite,
// non-negative and strictly increasing. New times: none negative (NaN
// allowed). Numbers: none missing, each within [lower, upper]. Values of a
// matrix of survival probabilities or cumulative incidences (`incidence`):
// each within [0, 1] or NaN, else the first outside, column by column. Survival
// at a first grid time 0: 1 or NaN.
Problem check_grid_times(Vector times, Index ncol, const char* name);
Problem check_new_times(Vector new_times);
Problem check_numbers_in(Vector x, double lower, double upper, const char* name);
Problem check_probabilities(Host& host, Matrix mat, bool incidence, const char* name);
Problem check_start_at_zero(Matrix mat, Vector times, const char* name);

// Matrix checks (checks.cpp). Whether every value lies in [0, 1] and each row
// is ordered as `order` asks; NaN passes and interrupts the order.
Problem prob_matrix_valid(Host& host, Matrix mat, RowOrder order, bool* valid);
// Clamps the values of `mat` into [eps, 1] into `out` (which may be mat's own
// storage: then it always runs to its end, so that no matrix is left half
// clamped) and tells whether a value lay outside [-tol, 1 + tol].
Problem clamp_values(Host& host, Matrix mat, double* out, double eps, double tol, bool* violated);

// Each computation has two entry points: the rules of the exported functions
// (their checks of the numbers above, missing values carried through, the
// answers of one curve; see ExportedRules) and, named `_plain`, those of the
// low-level routines (the formulas alone, new times as given).

// Conversions to survival (convert.cpp): running products and sums of
// discrete hazards and masses (the same under both rules), and integrals of
// hazard rates and densities over the grid.
Problem discrete_to_survival(Host& host, Matrix mat, bool hazard);
Problem continuous_to_survival(Host& host, Matrix mat, Vector times, bool hazard, bool trapezoid);
Problem continuous_to_survival_plain(Host& host, Matrix mat, Vector times, bool hazard, bool trapezoid);

// Interpolation at new times (interp_*.cpp). The exported rules take
// new_times in any order, NaN included, and refuse a first grid time 0 whose
// survival is not 1.
Problem survival_at(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how);
Problem survival_at_plain(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how);
Problem hazard_at(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how);
Problem hazard_at_plain(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how);
Problem density_at(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how);
Problem density_at_plain(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how);
Problem cif_at(Host& host, Matrix mat, Vector times, Vector new_times);
Problem cif_at_plain(Host& host, Matrix mat, Vector times, Vector new_times);

// Summaries (summaries.cpp), under the exported rules only: quantiles of the
// event time, of incidence curves, restricted means, and `draws` sampled
// event times per row.
Problem survival_quantiles(Host& host, Matrix mat, Vector times, Vector probs, InterpMethod how);
Problem incidence_quantiles(Host& host, Matrix mat, Vector times, Vector probs);
Problem restricted_means(Host& host, Matrix mat, Vector times, Vector tau, InterpMethod how);
Problem sample_event_times(Host& host, Matrix mat, Vector times, double draws, InterpMethod how);

// ---- work over rows (threads.cpp) ----------------------------------------------
// Rows are independent in every computation: a block of rows is computed the
// same way whichever thread takes it, so results do not depend on the thread
// count. Blocks start on multiples of 8 rows (a cache line of doubles) and
// hold a few milliseconds of work each; the threads take them in turn.
//
// After each of its blocks the calling thread (thread 0 of the team) asks the
// host whether to stop: the only call to the host while other threads run.
// Then the threads take no more blocks and the computation reports
// `interrupted`; its half-computed result is garbage. A computation of
// several blocks asks once before its first block too: its host may have
// been interrupted while it mapped the result (RHost::result()), and a first
// block of rows writes to every column, so it would map the rest.

// How many threads a computation of about `cells` cells of cheap arithmetic is
// given; small ones run on the calling thread alone.
int threads_for(double cells);
// The work of a block of rows, in the same cells (a few milliseconds).
extern const double work_per_block;
// The thread setting, and its largest value: the processors, or 1 in a child
// forked where OpenMP's threads could not be released before the fork (see
// threads.cpp). A positive n sets it (within that largest value); the setting
// before is returned.
int set_threads(int n);
int max_threads();
bool threads_lost_in_fork();
// Once per process: before every fork, OpenMP's threads of the forking
// thread are released; forked children compute on one thread unless they set
// more.
void init_threads();

// The result of a computation on `mat`, in its layout.
inline double* result_for(Host& host, const Matrix& mat, Index nrow, Index ncol) {
  return mat.row_major ? host.row_major_result(nrow, ncol) : host.result(nrow, ncol);
}

// `count` blocks of `rows` rows (the last one shorter) on `threads` threads.
struct RowBlocks {
  Index rows;
  Index count;
  int threads;
};
RowBlocks plan_row_blocks(Index n, double cells);

// Calls block(i0, i1, t) for the consecutive row ranges of `plan` (of
// plan_row_blocks(n, ...)) covering [0, n), on its threads (t: the thread of
// the team, from 0 up to plan.threads); false when the host interrupted it.
// A computation that writes into its input in place passes `interruptible`
// false: it always runs to its end, so that its input is never left half
// written.
template <class Block>
bool run_row_blocks(Host& host, Index n, const RowBlocks& plan, Block block, bool interruptible = true) {
  if (n <= 0) return true;
  if (interruptible && plan.count > 1 && host.interrupted()) return false;
#ifdef _OPENMP
  if (plan.threads > 1) {
    std::atomic<Index> next(0);
    std::atomic<bool> stop(false);
#pragma omp parallel num_threads(plan.threads)
    {
      const int thread = omp_get_thread_num();
      while (!stop.load(std::memory_order_relaxed)) {
        const Index b = next.fetch_add(1, std::memory_order_relaxed);
        if (b >= plan.count) break;
        block(b * plan.rows, std::min(n, (b + 1) * plan.rows), thread);
        if (thread == 0 && interruptible && host.interrupted()) stop.store(true);
      }
    }
    return !stop.load();
  }
#endif
  for (Index b = 0; b < plan.count; ++b) {
    block(b * plan.rows, std::min(n, (b + 1) * plan.rows), 0);
    if (interruptible && b + 1 < plan.count && host.interrupted()) return false;
  }
  return true;
}

// Calls block(i0, i1) for consecutive row ranges covering [0, n), on as many
// threads as `cells` deserves; false when the host interrupted it.
template <class Block>
bool for_row_blocks(Host& host, Index n, double cells, Block block, bool interruptible = true) {
  return run_row_blocks(
      host, n, plan_row_blocks(n, cells), [&](Index i0, Index i1, int) { block(i0, i1); },
      interruptible);
}

// ---- matrices of either layout ---------------------------------------------------

// Rows [i0, i0 + len) of two column-major matrices whose columns lie n apart
// (their row count, or a staging buffer's stride): an input and a result
// (which a computation that writes none does without).
struct RowBlock {
  const double* mat;
  double* res;
  Index n, i0, len;

  const double* in(Index j) const { return mat + n * j + i0; }
  double* out(Index j) const { return res + n * j + i0; }
};

// How many rows of a row-major matrix of n rows are staged at a time, for a
// computation that reads `cols` columns and writes `result_cols`: enough
// that the column loops stay long, few enough that both buffers (their rows
// of every column) stay in the processor's own caches. At 200 and 400
// columns 48 or 64 rows did best here, 24 some 10% slower, 128 5%. Wide
// matrices get fewer rows, down to one line of 8; a matrix of fewer rows
// than that, only its own.
inline Index staged_rows(Index n, Index cols, Index result_cols) {
  const Index budget = Index(1) << 15;  // doubles, 256 kB
  const Index per_row = std::max<Index>(cols + result_cols, 1);
  return std::min(n, std::max<Index>(8, std::min<Index>(64, budget / per_row / 8 * 8)));
}

// The distance between two columns of a staging buffer of `rows` rows: an
// odd number of cache lines. Rows are staged across every column at once,
// and columns an even number of lines apart (a power of two of them the
// worst) share the cache's sets: 200 columns 64 rows apart took 2 to 3 times
// as long to stage as 48 rows apart. Fewer rows than a line are packed.
inline Index staged_stride(Index rows) {
  const Index lines = (rows + 7) / 8;
  return rows < 8 ? rows : 8 * (lines % 2 == 1 ? lines : lines + 1);
}

// len rows of the row-major `x` (`ncol` columns), their first `cols` columns,
// into the column-major `out` (columns `ld` apart): each source row is read
// along, and the buffer's lines it writes (one per column) stay in the cache
// for the rows that follow.
inline void stage_rows(const double* x, Index ncol, Index len, Index cols, double* out, Index ld) {
  for (Index r = 0; r < len; ++r) {
    const double* row = x + ncol * r;
    for (Index j = 0; j < cols; ++j) out[ld * j + r] = row[j];
  }
}

// len rows of the column-major `from` (columns `ld` apart, `cols` of them)
// into the row-major `res`: each result row written along. With `stream`,
// pairs of values go straight to memory (non-temporal stores) where a result
// row allows it (16-byte aligned), two rows at a time turned in registers:
// a result larger than the caches would be evicted to memory anyway, and
// the processor then need not read each of its lines before writing it.
// The caller fences them (stream_fence()) before anyone reads the result.
inline void unstage_rows(const double* from, Index ld, Index len, Index cols, double* res,
                         bool stream = false) {
  Index r = 0;
#ifdef __SSE2__
  const bool aligned = (reinterpret_cast<std::uintptr_t>(res) | (sizeof(double) * cols)) % 16 == 0;
  if (stream && aligned) {
    for (; r + 2 <= len; r += 2) {
      double* a = res + cols * r;
      double* b = a + cols;
      Index j = 0;
      for (; j + 2 <= cols; j += 2) {
        const __m128d u = _mm_loadu_pd(from + ld * j + r), v = _mm_loadu_pd(from + ld * (j + 1) + r);
        _mm_stream_pd(a + j, _mm_unpacklo_pd(u, v));
        _mm_stream_pd(b + j, _mm_unpackhi_pd(u, v));
      }
    }
  }
#else
  (void)stream;
#endif
  for (; r < len; ++r) {
    double* row = res + cols * r;
    for (Index j = 0; j < cols; ++j) row[j] = from[ld * j + r];
  }
}

// Non-temporal stores are weakly ordered: each thread fences its own before
// its block counts as written.
inline void stream_fence() {
#ifdef __SSE2__
  _mm_sfence();
#endif
}

// Runs rows(b, first) over every row of `mat` in blocks (for_row_blocks()),
// each RowBlock b holding the block's rows of the first `cols` columns of
// `mat` and, for the result `res` (in the layout of `mat`, `result_cols`
// columns), the block's rows to write, both column-major with the rows in
// the inner loop; `first` is b's first row in `mat`. A column-major `mat` is
// read in place. A row-major one is staged a few rows at a time
// (staged_rows()) through two small column-major buffers per thread: its
// rows in, the results out, written back into rows of `res`. So every
// computation reads and writes column-major blocks, and its rows, computed
// alike whatever block holds them, give the same bits in either layout.
template <class Rows>
bool for_rows_in_columns(Host& host, const Matrix& mat, Index cols, double* res, Index result_cols,
                         double cells, Rows rows, bool interruptible = true) {
  const Index n = mat.nrow;
  if (!mat.row_major) {
    return for_row_blocks(
        host, n, cells, [&](Index i0, Index i1) { rows(RowBlock{mat.x, res, n, i0, i1 - i0}, i0); },
        interruptible);
  }
  if (n <= 0) return true;
  const Index L = staged_rows(n, cols, result_cols), ld = staged_stride(L);
  const Index per_thread = ld * (cols + result_cols);
  // a result of more than 8 MB: beyond the caches of most processors
  const bool stream = res != nullptr && n * result_cols >= (Index(1) << 20);
  // the plan is made once: the thread setting may change meanwhile (another
  // thread of the host may set it), and the buffers are the plan's
  const RowBlocks plan = plan_row_blocks(n, cells);
  double* buffers = host.scratch(per_thread * plan.threads);
  return run_row_blocks(
      host, n, plan,
      [&](Index i0, Index i1, int thread) {
        double* in = buffers + per_thread * thread;
        double* out = in + ld * cols;
        for (Index s0 = i0; s0 < i1; s0 += L) {
          const Index len = std::min(L, i1 - s0);
          stage_rows(mat.x + mat.ncol * s0, mat.ncol, len, cols, in, ld);
          rows(RowBlock{in, out, ld, 0, len}, s0);
          if (res != nullptr) unstage_rows(out, ld, len, result_cols, res + result_cols * s0, stream);
        }
        if (stream) stream_fence();
      },
      interruptible);
}

}  // namespace lumevita

#endif
