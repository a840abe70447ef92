// Hazard at new times of the curves that the survival interpolation draws.
// At a grid time the interval that ends there is taken (the limit from the
// left); nothing is clamped.
#include "interp.h"

namespace {

template <bool na_rule>
struct HazardFormulas : RateFormulas<na_rule> {
  using RateFormulas<na_rule>::RateFormulas;
  using RateFormulas<na_rule>::how;
  using RateFormulas<na_rule>::n;

  // Over the interval from the previous point (p) to grid time c (a). The
  // quotients are formed before the guards choose, so that the loops
  // vectorize (a division under a condition could trap); the guards decide.
  template <class P>
  void grid_time(double* out, const double* a, double delta, P p) const {
    switch (how) {
      case const_surv:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double h = 1 - a[i] / p(i);
          out[i] = missing_or<na_rule>(p(i) == 0 ? 0.0 : h, p(i), a[i]);
        }
        break;
      case const_dens:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double h = ((p(i) - a[i]) / delta) / a[i];
          out[i] = missing_or<na_rule>(a[i] == 0 ? 0.0 : h, p(i), a[i]);
        }
        break;
      case const_haz:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double h = p(i) == 0 ? 0.0 : -std::log(floored_ratio(p(i), a[i])) / delta;
          out[i] = missing_or<na_rule>(h, p(i), a[i]);
        }
        break;
    }
  }

  template <class A>
  void between(double* out, A a, const double* b, double t, double left, double right) const {
    const double since = t - left, delta = right - left;
    switch (how) {
      case const_surv:
        fill_column(out, n, 0.0);
        break;
      case const_dens:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double f = (a(i) - b[i]) / delta;
          const double h = f / (a(i) - f * since);
          out[i] = missing_or<na_rule>(a(i) > 0 ? h : 0.0, a(i), b[i]);
        }
        break;
      case const_haz:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double h = a(i) == 0 ? 0.0 : -std::log(floored_ratio(a(i), b[i])) / delta;
          out[i] = missing_or<na_rule>(h, a(i), b[i]);
        }
        break;
    }
  }

  template <class S0, class S1>
  void after_grid(double* out, double t, double T0, double T1, S0 s0, S1 s1) const {
    const double len = T1 - T0;
    if (how == const_surv || len == 0) {
      fill_column(out, n, 0.0);
    } else if (how == const_dens) {
      // the slope over the height of the line at t
      after_grid_line<na_rule>(out, n, t, T0, T1, s0, s1,
                               [=](double S, double r) { return r / (S - (t - T1) * r); });
    } else {
      for (R_xlen_t i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        out[i] = missing_or<na_rule>(S <= 0 ? 0.0 : -std::log(S / P) / len, P, S);
      }
    }
  }
};

}  // namespace

NumericMatrix c_interp_hazard_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& new_times, const std::string& method) {
  return rate_at_new_times<HazardFormulas>(mat, times, new_times, method);
}

NumericMatrix hazard_at(const NumericMatrix& mat, const NumericVector& times,
                        const NumericVector& new_times, const std::string& method) {
  return values_at<HazardFormulas>(mat, times, new_times, method);
}
