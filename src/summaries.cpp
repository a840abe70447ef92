// Summaries of the curves the rows draw: quantiles of the event time,
// restricted means, and event times sampled by inversion.
//
// Each kernel works on a range of rows [i0, i1) of column-major curves and
// results (a row-major matrix staged by blocks, for_rows_in_columns()), so
// that ranges can go to threads. Rows are taken in blocks;
// within a block the grid columns are swept in storage order with the rows in
// the inner loop, and what a row carries from one column to the next lives in
// small arrays on the stack.
#include "grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace lumevita {

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const int block_rows = 256;

// The grid and the rows, and the method that joins the points. Piece k runs
// from the previous point (the origin (0, 1) for k = 0) to (times[k], column k).
// The results have n rows too.
struct Curves {
  const double* mat;
  Index n;
  const double* times;
  int T;
  InterpMethod how;

  const double* col(int k) const { return mat + n * k; }
};

// expm1(w) / w: 1 at w == 0 (its limit), 0 at w == -Inf.
inline double expm1_ratio(double w) { return w == 0 ? 1.0 : std::expm1(w) / w; }

// ---- quantiles and sampled times --------------------------------------------

// The first time at which the piece from (x0, a) to (x1, b) gets down to
// `level`, given a > level >= b. Under const_haz a piece that ends at 0 is 0
// at once (a * 0^u), so it gets there at its start.
inline double piece_crossing(InterpMethod how, double x0, double x1, double a, double b,
                             double level) {
  if (how == const_surv) return x1;
  if (how == const_haz && b == 0) return x0;
  if (b == level) return x1;
  if (how == const_dens) return x0 + (x1 - x0) * ((a - level) / (a - b));
  return x0 + (x1 - x0) * (log_ratio(level, a) / log_ratio(b, a));
}

// The same past the grid, for a curve still above `level` at both end points
// (x0, a) and (x1, b). A rising const_dens end drops to 0 right after x1; a
// rising const_haz end stays at 1; a falling const_haz end never reaches 0.
inline double tail_crossing(InterpMethod how, double x0, double x1, double a, double b,
                            double level) {
  const double len = x1 - x0;
  if (how == const_surv || len == 0 || !(level >= 0)) return infinity;
  if (how == const_dens) {
    if (a > b) return x1 + len * ((b - level) / (a - b));
    return a == b ? infinity : x1;
  }
  if (a > b) return x1 + len * (log_ratio(level, b) / log_ratio(b, a));
  return infinity;
}

// The way a row's curve goes to its levels: down (survival, from 1 at the
// origin) or up (cumulative incidence, a step function from 0 before its
// first time). Each compares the stored value with the level itself, so that
// a value equal to a level reaches it, to the last bit.
struct Falling {
  static bool at_origin(double level) { return level >= 1; }
  static bool reached(double value, double level) { return level >= value; }
  static bool short_of(double value, double level) { return value > level; }
  static double none() { return -infinity; }
};
struct Rising {
  static bool at_origin(double level) { return level <= 0; }
  static bool reached(double value, double level) { return level <= value; }
  static bool short_of(double value, double level) { return value < level; }
  static double none() { return infinity; }
};

