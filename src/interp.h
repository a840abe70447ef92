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
#ifndef LUMEVITA_INTERP_H
#define LUMEVITA_INTERP_H

#include "lumevita.h"

#include <climits>
#include <cmath>
#include <vector>

inline void copy_column(double* out, const double* from, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i) out[i] = from[i];
}

inline void fill_column(double* out, R_xlen_t n, double value) {
  for (R_xlen_t i = 0; i < n; ++i) out[i] = value;
}

enum InterpMethod { const_surv = 0, const_dens = 1, const_haz = 2 };

inline InterpMethod parse_interp_method(const std::string& method) {
  if (method == "const_surv") return const_surv;
  if (method == "const_dens") return const_dens;
  if (method == "const_haz") return const_haz;
  Rcpp::stop("Unknown interpolation method.");
}

// Survival below this stands in for 0 in the logarithms of the hazard and
// density under const_haz.
const double survival_floor = 1e-12;

// Ratio R / L of an interval's end survivals, with R <= 0 replaced by the
// floor, or by L itself when L is already below the floor (ratio 1).
inline double floored_ratio(double L, double R) {
  if (R <= 0) return (L < survival_floor ? L : survival_floor) / L;
  return R / L;
}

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

// `times` may not outrun the columns of `mat`.
inline void check_times_fit(const NumericMatrix& mat, const NumericVector& times) {
  if (Rf_xlength(times) > mat.ncol()) {
    Rcpp::stop(
        "times has length %lld but mat has only %d columns: each grid time needs its column.",
        static_cast<long long>(Rf_xlength(times)), mat.ncol());
  }
}

// A vector that gives the result its columns, whose count is a C int.
inline void check_column_count(const NumericVector& x, const char* name) {
  if (Rf_xlength(x) > INT_MAX) {
    Rcpp::stop("%s has %lld elements; at most %d are supported.", name,
               static_cast<long long>(Rf_xlength(x)), INT_MAX);
  }
}

// The grid sizes the matrix and the evaluation times must allow.
inline void check_grid(const NumericMatrix& mat, const NumericVector& times,
                       const NumericVector& new_times) {
  check_times_fit(mat, times);
  check_column_count(new_times, "new_times");
}

[[noreturn]] inline void stop_empty_grid() {
  Rcpp::stop("times is empty: values at these new_times need at least one grid time.");
}

// Lengths fit in an int once check_grid() has passed: `times` has no more
// elements than `mat` has columns, and `new_times` at most INT_MAX.
inline int length_of(const NumericVector& x) { return static_cast<int>(Rf_xlength(x)); }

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
  double operator()(R_xlen_t i) const { return x[i]; }
};
struct OriginSurv {
  double operator()(R_xlen_t) const { return 1.0; }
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

// One block of rows [i0, i0 + len) of column-major matrices with n rows: the
// input (`mat`, at least the grid's columns) and the result.
struct RowBlock {
  const double* mat;
  double* res;
  R_xlen_t n, i0, len;

  const double* in(R_xlen_t j) const { return mat + n * j + i0; }
  double* out(R_xlen_t j) const { return res + n * j + i0; }
};

// The evaluation times in the order they are taken: `order` lists the result
// columns by ascending time (null: as given). Only the first `count` of them
// are computed; the exported functions put NaN times last and fill their
// columns apart.
struct TimeOrder {
  const double* t;
  const int* order;
  int count;

  int column(int k) const { return order ? order[k] : k; }
};

// The hazard and the density at t = 0 are alike: the constant density or
// hazard of the interval that starts at time 0.
template <bool na_rule>
void origin_rate(double* out, R_xlen_t n, InterpMethod how, double w, const double* v) {
  if (how == const_surv || v == nullptr) {
    fill_column(out, n, 0.0);
  } else if (how == const_dens) {
    for (R_xlen_t i = 0; i < n; ++i) out[i] = missing_or<na_rule>((1 - v[i]) / w, v[i]);
  } else {
    for (R_xlen_t i = 0; i < n; ++i) {
      const double x = v[i];
      out[i] = missing_or<na_rule>(-std::log(x > 0 ? x : survival_floor) / w, x);
    }
  }
}

// After the grid under const_dens, the hazard and the density both follow the
// end line from (T0, S0) to (T1, S1): slope r and zero crossing z. Both are 0
// once survival has reached 0 or t has reached z (a NaN t, r or z included);
// otherwise value(S1, r). Both arms are computed, then one is chosen, so that
// the loop has no branch.
template <bool na_rule, class S0, class S1, class Value>
void after_grid_line(double* out, R_xlen_t n, double t, double T0, double T1, S0 s0, S1 s1,
                     Value value) {
  const double len = T1 - T0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double S = s1(i), P = s0(i);
    const double r = (P - S) / len;
    const double z = T1 + S / r;
    const double v = value(S, r);
    const bool live = !(S <= 0) & (t < z);
    out[i] = missing_or<na_rule>(live ? v : 0.0, P, S);
  }
}

// What the hazard and density formulas share: the method, the row count and
// the interval that starts at time 0, which gives both their value at t = 0.
template <bool na_rule>
struct RateFormulas {
  InterpMethod how;
  R_xlen_t n;
  double start_w;
  const double* start_v;

