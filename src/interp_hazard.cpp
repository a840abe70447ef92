// Hazard at new times of the curves that the survival interpolation draws.
// At a grid time the interval that ends there is taken (the limit from the
// left); nothing is clamped.
#include "interp.h"

namespace {

struct HazardFormulas : RateFormulas {
  using RateFormulas::RateFormulas;

  // Over the interval from the previous point (p) to grid time c (a). The
  // quotients are formed before the guards choose, so that the loops
  // vectorize (a division under a condition could trap); the guards decide.
  template <class P>
  void grid_time(double* out, const double* a, double delta, P p) const {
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
          out[i] = a(i) > 0 ? h : 0.0;
        }
        break;
      case const_haz:
        for (R_xlen_t i = 0; i < n; ++i) {
          out[i] = a(i) == 0 ? 0.0 : -std::log(floored_ratio(a(i), b[i])) / delta;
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
      after_grid_line(out, n, t, T0, T1, s0, s1,
                      [=](double S, double r) { return r / (S - (t - T1) * r); });
    } else {
      for (R_xlen_t i = 0; i < n; ++i) {
        const double S = s1(i);
        out[i] = S <= 0 ? 0.0 : -std::log(S / s0(i)) / len;
      }
    }
  }
};

}  // namespace

NumericMatrix c_interp_hazard_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& new_times, const std::string& method) {
  return rate_at_new_times<HazardFormulas>(mat, times, new_times, method);
}