// For every row of [i0, i1), the first time its curve gets to each of its
// levels, written where the levels say. A Levels gives count() levels per row,
// level(i, m) in the order the curve meets them (descending for a falling
// curve, ascending for a rising one), and out(i, m), the cell of the answer;
// the answer for level m may overwrite level m itself. A NaN value met before
// the curve gets to a level is that level's answer. A rising curve is a step
// function: it takes c.how == const_surv.
template <class Direction = Falling, class Levels>
void crossing_rows(const Curves& c, const Levels& lv, Index i0, Index i1) {
  const int K = lv.count();
  int next[block_rows];     // the row's first level not reached yet
  double above[block_rows]; // that level, Direction::none() once there is none
  double ones[block_rows];  // the origin's survival
  std::fill(ones, ones + block_rows, 1.0);
  for (Index b0 = i0; b0 < i1; b0 += block_rows) {
    const int B = static_cast<int>(std::min<Index>(block_rows, i1 - b0));
    int open = 0;
    for (int r = 0; r < B; ++r) {
      const Index i = b0 + r;
      int m = 0;
      for (; m < K && Direction::at_origin(lv.level(i, m)); ++m) lv.out(i, m) = 0;  // S(0) = 1, F(0-) = 0
      next[r] = m;
      above[r] = m < K ? lv.level(i, m) : Direction::none();
      open += m < K;
    }
    for (int k = 0; k < c.T && open > 0; ++k) {
      const double* s = c.col(k) + b0;
      const double* a = k > 0 ? c.col(k - 1) + b0 : ones;
      const double x0 = k > 0 ? c.times[k - 1] : 0.0, x1 = c.times[k];
      for (int r = 0; r < B; ++r) {
        if (Direction::short_of(s[r], above[r])) continue;
        int m = next[r];
        if (m == K) continue;  // a NaN after the last level
        const Index i = b0 + r;
        const double b = s[r];
        if (std::isnan(b)) {
          for (; m < K; ++m) lv.out(i, m) = b;
        } else {
          for (; m < K && Direction::reached(b, lv.level(i, m)); ++m) {
            lv.out(i, m) = piece_crossing(c.how, x0, x1, a[r], b, lv.level(i, m));
          }
        }
        next[r] = m;
        above[r] = m < K ? lv.level(i, m) : Direction::none();
        open -= m == K;
      }
    }
    if (open == 0) continue;
    const int T = c.T;
    const double* s1 = c.col(T - 1) + b0;
    const double* s0 = T >= 2 ? c.col(T - 2) + b0 : ones;
    const double x0 = T >= 2 ? c.times[T - 2] : 0.0, x1 = c.times[T - 1];
    for (int r = 0; r < B; ++r) {
      const Index i = b0 + r;
      for (int m = next[r]; m < K; ++m) {
        lv.out(i, m) = tail_crossing(c.how, x0, x1, s0[r], s1[r], lv.level(i, m));
      }
    }
  }
}

// Levels shared by all rows, descending, each with its result column.
struct SharedLevels {
  const double* levels;
  const int* column;
  int K;
  double* res;
  Index n;

  int count() const { return K; }
  double level(Index, int m) const { return levels[m]; }
  double& out(Index i, int m) const { return res[n * column[m] + i]; }
};

// One level per row, the uniform in the row's cell, replaced by its time.
struct DrawLevels {
  double* cells;

  int count() const { return 1; }
  double level(Index i, int) const { return cells[i]; }
  double& out(Index i, int) const { return cells[i]; }
};

// ---- restricted means -------------------------------------------------------

// The area under a whole piece of width d from a to b.
template <InterpMethod how>
inline double piece_area(double a, double b, double d) {
  if (how == const_surv) return a * d;
  if (how == const_dens) return d * (0.5 * (a + b));
  // d times the logarithmic mean of a and b; 0 when the curve is 0 inside
  if (a == 0) return 0.0;
  if (a == b) return a * d;
  return d * ((b - a) / log_ratio(b, a));
}

// The area under the first h (0 < h < d) of that piece.
template <InterpMethod how>
inline double part_area(double a, double b, double d, double h) {
  if (how == const_surv) return a * h;
  if (how == const_dens) return h * (0.5 * (a + (a + (b - a) * (h / d))));
  if (a == 0) return 0.0;
  if (a == b) return a * h;
  return a * h * expm1_ratio(log_ratio(b, a) * (h / d));
}

