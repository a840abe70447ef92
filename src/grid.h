// What the interpolations at new times share: the method key, the checks of
// the grid against the matrix, the forward-only grid cursor, the choice of
// case for each evaluation time, and the sweep that hands each case to a
// quantity's formulas.
//
// The cursor and the case depend only on `times` and `new_times`, never on the
// row: every row walks the grid identically. So the grid is walked once per
// evaluation time, and the rows are then swept in the inner loop, reading the
// columns around the cursor and writing the result column contiguously. A
// block of rows walks the grid by itself, so blocks can run on any thread.
#ifndef LUMEVITA_GRID_H
#define LUMEVITA_GRID_H

#include "core.h"

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumevita {

inline void copy_column(double* out, const double* from, Index n) {
  for (Index i = 0; i < n; ++i) out[i] = from[i];
}

inline void fill_column(double* out, Index n, double value) {
  for (Index i = 0; i < n; ++i) out[i] = value;
}

// The exported rules (one_curve) in the interpolations: where the curve is
// at 0 on the stretch a value is taken from, the density is 0 and the hazard
// infinite (under const_surv, whose hazard at a grid time is the discrete one
// of the step, 1: every survivor lost). A const_haz piece that starts or ends
// at 0 is 0 inside (a * 0^u), so its mass is a point mass at its start, which
// no density shows. Where a const_dens line reaches 0 the hazard is infinite
// and the density the line's slope (the limits from the left). A flat
// const_dens end stays flat up to t = Inf, and a rising const_haz end held at
// 1 has hazard and density 0. Const_haz hazards keep their digits on nearly
// flat pieces (log_ratio). The plain routines keep the formulas as they
// stand, with the survival floor below.

// Survival below this stands in for 0 in the logarithms of the hazard and
// density under const_haz, in the plain routines.
const double survival_floor = 1e-12;

// Ratio R / L of an interval's end survivals, with R <= 0 replaced by the
// floor, or by L itself when L is already below the floor (ratio 1).
inline double floored_ratio(double L, double R) {
  if (R <= 0) return (L < survival_floor ? L : survival_floor) / L;
  return R / L;
}

// log(num / den) for num, den > 0. Near 1 the rounding of the quotient would
// cost the logarithm most of its digits; num - den is exact there (Sterbenz)
// and log1p keeps them.
inline double log_ratio(double num, double den) {
  const double r = num / den;
  if (r > 0.5 && r < 2) return std::log1p((num - den) / den);
  return std::log(r);
}

// Under const_haz, the curve u of the way along a piece that starts at a and
// ends at q times a (u > 1: past the piece's end).
inline double exp_curve(double a, double q, double u) { return a * std::pow(q, u); }

// The constant hazard of a const_haz piece of length len from a to b (both
// above 0), to full precision however flat the piece.
inline double piece_hazard(double a, double b, double len) { return -log_ratio(b, a) / len; }

// After the grid under const_dens, the line through the end points (T0, P)
// and (T1, S) carries on: it falls by r a unit of time and reaches 0 at z
// (never, z = +Inf, when it is flat: r == 0 and S > 0). It is gone (0) once
// survival has reached 0 or t has reached z. The plain routines take the
// formulas as they stand, so that a flat line is gone at t = Inf (where
// t >= z) and its height there is NaN; the exported ones keep it at S.
struct EndLine {
  double T1, S, r, z;

  EndLine(double T0, double T1_, double P, double S_)
      : T1(T1_), S(S_), r((P - S_) / (T1_ - T0)), z(T1_ + S_ / r) {}

  template <class Rules>
  bool gone(double t) const {
    return (S <= 0) | ((t >= z) & (!Rules::one_curve | (r != 0)));
  }
  template <class Rules>
  double height(double t) const {
    return Rules::one_curve && r == 0 ? S : S - (t - T1) * r;
  }
};

// 1 for x >= 1 and for NaN, +0 for x <= 0 (-0 included). The argument order
// matters: std::min(a, b) returns a unless b < a.
inline double unit_clamp(double x) { return std::max(0.0, std::min(1.0, x)); }

// The NA rule of the exported functions: a value computed from x (and y) is x,
// or else y, when that is NA or NaN, so a missing input is never turned into a
// number by a guard, a clamp or the survival floor, and NA stays NA. The plain
// routines (na_rule false) compute the formulas alone.
template <bool na_rule>
inline double missing_or(double value, double x) {
  return na_rule && x != x ? x : value;
}
template <bool na_rule>
inline double missing_or(double value, double x, double y) {
  return missing_or<na_rule>(missing_or<na_rule>(value, y), x);
}

// The grid sizes the matrix and the evaluation times must allow: `times` may
// not outrun the columns of `mat`, and the evaluation times give the result
// its columns, whose count must fit a C int.
inline Problem check_grid(Matrix mat, Vector times, Vector new_times) {
  if (times.n > mat.ncol) return problem(times_outrun_columns, times.n, mat.ncol);
  if (new_times.n > INT_MAX) return problem(too_many_columns, new_times.n, INT_MAX, 0, "new_times");
  return success;
}

// Lengths fit in an int once check_grid() has passed: `times` has no more
// elements than `mat` has columns, and `new_times` at most INT_MAX.
inline int length_of(Vector x) { return static_cast<int>(x.n); }

// Forward-only position in the grid: the last grid time passed so far
// (-1: none yet). Where several grid times equal t it stops on the last.
// A NaN t or grid time stops the advance (the comparison is false).
struct GridCursor {
  const double* times;
  int T;
  int c;

  void advance(double t) {
    while (c < T - 1 && times[c + 1] <= t) ++c;
  }
};

enum GridCase { origin_case, before_grid, grid_time, between, after_grid };

// One evaluation time placed on the grid; `c` is the cursor after it.
struct GridStep {
  GridCase kind;
  int c;
};

// The cases of an evaluation time, in order: t == 0 (also -0; never NaN)
// leaves the cursor alone; otherwise the cursor advances and the first of
// before-grid, grid-time, after-grid and between that holds is taken.
class GridWalk {
 public:
  GridWalk(const double* times, int T) : cur_{times, T, -1} {}

  GridStep step(double t) {
    if (t == 0) return GridStep{origin_case, cur_.c};
    cur_.advance(t);
    const int c = cur_.c;
    if (c == -1) return GridStep{before_grid, c};
    if (t == cur_.times[c]) return GridStep{grid_time, c};
    if (c == cur_.T - 1) return GridStep{after_grid, c};
    return GridStep{between, c};
  }

 private:
  GridCursor cur_;
};

// A row-indexed survival column: a column of `mat`, or the survival 1 of the
// implicit origin (time 0).
struct SurvColumn {
  const double* x;
  double operator()(Index i) const { return x[i]; }
};
struct OriginSurv {
  double operator()(Index) const { return 1.0; }
};

// The interval that starts at time 0, for the hazard and density at t = 0:
// up to times[0] when it is positive; otherwise up to times[1], the grid being
// taken to start at (0, 1). `end_col` is the column at its end, -1 when there
// is no such interval.
struct OriginInterval {
  double w;
  int end_col;
};

inline OriginInterval origin_interval(const double* times, int T) {
  if (times[0] > 0) return OriginInterval{times[0], 0};
  if (T >= 2) return OriginInterval{times[1], 1};
  return OriginInterval{0.0, -1};
}

// The evaluation times in the order they are taken: `order` lists the result
// columns by ascending time (null: as given). Only the first `count` of them
// are computed; the exported functions put NaN times last, up to `total`, and
// fill their columns with them (fill_missing_columns()).
struct TimeOrder {
  const double* t;
  const int* order;
  int count, total;

  int column(int k) const { return order ? order[k] : k; }
};

// The result column of a missing evaluation time holds that time: NA or NaN.
inline void fill_missing_columns(const RowBlock& b, const TimeOrder& at) {
  for (int k = at.count; k < at.total; ++k) {
    const int j = at.column(k);
    fill_column(b.out(j), b.len, at.t[j]);
  }
}

// The hazard and the density at t = 0 are alike: the constant density or
// hazard of the interval that starts at time 0, where survival is 1. Under the
// exported rules a const_haz interval that ends at 0 is 0 inside: `dead` is
// the quantity's value there.
template <class Rules>
void origin_rate(double* out, Index n, InterpMethod how, double w, const double* v,
                 double dead) {
  if (how == const_surv || v == nullptr) {
    fill_column(out, n, 0.0);
  } else if (how == const_dens) {
    for (Index i = 0; i < n; ++i) out[i] = missing_or<Rules::na_rule>((1 - v[i]) / w, v[i]);
  } else if (Rules::one_curve) {
    for (Index i = 0; i < n; ++i) {
      const double x = v[i];
      out[i] = missing_or<Rules::na_rule>(x > 0 ? piece_hazard(1.0, x, w) : dead, x);
    }
  } else {
    for (Index i = 0; i < n; ++i) {
      const double x = v[i];
      out[i] = missing_or<Rules::na_rule>(-std::log(x > 0 ? x : survival_floor) / w, x);
    }
  }
}

// After the grid under const_dens in the plain routines, the hazard and the
// density both follow the end line: 0 once survival has reached 0 or t has
// reached z (a NaN t, r or z included); otherwise value(line, t). Both arms
// are computed, then one is chosen, so that the loop has no branch.
template <class S0, class S1, class Value>
void plain_after_grid_line(double* out, Index n, double t, double T0, double T1, S0 s0, S1 s1,
                           Value value) {
  for (Index i = 0; i < n; ++i) {
    const EndLine e(T0, T1, s0(i), s1(i));
    const double v = value(e);
    const bool live = !(e.S <= 0) & (t < e.z);
    out[i] = live ? v : 0.0;
  }
}

// What the hazard and density formulas share: the method, the row count and
// the interval that starts at time 0, which gives both their value at t = 0.
template <class Rules>
struct RateFormulas {
  InterpMethod how;
  Index n;
  double start_w;
  const double* start_v;

  RateFormulas(InterpMethod method, const RowBlock& b, OriginInterval start)
      : how(method),
        n(b.len),
        start_w(start.w),
        start_v(start.end_col < 0 ? nullptr : b.in(start.end_col)) {}
};

// Walks the grid once per evaluation time and hands the case, with the
// columns and times it needs, to the quantity's formulas, each of which fills
// one result column over the block's rows:
//   origin(out)                              t == 0
//   grid_time(out, a, delta, p)              t == times[c]; p: the previous point's
//                                            column (SurvColumn, or OriginSurv for c == 0)
//   between(out, a, b, t, left, right)       times[c] < t < times[c + 1], a a SurvColumn;
//                                            also before times[0], from the origin:
//                                            a = OriginSurv and left = 0, exact since
//                                            t - 0 == t and t0 - 0 == t0
//   after_grid(out, t, T0, T1, s0, s1)       the end points: the last two grid points,
//                                            or the origin and the only one
//
// The columns of missing times are filled first (fill_missing_columns()).
// Before each case, check.before_reading(c) is told the last column it may
// read (see ColumnCheck).
template <class Formulas, class Check>
void sweep_new_times(const RowBlock& b, const double* times, int T, const TimeOrder& at,
                     const Formulas& f, Check& check) {
  fill_missing_columns(b, at);
  GridWalk walk(times, T);
  for (int k = 0; k < at.count; ++k) {
    const int j = at.column(k);
    const double t = at.t[j];
    const GridStep s = walk.step(t);
    double* out = b.out(j);
    const int c = s.c;
    switch (s.kind) {
      case origin_case:  // the rates read the interval from 0 (origin_interval())
        check.before_reading(std::min(1, T - 1));
        f.origin(out);
        break;
      case before_grid:  // between the origin (0, 1) and the first grid point
        check.before_reading(0);
        f.between(out, OriginSurv{}, b.in(0), t, 0.0, times[0]);
        break;
      case grid_time:
        check.before_reading(c);
        if (c >= 1) {
          f.grid_time(out, b.in(c), times[c] - times[c - 1], SurvColumn{b.in(c - 1)});
        } else {
          f.grid_time(out, b.in(c), times[0], OriginSurv{});
        }
        break;
      case between:
        check.before_reading(c + 1);
        f.between(out, SurvColumn{b.in(c)}, b.in(c + 1), t, times[c], times[c + 1]);
        break;
      case after_grid:
        check.before_reading(T - 1);
        if (T >= 2) {
          f.after_grid(out, t, times[T - 2], times[T - 1], SurvColumn{b.in(T - 2)},
                       SurvColumn{b.in(T - 1)});
        } else {
          f.after_grid(out, t, 0.0, times[0], OriginSurv{}, SurvColumn{b.in(0)});
        }
        break;
    }
  }
}

// A result cell costs a few instructions under const_surv and const_dens, and
// a pow or a log (about a hundred) under const_haz: the work that decides how
// many threads a sweep gets.
inline double sweep_work(Index n, int M, InterpMethod how) {
  return static_cast<double>(n) * M * (how == const_haz ? 40 : 1);
}

// Whether any of the n values lies outside [0, 1]; NaN does not (its
// comparisons are false), nor does -0. It runs beside a memory-bound sweep,
// so it must read faster than memory: with SSE2 the comparisons' masks are
// or-ed, four values a step in two chains (a count of failures as 1.0s, as
// in checks.cpp, is what GCC vectorizes otherwise, but its chain of
// additions reads three times slower).
inline bool any_outside_unit(const double* v, Index n) {
  Index i = 0;
  bool bad = false;
#ifdef __SSE2__
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
  for (; i + 4 <= n; i += 4) {
    const __m128d x = _mm_loadu_pd(v + i), y = _mm_loadu_pd(v + i + 2);
    a = _mm_or_pd(a, _mm_or_pd(_mm_cmplt_pd(x, zero), _mm_cmpgt_pd(x, one)));
    b = _mm_or_pd(b, _mm_or_pd(_mm_cmplt_pd(y, zero), _mm_cmpgt_pd(y, one)));
  }
  bad = _mm_movemask_pd(_mm_or_pd(a, b)) != 0;
#endif
  double count = 0;
  for (; i < n; ++i) count += ((v[i] < 0) | (v[i] > 1)) ? 1.0 : 0.0;
  return bad || count != 0;
}

// The exported functions refuse survival outside [0, 1] without a pass of its
// own over the matrix: a block checks its rows of each column right before
// the sweep first reads that column, which the check brings into the cache
// for it (the exported sweep takes the times in ascending order, so it reads
// the grid forward), and at its end the columns the sweep never read.
class ColumnCheck {
 public:
  ColumnCheck(const RowBlock& b, Index ncol) : b_(b), ncol_(ncol) {}

  void before_reading(Index c) {
    for (; next_ <= c && next_ < ncol_; ++next_) bad_ = any_outside_unit(b_.in(next_), b_.len) || bad_;
  }
  // Whether every value of the block's rows lies in [0, 1] (or is NaN).
  bool passed() {
    before_reading(ncol_ - 1);
    return !bad_;
  }

 private:
  const RowBlock& b_;
  Index ncol_;
  Index next_ = 0;
  bool bad_ = false;
};

// The plain routines read their input as it is.
struct NoCheck {
  void before_reading(Index) {}
};

// Sweeps every block of rows with the quantity's formulas, each block on
// whichever thread takes it; false when interrupted. With `in_range`, every
// value of `mat` is checked to lie in [0, 1] (or be NaN) on the way
// (ColumnCheck): *in_range tells whether they did, and once a block has
// found one that does not, the blocks not yet begun are skipped (the result
// is then garbage). The range check needs every column; the plain routines
// read the grid's alone.
template <template <class> class Formulas, class Rules>
bool interp_rows(Host& host, Matrix mat, Vector times, const TimeOrder& at, InterpMethod how,
                 double* res, bool* in_range = nullptr) {
  const Index n = mat.nrow;
  const int T = length_of(times);
  const Index cols = in_range == nullptr ? T : mat.ncol;
  const OriginInterval start = T > 0 ? origin_interval(times.x, T) : OriginInterval{0.0, -1};
  std::atomic<bool> outside(false);
  const bool completed = for_rows_in_columns(
      host, mat, cols, res, at.total, sweep_work(n, at.count, how), [&](const RowBlock& b, Index) {
        if (in_range == nullptr) {
          NoCheck none;
          sweep_new_times(b, times.x, T, at, Formulas<Rules>(how, b, start), none);
        } else if (!outside.load(std::memory_order_relaxed)) {
          ColumnCheck check(b, cols);
          sweep_new_times(b, times.x, T, at, Formulas<Rules>(how, b, start), check);
          if (!check.passed()) outside.store(true, std::memory_order_relaxed);
        }
      });
  if (in_range != nullptr) *in_range = !outside.load();
  return completed;
}

inline Problem finished(bool completed) { return completed ? success : problem(interrupted); }

// The plain routines: new times as given, the formulas alone. Without a grid
// the hazard and the density under const_surv still have their answer (0
// everywhere); the others need a grid point for any value.
template <template <class> class Formulas>
Problem plain_rates_at(Host& host, Matrix mat, Vector times, Vector new_times,
                          InterpMethod how) {
  const Problem grid = check_grid(mat, times, new_times);
  if (!grid.ok()) return grid;
  const Index n = mat.nrow;
  const int T = length_of(times), M = length_of(new_times);
  if (n > 0 && M > 0 && T == 0 && how != const_surv) return problem(empty_grid);
  double* res = result_for(host, mat, n, M);
  if (n <= 0 || M <= 0) return success;
  if (T == 0) {
    fill_column(res, n * M, 0.0);
    return success;
  }
  return finished(
      interp_rows<Formulas, PlainRules>(host, mat, times, TimeOrder{new_times.x, nullptr, M, M}, how, res));
}

// ---- the exported functions' routines ----------------------------------------

// The evaluation times by ascending value, NaN last; the first `count` of
// them are numbers. Equal times (0 and -0 among them) give equal values, so
// their order among themselves does not matter.
struct AscendingTimes {
  std::vector<int> order;
  int count;

  explicit AscendingTimes(Vector new_times) : order(new_times.n) {
    const double* t = new_times.x;
    int k = 0;
    for (int j = 0; j < static_cast<int>(order.size()); ++j) {
      if (!std::isnan(t[j])) order[k++] = j;
    }
    count = k;
    for (int j = 0; j < static_cast<int>(order.size()); ++j) {
      if (std::isnan(t[j])) order[k++] = j;
    }
    std::stable_sort(order.begin(), order.begin() + count,
                     [t](int x, int y) { return t[x] < t[y]; });
  }
  TimeOrder at(Vector new_times) const {
    return TimeOrder{new_times.x, order.data(), count, static_cast<int>(order.size())};
  }
};

// The numbers of survival curves on a grid, as the exported functions check
// them, in the order the R package has always named their faults: the
// values, then the grid.
// Survival outside [0, 1] (NaN passes) is refused before any other problem
// of the exported functions, as the R package has always refused it: `p`, or
// the first value outside.
inline Problem range_first(Host& host, Matrix mat, Problem p) {
  const Problem range = check_probabilities(host, mat, false, "surv");
  return range.ok() ? p : range;
}

inline Problem check_curves(Host& host, Matrix surv, Vector times) {
  return range_first(host, surv, check_grid_times(times, surv.ncol, "times"));
}

// Values at new times in any order, under the NA rule, from survival in
// [0, 1] (or NaN): the routine of survival_at(), hazard_at() and density_at().
template <template <class> class Formulas>
Problem exported_values_at(Host& host, Matrix mat, Vector times, Vector new_times,
                           InterpMethod how) {
  Problem p = check_grid_times(times, mat.ncol, "times");
  if (p.ok()) p = check_new_times(new_times);
  if (p.ok()) p = check_grid(mat, times, new_times);
  if (!p.ok()) return range_first(host, mat, p);
  const Index n = mat.nrow;
  const int T = length_of(times), M = length_of(new_times);
  if (n > 0 && M > 0 && T == 0) return range_first(host, mat, problem(empty_grid));
  p = check_start_at_zero(mat, times, "surv");
  if (!p.ok()) return range_first(host, mat, p);
  const AscendingTimes asc(new_times);
  double* res = result_for(host, mat, n, M);
  if (n <= 0) return success;
  if (M <= 0) return range_first(host, mat, success);
  bool in_range = true;
  const bool completed =
      interp_rows<Formulas, ExportedRules>(host, mat, times, asc.at(new_times), how, res, &in_range);
  if (!completed) return problem(interrupted);
  return in_range ? success : range_first(host, mat, success);
}

}  // namespace lumevita

#endif
