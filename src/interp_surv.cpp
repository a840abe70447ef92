// Survival at new times under piecewise-constant survival, density or hazard.
#include "interp.h"

namespace {

template <bool na_rule>
struct SurvivalFormulas {
  InterpMethod how;
  R_xlen_t n;

  SurvivalFormulas(InterpMethod method, const RowBlock& b, OriginInterval)
      : how(method), n(b.len) {}

  void origin(double* out) const { fill_column(out, n, 1.0); }

  // The stored value, unclamped, under every method.
  template <class P>
  void grid_time(double* out, const double* a, double, P) const {
    copy_column(out, a, n);
  }

  template <class A>
  void between(double* out, A a, const double* b, double t, double left, double right) const {
    const double u = (t - left) / (right - left);
    switch (how) {
      case const_surv:
        for (R_xlen_t i = 0; i < n; ++i) out[i] = a(i);
        break;
      case const_dens:
        for (R_xlen_t i = 0; i < n; ++i) {
          out[i] = missing_or<na_rule>(unit_clamp(a(i) + (b[i] - a(i)) * u), a(i), b[i]);
        }
        break;
      case const_haz:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double v = a(i) == 0 ? 0.0 : unit_clamp(a(i) * std::pow(b[i] / a(i), u));
          out[i] = missing_or<na_rule>(v, a(i), b[i]);
        }
        break;
    }
  }

  // 0 once survival has reached 0; otherwise the last value (const_surv, or a
  // zero-length end interval), the end line down to its zero crossing
  // (const_dens) or the end interval's hazard carried on (const_haz).
  template <class S0, class S1>
  void after_grid(double* out, double t, double T0, double T1, S0 s0, S1 s1) const {
    const double len = T1 - T0;
    if (how == const_surv || len == 0) {
      for (R_xlen_t i = 0; i < n; ++i) out[i] = s1(i) <= 0 ? 0.0 : s1(i);
    } else if (how == const_dens) {
      for (R_xlen_t i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        const double r = (P - S) / len;
        const double z = T1 + S / r;
        const double v = S - (t - T1) * r;
        const bool gone = (S <= 0) | (t >= z);
        out[i] = missing_or<na_rule>(gone ? 0.0 : v, P, S);
      }
    } else {
      const double e = (t - T1) / len;
      for (R_xlen_t i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        out[i] = missing_or<na_rule>(S <= 0 ? 0.0 : unit_clamp(S * std::pow(S / P, e)), P, S);
      }
    }
  }
};

}  // namespace

NumericMatrix c_interp_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                const NumericVector& new_times, const std::string& method) {
  const InterpMethod how = parse_interp_method(method);
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = length_of(times), M = length_of(new_times);
  // Without a grid only time 0 (survival 1) has an answer.
  if (n > 0 && T == 0) {
    for (int j = 0; j < M; ++j) {
      if (!(new_times[j] == 0)) stop_empty_grid();
    }
  }
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;
  interp_rows<SurvivalFormulas, false>(mat, times, TimeOrder{new_times.begin(), nullptr, M}, how,
                                       res);
  return res;
}

NumericMatrix survival_at(const NumericMatrix& mat, const NumericVector& times,
                          const NumericVector& new_times, const std::string& method) {
  return values_at<SurvivalFormulas>(mat, times, new_times, method);
}