// The area under the curve from x1 to x1 + h (h > 0, +Inf included) past the
// grid, whose end points are (x0, a) and (x1, b).
template <InterpMethod how>
inline double tail_area(double a, double b, double len, double h) {
  if (!(b > 0)) return 0.0;
  if (how == const_surv || len == 0 || a == b) return b * h;
  if (how == const_dens) {
    if (a < b) return 0.0;
    const double hz = len * (b / (a - b));  // the line's zero crossing
    if (h >= hz) return hz * (0.5 * b);
    return h * (0.5 * (b + (b - (a - b) * (h / len))));
  }
  const double lr = log_ratio(b, a);
  if (a > b) {
    if (h == infinity) return b * (len / -lr);
    return b * h * expm1_ratio(lr * (h / len));
  }
  // A rising end is held at 1 from hs on.
  if (b >= 1) return h;
  const double l1 = log_ratio(1.0, b);
  const double hs = len * (l1 / lr);
  if (h <= hs) return b * h * expm1_ratio(lr * (h / len));
  return hs * ((1 - b) / l1) + (h - hs);
}

// A running integral with a piece added. A NaN stays; a NaN right end makes
// the piece NaN whatever its area (a NaN left end is the last piece's right
// end, already in the running value).
inline double add_area(double acc, double b, double area) {
  return std::isnan(acc) ? acc : std::isnan(b) ? b : acc + area;
}

// Restricted means of the rows [i0, i1) up to each tau, ascending and > 0
// (+Inf included), each with its result column.
template <InterpMethod how>
void rmst_rows_by(const Curves& c, const double* tau, const int* column, int K, double* res,
                  Index i0, Index i1) {
  double acc[block_rows];
  double ones[block_rows];
  std::fill(ones, ones + block_rows, 1.0);
  const Index n = c.n;
  for (Index b0 = i0; b0 < i1; b0 += block_rows) {
    const int B = static_cast<int>(std::min<Index>(block_rows, i1 - b0));
    std::fill(acc, acc + B, 0.0);
    int m = 0;
    for (int k = 0; k < c.T && m < K; ++k) {
      const double* s = c.col(k) + b0;
      const double* a = k > 0 ? c.col(k - 1) + b0 : ones;
      const double x0 = k > 0 ? c.times[k - 1] : 0.0, x1 = c.times[k];
      const double d = x1 - x0;
      for (; m < K && tau[m] < x1; ++m) {
        double* out = res + n * column[m] + b0;
        const double h = tau[m] - x0;
        for (int r = 0; r < B; ++r) out[r] = add_area(acc[r], s[r], part_area<how>(a[r], s[r], d, h));
      }
      for (int r = 0; r < B; ++r) acc[r] = add_area(acc[r], s[r], piece_area<how>(a[r], s[r], d));
      for (; m < K && tau[m] == x1; ++m) {
        double* out = res + n * column[m] + b0;
        for (int r = 0; r < B; ++r) out[r] = acc[r];
      }
    }
    if (m == K) continue;
    const int T = c.T;
    const double* s1 = c.col(T - 1) + b0;
    const double* s0 = T >= 2 ? c.col(T - 2) + b0 : ones;
    const double x0 = T >= 2 ? c.times[T - 2] : 0.0, x1 = c.times[T - 1];
    for (; m < K; ++m) {
      double* out = res + n * column[m] + b0;
      const double h = tau[m] - x1;
      for (int r = 0; r < B; ++r) {
        out[r] = std::isnan(acc[r]) ? acc[r] : acc[r] + tail_area<how>(s0[r], s1[r], x1 - x0, h);
      }
    }
  }
}

// ---- the kernels --------------------------------------------------------------

// Quantiles: levels[0 .. K_valid) not NaN, in the order the curves meet them
// (descending for survival, ascending for incidence, which rises as a step
// function), the rest written as they are (NaN); column[m] is where level m
// goes.
template <class Direction>
void quantile_rows(const Curves& c, const double* levels, const int* column, int K, int K_valid,
                   double* res, Index i0, Index i1) {
  for (int m = K_valid; m < K; ++m) {
    std::fill(res + c.n * column[m] + i0, res + c.n * column[m] + i1, levels[m]);
  }
  crossing_rows<Direction>(c, SharedLevels{levels, column, K_valid, res, c.n}, i0, i1);
}

