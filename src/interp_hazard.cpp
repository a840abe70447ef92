// Hazard at new times of the curves that the survival interpolation draws.
// At a grid time the interval that ends there is taken (the limit from the
// left); nothing is clamped.
#include "interp.h"

namespace {

// Before the first grid time: the line or exponential from (0, 1) to (times[0], s0).
void before_grid_hazard(double* out, R_xlen_t n, InterpMethod how, const double* s0, double t,
                        double t0) {
  switch (how) {
    case const_surv:
      fill_column(out, n, 0.0);
      break;
    case const_dens:
      for (R_xlen_t i = 0; i < n; ++i) {
        const double f = (1 - s0[i]) / t0;
        out[i] = f / (1 - f * t);
      }
      break;
    case const_haz:
      for (R_xlen_t i = 0; i < n; ++i) out[i] = -std::log(floored_ratio(1, s0[i])) / t0;
      break;
  }
}

// At grid time c, over the interval from the previous point (p) to it (a).
// Quotients are formed before the guards choose, so that the loops vectorize
// (a division under a condition could trap); the guards still decide.
template <class P>
void grid_time_hazard(double* out, R_xlen_t n, InterpMethod how, const double* a, double delta,
                      P p) {
  switch (how) {
    case const_surv:
      for (R_xlen_t i = 0; i < n; ++i) {
        const double h = 1 - a[i] / p(i);
        out[i] = p(i) == 0 ? 0.0 : h;
      }
      break;
    case const_dens:
      for (R_xlen_t i = 0; i < n; ++i) {
        const double h = ((p(i) - a[i]) / delta) / a[i];
        out[i] = a[i] == 0 ? 0.0 : h;
      }
      break;
    case const_haz:
      for (R_xlen_t i = 0; i < n; ++i) {
        out[i] = p(i) == 0 ? 0.0 : -std::log(floored_ratio(p(i), a[i])) / delta;
      }
      break;
  }
}

void between_hazard(double* out, R_xlen_t n, InterpMethod how, const double* a, const double* b,
                    double since, double delta) {
  switch (how) {
    case const_surv:
      fill_column(out, n, 0.0);
      break;
    case const_dens:
      for (R_xlen_t i = 0; i < n; ++i) {
        const double f = (a[i] - b[i]) / delta;
        const double h = f / (a[i] - f * since);
        out[i] = a[i] > 0 ? h : 0.0;
      }
      break;
    case const_haz:
      for (R_xlen_t i = 0; i < n; ++i) {
        out[i] = a[i] == 0 ? 0.0 : -std::log(floored_ratio(a[i], b[i])) / delta;
      }
      break;
  }
}

template <class S0, class S1>
void after_grid_hazard(double* out, R_xlen_t n, InterpMethod how, double t, double T0, double T1,
                       S0 s0, S1 s1) {
  const double len = T1 - T0;
  if (how == const_surv || len == 0) {
    fill_column(out, n, 0.0);
  } else if (how == const_dens) {
    for (R_xlen_t i = 0; i < n; ++i) {
      const double S = s1(i);
      const double r = (s0(i) - S) / len;
      const double z = T1 + S / r;
      out[i] = !(S <= 0) && z > t ? r / (S - (t - T1) * r) : 0.0;
    }
  } else {
    for (R_xlen_t i = 0; i < n; ++i) {
      const double S = s1(i);
      out[i] = S <= 0 ? 0.0 : -std::log(S / s0(i)) / len;
    }
  }
}

}  // namespace

NumericMatrix c_interp_hazard_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& new_times, const std::string& method) {
  const InterpMethod how = parse_interp_method(method);
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = times.size(), M = new_times.size();
  // Without a grid, const_surv still has its answer: every time is an origin
  // or before-grid case, both 0. The others need a grid point for any value.
  if (n > 0 && M > 0 && T == 0 && how != const_surv) stop_empty_grid();
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;
  if (T == 0) {
    fill_column(res.begin(), Rf_xlength(res), 0.0);
    return res;
  }

  const OriginInterval start = origin_interval(mat, times, n);
  GridWalk walk(times);
  for (int j = 0; j < M; ++j) {
    const GridStep s = walk.step(new_times[j]);
    double* out = column(res, n, j);
    switch (s.kind) {
      case origin_case:
        origin_rate(out, n, how, start);
        break;
      case before_grid:
        before_grid_hazard(out, n, how, column(mat, n, 0), s.t, times[0]);
        break;
      case grid_time:
        with_previous_point(mat, times, n, s.c, [&](double delta, auto p) {
          grid_time_hazard(out, n, how, column(mat, n, s.c), delta, p);
        });
        break;
      case between:
        between_hazard(out, n, how, column(mat, n, s.c), column(mat, n, s.c + 1),
                       s.t - times[s.c], times[s.c + 1] - times[s.c]);
        break;
      case after_grid:
        with_end_points(mat, times, n, [&](double T0, double T1, auto s0, auto s1) {
          after_grid_hazard(out, n, how, s.t, T0, T1, s0, s1);
        });
        break;
    }
  }
  return res;
}