  RateFormulas(InterpMethod method, const RowBlock& b, OriginInterval start)
      : how(method),
        n(b.len),
        start_w(start.w),
        start_v(start.end_col < 0 ? nullptr : b.in(start.end_col)) {}
  void origin(double* out) const { origin_rate<na_rule>(out, n, how, start_w, start_v); }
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
template <class Formulas>
void sweep_new_times(const RowBlock& b, const double* times, int T, const TimeOrder& at,
                     const Formulas& f) {
  GridWalk walk(times, T);
  for (int k = 0; k < at.count; ++k) {
    const int j = at.column(k);
    const double t = at.t[j];
    const GridStep s = walk.step(t);
    double* out = b.out(j);
    const int c = s.c;
    switch (s.kind) {
      case origin_case:
        f.origin(out);
        break;
      case before_grid:  // between the origin (0, 1) and the first grid point
        f.between(out, OriginSurv{}, b.in(0), t, 0.0, times[0]);
        break;
      case grid_time:
        if (c >= 1) {
          f.grid_time(out, b.in(c), times[c] - times[c - 1], SurvColumn{b.in(c - 1)});
        } else {
          f.grid_time(out, b.in(c), times[0], OriginSurv{});
        }
        break;
      case between:
        f.between(out, SurvColumn{b.in(c)}, b.in(c + 1), t, times[c], times[c + 1]);
        break;
      case after_grid:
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
inline double sweep_work(R_xlen_t n, int M, InterpMethod how) {
  return static_cast<double>(n) * M * (how == const_haz ? 40 : 1);
}

// Sweeps every block of rows with the quantity's formulas, each block on
// whichever thread takes it.
template <template <bool> class Formulas, bool na_rule>
void interp_rows(const NumericMatrix& mat, const NumericVector& times, const TimeOrder& at,
                 InterpMethod how, NumericMatrix& res) {
  const R_xlen_t n = mat.nrow();
  const int T = length_of(times);
  const OriginInterval start = T > 0 ? origin_interval(times.begin(), T) : OriginInterval{0.0, -1};
  const double* m = mat.begin();
  const double* t = times.begin();
  double* r = res.begin();
  // nothing of R is touched inside: raw pointers only
  for_row_blocks(n, sweep_work(n, at.count, how), [&](R_xlen_t i0, R_xlen_t i1) {
    const RowBlock b{m, r, n, i0, i1 - i0};
    sweep_new_times(b, t, T, at, Formulas<na_rule>(how, b, start));
  });
}

// The plain routines: new times as given, the formulas alone. Without a grid
// the hazard and the density under const_surv still have their answer (0
// everywhere); the others need a grid point for any value.
template <template <bool> class Formulas>
NumericMatrix rate_at_new_times(const NumericMatrix& mat, const NumericVector& times,
                                const NumericVector& new_times, const std::string& method) {
  const InterpMethod how = parse_interp_method(method);
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = length_of(times), M = length_of(new_times);
  if (n > 0 && M > 0 && T == 0 && how != const_surv) stop_empty_grid();
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;
  if (T == 0) {
    fill_column(res.begin(), Rf_xlength(res), 0.0);
    return res;
  }
  interp_rows<Formulas, false>(mat, times, TimeOrder{new_times.begin(), nullptr, M}, how, res);
  return res;
}

// ---- the exported functions' routines ----------------------------------------

// The evaluation times by ascending value, NaN last; the first `count` of
// them are numbers. Equal times (0 and -0 among them) give equal values, so
// their order among themselves does not matter.
struct AscendingTimes {
  std::vector<int> order;
  int count;

  explicit AscendingTimes(const NumericVector& new_times) : order(Rf_xlength(new_times)) {
    const double* t = new_times.begin();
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
  TimeOrder at(const NumericVector& new_times) const {
    return TimeOrder{new_times.begin(), order.data(), count};
  }
};

// The result column of a missing evaluation time holds that time: NA or NaN.
inline void fill_missing_columns(NumericMatrix& res, const NumericVector& new_times,
                                 const AscendingTimes& asc) {
  const R_xlen_t n = res.nrow();
  for (std::size_t k = asc.count; k < asc.order.size(); ++k) {
    const int j = asc.order[k];
    fill_column(column(res, n, j), n, new_times[j]);
  }
}

// A grid time of 0 states where every curve starts: survival 1 (or NA). Any
// other value there would be silently at odds with the origin (0, 1) that the
// formulas assume, so it is refused.
inline void check_start_at_zero(const NumericMatrix& mat, const NumericVector& times,
                                const char* arg) {
  if (Rf_xlength(times) == 0 || times[0] != 0) return;
  const double* s = mat.begin();
  for (R_xlen_t i = 0; i < mat.nrow(); ++i) {
    if (s[i] != 1 && !std::isnan(s[i])) {
      stop_argument(
          "`%s` must hold survival 1 at time 0 (its first grid time), but row %lld holds %.15g.",
          arg, static_cast<long long>(i + 1), s[i]);
    }
  }
}

// Values at new times in any order, under the NA rule, named: the routine of
// survival_at(), hazard_at() and density_at().
template <template <bool> class Formulas>
NumericMatrix values_at(const NumericMatrix& mat, const NumericVector& times,
                        const NumericVector& new_times, const std::string& method) {
  const InterpMethod how = parse_interp_method(method);
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = length_of(times), M = length_of(new_times);
  if (n > 0 && M > 0 && T == 0) stop_empty_grid();
  check_start_at_zero(mat, times, "surv");
  const AscendingTimes asc(new_times);
  NumericMatrix res = new_result(n, M);
  if (n > 0 && M > 0) {
    fill_missing_columns(res, new_times, asc);
    interp_rows<Formulas, true>(mat, times, asc.at(new_times), how, res);
  }
  name_result(res, mat, new_times.begin(), M);
  return res;
}

#endif