// Restricted means: tau[0 .. K_valid) ascending and > 0, the rest fixed values
// (0 for tau == 0, NaN for NaN and negative tau).
void rmst_rows(const Curves& c, const double* tau, const int* column, int K, int K_valid,
               double* res, Index i0, Index i1) {
  for (int m = K_valid; m < K; ++m) {
    std::fill(res + c.n * column[m] + i0, res + c.n * column[m] + i1, tau[m]);
  }
  switch (c.how) {
    case const_surv:
      rmst_rows_by<const_surv>(c, tau, column, K_valid, res, i0, i1);
      break;
    case const_dens:
      rmst_rows_by<const_dens>(c, tau, column, K_valid, res, i0, i1);
      break;
    case const_haz:
      rmst_rows_by<const_haz>(c, tau, column, K_valid, res, i0, i1);
      break;
  }
}

// Sampled times: the uniforms in cells [q0, q1) of res (n x size, in storage
// order) become their times. Every cell is a draw of its own, so the cells,
// not the rows, are cut into blocks: a few curves drawn many times split as
// finely as many curves.
void sample_cells(const Curves& c, double* res, Index q0, Index q1) {
  for (Index j = q0 / c.n; j * c.n < q1; ++j) {
    const Index i0 = std::max<Index>(q0 - j * c.n, 0), i1 = std::min(q1 - j * c.n, c.n);
    crossing_rows(c, DrawLevels{res + c.n * j}, i0, i1);
  }
}

// The same from a row-major matrix (`T` grid columns), its rows staged a few
// at a time into `in` (for_rows_in_columns()): a block of cells stages each
// stretch of the rows it draws for once, for all its columns of draws.
void sample_cells_staged(const Matrix& mat, const double* times, int T, InterpMethod how, double* res,
                         Index q0, Index q1, double* in, Index L, Index ld) {
  const Index n = mat.nrow;
  const Index j0 = q0 / n, j1 = (q1 - 1) / n;
  const Index r0 = j0 == j1 ? q0 - j0 * n : 0, r1 = j0 == j1 ? q1 - j0 * n : n;
  const Curves c{in, ld, times, T, how};
  for (Index s0 = r0; s0 < r1; s0 += L) {
    const Index len = std::min(L, r1 - s0);
    bool staged = false;
    for (Index j = j0; j <= j1; ++j) {
      const Index i0 = std::max(std::max<Index>(q0 - j * n, 0), s0);
      const Index i1 = std::min(std::min(q1 - j * n, n), s0 + len);
      if (i0 >= i1) continue;
      if (!staged) stage_rows(mat.x + mat.ncol * s0, mat.ncol, len, T, in, ld);
      staged = true;
      crossing_rows(c, DrawLevels{res + n * j + s0}, i0 - s0, i1 - s0);
    }
  }
}

// ---- checks -------------------------------------------------------------------

// The checks every summary makes before anything is read, and its result;
// survival curves hold 1 at a grid time 0.
Problem summary_checks(Matrix mat, Vector times, Vector columns, const char* name, bool survival = true) {
  if (columns.n > INT_MAX) return problem(too_many_columns, columns.n, INT_MAX, 0, name);
  if (times.n > mat.ncol) return problem(times_outrun_columns, times.n, mat.ncol);
  const Problem start = survival ? check_start_at_zero(mat, times, "surv") : success;
  if (!start.ok()) return start;
  if (mat.nrow > 0 && columns.n > 0 && times.n == 0) return problem(empty_summary_grid);
  return success;
}

