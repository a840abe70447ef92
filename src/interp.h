// What the interpolations at new times share: the method key, the checks of
// the grid against the matrix, the forward-only grid cursor and the choice of
// case for each evaluation time.
//
// The cursor and the case depend only on `times` and `new_times`, never on the
// row: every row walks the grid identically. So the grid is walked once per
// evaluation time, and the rows are then swept in the inner loop, reading the
// columns around the cursor and writing the result column contiguously.
#ifndef LUMEVITA_INTERP_H
#define LUMEVITA_INTERP_H

#include "lumevita.h"  // first: it sets the compiler's options for what follows

#include <algorithm>
#include <climits>
#include <cmath>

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

// The grid sizes the matrix and the evaluation times must allow. `times` may
// not outrun the columns of `mat`; the result's column count is a C int.
inline void check_grid(const NumericMatrix& mat, const NumericVector& times,
                       const NumericVector& new_times) {
  if (Rf_xlength(times) > mat.ncol()) {
    Rcpp::stop(
        "times has length %lld but mat has only %d columns: each grid time needs its column.",
        static_cast<long long>(Rf_xlength(times)), mat.ncol());
  }
  if (Rf_xlength(new_times) > INT_MAX) {
    Rcpp::stop("new_times has %lld elements; at most %d are supported.",
               static_cast<long long>(Rf_xlength(new_times)), INT_MAX);
  }
}

[[noreturn]] inline void stop_empty_grid() {
  Rcpp::stop("times is empty: values at these new_times need at least one grid time.");
}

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
  GridWalk(const NumericVector& times) : cur_{times.begin(), static_cast<int>(times.size()), -1} {}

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
// taken to start at (0, 1). `end_col` is null when there is no such interval.
struct OriginInterval {
  double w;
  const double* end_col;
};

inline OriginInterval origin_interval(const NumericMatrix& mat, const NumericVector& times,
                                      R_xlen_t n) {
  if (times[0] > 0) return OriginInterval{times[0], column(mat, n, 0)};
  if (times.size() >= 2) return OriginInterval{times[1], column(mat, n, 1)};
  return OriginInterval{0.0, nullptr};
}

// The hazard and the density at t = 0 are alike: the constant density or
// hazard of the interval that starts at time 0.
inline void origin_rate(double* out, R_xlen_t n, InterpMethod how, const OriginInterval& o) {
  if (how == const_surv || o.end_col == nullptr) {
    fill_column(out, n, 0.0);
  } else if (how == const_dens) {
    for (R_xlen_t i = 0; i < n; ++i) out[i] = (1 - o.end_col[i]) / o.w;
  } else {
    for (R_xlen_t i = 0; i < n; ++i) {
      const double v = o.end_col[i];
      out[i] = -std::log(v > 0 ? v : survival_floor) / o.w;
    }
  }
}

// After the grid under const_dens, the hazard and the density both follow the
// end line from (T0, S0) to (T1, S1): slope r and zero crossing z. Both are 0
// once survival has reached 0 or t has reached z (a NaN t, r or z included);
// otherwise value(S1, r).
template <class S0, class S1, class Value>
void after_grid_line(double* out, R_xlen_t n, double t, double T0, double T1, S0 s0, S1 s1,
                     Value value) {
  const double len = T1 - T0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double S = s1(i);
    const double r = (s0(i) - S) / len;
    const double z = T1 + S / r;
    out[i] = !(S <= 0) && t < z ? value(S, r) : 0.0;
  }
}

// What the hazard and density formulas share: the method, the row count and
// the interval that starts at time 0, which gives both their value at t = 0.
struct RateFormulas {
  InterpMethod how;
  R_xlen_t n;
  OriginInterval start;

  RateFormulas(InterpMethod how, R_xlen_t n, OriginInterval start) : how(how), n(n), start(start) {}
  void origin(double* out) const { origin_rate(out, n, how, start); }
};

// Walks the grid once per evaluation time and hands the case, with the
// columns and times it needs, to the quantity's formulas, each of which fills
// one result column sweeping the rows:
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
void sweep_new_times(NumericMatrix& res, const NumericMatrix& mat, const NumericVector& times,
                     const NumericVector& new_times, const Formulas& f) {
  const R_xlen_t n = mat.nrow();
  const int T = times.size(), M = new_times.size();
  GridWalk walk(times);
  for (int j = 0; j < M; ++j) {
    const double t = new_times[j];
    const GridStep s = walk.step(t);
    double* out = column(res, n, j);
    const int c = s.c;
    switch (s.kind) {
      case origin_case:
        f.origin(out);
        break;
      case before_grid:  // between the origin (0, 1) and the first grid point
        f.between(out, OriginSurv{}, column(mat, n, 0), t, 0.0, times[0]);
        break;
      case grid_time:
        if (c >= 1) {
          f.grid_time(out, column(mat, n, c), times[c] - times[c - 1],
                      SurvColumn{column(mat, n, c - 1)});
        } else {
          f.grid_time(out, column(mat, n, c), times[0], OriginSurv{});
        }
        break;
      case between:
        f.between(out, SurvColumn{column(mat, n, c)}, column(mat, n, c + 1), t, times[c],
                  times[c + 1]);
        break;
      case after_grid:
        if (T >= 2) {
          f.after_grid(out, t, times[T - 2], times[T - 1], SurvColumn{column(mat, n, T - 2)},
                       SurvColumn{column(mat, n, T - 1)});
        } else {
          f.after_grid(out, t, 0.0, times[0], OriginSurv{}, SurvColumn{column(mat, n, 0)});
        }
        break;
    }
  }
}

// The hazard and the density at new times share their checks: without a grid,
// const_surv still has its answer (0 everywhere); the others need a grid
// point for any value. Formulas is built from (how, n, origin interval).
template <class Formulas>
NumericMatrix rate_at_new_times(const NumericMatrix& mat, const NumericVector& times,
                                const NumericVector& new_times, const std::string& method) {
  const InterpMethod how = parse_interp_method(method);
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = times.size(), M = new_times.size();
  if (n > 0 && M > 0 && T == 0 && how != const_surv) stop_empty_grid();
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;
  if (T == 0) {
    fill_column(res.begin(), Rf_xlength(res), 0.0);
    return res;
  }
  sweep_new_times(res, mat, times, new_times, Formulas(how, n, origin_interval(mat, times, n)));
  return res;
}

#endif
