// Survival at new times under piecewise-constant survival, density or hazard.
#include "interp.h"

namespace {

void before_grid_surv(double* out, R_xlen_t n, InterpMethod how, const double* s0, double u) {
  switch (how) {
    case const_surv:
      fill_column(out, n, 1.0);
      break;
    case const_dens:
      for (R_xlen_t i = 0; i < n; ++i) out[i] = unit_clamp(1 + (s0[i] - 1) * u);
      break;
    case const_haz:
      for (R_xlen_t i = 0; i < n; ++i) out[i] = unit_clamp(std::pow(s0[i], u));
      break;
  }
}

void between_surv(double* out, R_xlen_t n, InterpMethod how, const double* a, const double* b,
                  double u) {
  switch (how) {
    case const_surv:
      copy_column(out, a, n);
      break;
    case const_dens:
      for (R_xlen_t i = 0; i < n; ++i) out[i] = unit_clamp(a[i] + (b[i] - a[i]) * u);
      break;
    case const_haz:
      for (R_xlen_t i = 0; i < n; ++i) {
        out[i] = a[i] == 0 ? 0.0 : unit_clamp(a[i] * std::pow(b[i] / a[i], u));
      }
      break;
  }
}

// After the last grid time: 0 once survival has reached 0; otherwise the last
// value (const_surv, or a zero-length end interval), the end line down to its
// zero crossing (const_dens) or the end interval's hazard carried on (const_haz).
template <class S0, class S1>
void after_grid_surv(double* out, R_xlen_t n, InterpMethod how, double t, double T0, double T1,
                     S0 s0, S1 s1) {
  const double len = T1 - T0;
  if (how == const_surv || len == 0) {
    for (R_xlen_t i = 0; i < n; ++i) out[i] = s1(i) <= 0 ? 0.0 : s1(i);
  } else if (how == const_dens) {
    for (R_xlen_t i = 0; i < n; ++i) {
      const double S = s1(i);
      const double r = (s0(i) - S) / len;
      const double z = T1 + S / r;
      out[i] = (S <= 0 || t >= z) ? 0.0 : S - (t - T1) * r;
    }
  } else {
    const double e = (t - T1) / len;
    for (R_xlen_t i = 0; i < n; ++i) {
      const double S = s1(i);
      out[i] = S <= 0 ? 0.0 : unit_clamp(S * std::pow(S / s0(i), e));
    }
  }
}

}  // namespace

NumericMatrix c_interp_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                const NumericVector& new_times, const std::string& method) {
  const InterpMethod how = parse_interp_method(method);
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = times.size(), M = new_times.size();
  if (n > 0 && T == 0) {
    for (int j = 0; j < M; ++j) {
      if (!(new_times[j] == 0)) stop_empty_grid();
    }
  }
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;

  GridWalk walk(times);
  for (int j = 0; j < M; ++j) {
    const GridStep s = walk.step(new_times[j]);
    double* out = column(res, n, j);
    switch (s.kind) {
      case origin_case:
        fill_column(out, n, 1.0);
        break;
      case before_grid:
        before_grid_surv(out, n, how, column(mat, n, 0), s.t / times[0]);
        break;
      case grid_time:
        copy_column(out, column(mat, n, s.c), n);
        break;
      case between: {
        const double u = (s.t - times[s.c]) / (times[s.c + 1] - times[s.c]);
        between_surv(out, n, how, column(mat, n, s.c), column(mat, n, s.c + 1), u);
        break;
      }
      case after_grid:
        with_end_points(mat, times, n, [&](double T0, double T1, auto s0, auto s1) {
          after_grid_surv(out, n, how, s.t, T0, T1, s0, s1);
        });
        break;
    }
  }
  return res;
}