// The work of `rows` rows (or draws) of a summary, in the cells of cheap
// arithmetic by which the threads and the blocks are chosen (sweep_work() in
// grid.h): each row walks at most the whole grid, at `per_grid_cell` a grid
// column, and computes each of its K answers, at a pow or a log and an expm1
// under const_haz (as much as a cell of survival_at() there) and a few
// operations otherwise. The walk often stops early, so this is a bound; the
// answers are always all computed, and with many of them they are the work.
double summary_work(Index rows, int T, double per_grid_cell, Index K, InterpMethod how) {
  const double per_answer = how == const_haz ? 40 : 2;
  return static_cast<double>(rows) * (T * per_grid_cell + static_cast<double>(K) * per_answer);
}

// Runs a kernel over every block of rows, each on whichever thread takes it,
// into the `K` columns of `res`.
template <class Kernel>
Problem run_summary(Host& host, Matrix mat, Vector times, InterpMethod how, double* res, Index K,
                    double work, Kernel kernel) {
  const int T = length_of(times);
  return finished(for_rows_in_columns(host, mat, T, res, K, work, [&](const RowBlock& b, Index) {
    kernel(Curves{b.mat, b.n, times.x, T, how}, b.res, b.i0, b.i0 + b.len);
  }));
}

// Positions 0 .. K-1 with those that pass `valid` first, in ascending order of
// `key` (a stable order, so that ties keep their columns' order).
template <class Valid>
int order_keys(const std::vector<double>& key, std::vector<int>& pos, Valid valid) {
  pos.resize(key.size());
  std::iota(pos.begin(), pos.end(), 0);
  auto mid = std::stable_partition(pos.begin(), pos.end(), [&](int j) { return valid(key[j]); });
  std::stable_sort(pos.begin(), mid, [&](int x, int y) { return key[x] < key[y]; });
  return static_cast<int>(mid - pos.begin());
}

}  // namespace

namespace {

// A result column per element of `at`, taken in ascending order of those
// that pass `valid`: kernel(c, keys, column, K, K_valid, out, i0, i1) gets
// key(x, valid) of each, the valid ones first, and where each goes.
// `per_grid_cell`: the work of a row at each grid column (summary_work()).
template <class Valid, class Key, class Kernel>
Problem summary_columns(Host& host, Matrix mat, Vector times, Vector at, const char* name,
                        InterpMethod how, double per_grid_cell, Valid valid, Key key, Kernel kernel,
                        bool survival = true) {
  const Problem p = summary_checks(mat, times, at, name, survival);
  if (!p.ok()) return p;
  const int K = length_of(at);
  double* res = result_for(host, mat, mat.nrow, K);
  if (mat.nrow * K == 0) return success;
  std::vector<double> x(at.x, at.x + K);
  std::vector<int> pos;
  const int n_valid = order_keys(x, pos, valid);
  std::vector<double> keys(K);
  for (int m = 0; m < K; ++m) keys[m] = key(x[pos[m]], m < n_valid);
  const double work = summary_work(mat.nrow, length_of(times), per_grid_cell, K, how);
  return run_summary(host, mat, times, how, res, K, work, [&](const Curves& c, double* out, Index i0, Index i1) {
    kernel(c, keys.data(), pos.data(), K, n_valid, out, i0, i1);
  });
}

}  // namespace

// The numbers of a summary's curves and of what it is asked at, as the
// exported functions check them: survival curves and their grid first;
// incidence curves after their grid and the levels.
Problem check_summary(Host& host, Matrix mat, Vector times, Vector at, double upper, const char* name,
                      bool survival = true) {
  Problem p = survival ? check_curves(host, mat, times) : check_grid_times(times, mat.ncol, "times");
  if (p.ok()) p = check_numbers_in(at, 0, upper, name);
  if (p.ok() && !survival) p = check_probabilities(host, mat, true, "cif");
  return p;
}

// Levels 1 - p in descending order: p ascending. The walk compares each grid
// value with the row's next level.
Problem survival_quantiles(Host& host, Matrix mat, Vector times, Vector probs, InterpMethod how) {
  const Problem p = check_summary(host, mat, times, probs, 1, "probs");
  if (!p.ok()) return p;
  return summary_columns(
      host, mat, times, probs, "probs", how, 1, [](double x) { return !std::isnan(x); },
      [](double x, bool valid) { return valid ? 1 - x : x; }, quantile_rows<Falling>);
}

// Levels p in ascending order, met by incidence that rises to them.
Problem incidence_quantiles(Host& host, Matrix mat, Vector times, Vector probs) {
  const Problem p = check_summary(host, mat, times, probs, 1, "probs", false);
  if (!p.ok()) return p;
  return summary_columns(
      host, mat, times, probs, "probs", const_surv, 1, [](double x) { return !std::isnan(x); },
      [](double x, bool) { return x; }, quantile_rows<Rising>, false);
}

// Horizons above 0 in ascending order; 0 for a horizon 0. The walk adds the
// area of each piece (a log under const_haz).
Problem restricted_means(Host& host, Matrix mat, Vector times, Vector tau, InterpMethod how) {
  const Problem p = check_summary(host, mat, times, tau, infinity, "tau");
  if (!p.ok()) return p;
  return summary_columns(
      host, mat, times, tau, "tau", how, how == const_haz ? 20 : 1, [](double x) { return x > 0; },
      [](double x, bool valid) { return valid ? x : x == 0 ? 0.0 : std::isnan(x) ? x : nan_value; },
      rmst_rows);
}

// From a row-major matrix the times are computed into a column-major copy
// of the result, since the draws fill the cells in that order (as R's
// runif(n * size) fills its matrix), and then written back by rows; the
// matrix itself is read where it lies (sample_cells_staged()).
Problem sample_event_times(Host& host, Matrix mat, Vector times, double size, InterpMethod how) {
  Problem p = check_curves(host, mat, times);
  if (!p.ok()) return p;
  if (!(size >= 0 && size <= INT_MAX && size == std::floor(size))) {
    return problem(bad_size, 0, INT_MAX);
  }
  const int draws = static_cast<int>(size);
  p = summary_checks(mat, times, Vector{nullptr, draws}, "size");
  if (!p.ok()) return p;
  double* res = result_for(host, mat, mat.nrow, draws);
  const Index n = mat.nrow, cells = n * draws;
  if (cells == 0) return success;
  double* cells_out = mat.row_major ? host.scratch(cells) : res;
  // All draws first, on this thread, in storage order: the same numbers as
  // runif(n * size).
  if (!host.uniforms(cells_out, cells)) return problem(interrupted);
  const int T = length_of(times);
  const double work = summary_work(cells, T, 1, 1, how);
  if (!mat.row_major) {
    const Curves c{mat.x, n, times.x, T, how};
    return finished(
        for_row_blocks(host, cells, work, [&](Index q0, Index q1) { sample_cells(c, cells_out, q0, q1); }));
  }
  const Index L = staged_rows(n, T, 0), ld = staged_stride(L);
  const RowBlocks plan = plan_row_blocks(cells, work);  // once: the buffers are the plan's
  double* buffers = host.scratch(ld * T * plan.threads);
  if (!run_row_blocks(host, cells, plan, [&](Index q0, Index q1, int thread) {
        sample_cells_staged(mat, times.x, T, how, cells_out, q0, q1, buffers + ld * T * thread, L, ld);
      })) {
    return problem(interrupted);
  }
  const bool stream = cells >= (Index(1) << 20);
  return finished(for_row_blocks(host, n, static_cast<double>(cells), [&](Index i0, Index i1) {
    unstage_rows(cells_out + i0, n, i1 - i0, draws, res + Index(draws) * i0, stream);
    if (stream) stream_fence();
  }));
}

}  // namespace lumevita
