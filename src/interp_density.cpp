// Density at new times of the curves that the survival interpolation draws:
// minus the time derivative under const_dens and const_haz (from the left at
// grid times), the mass of the step at grid times under const_surv. Nothing is
// clamped.
#include "interp.h"

namespace {

template <bool na_rule>
struct DensityFormulas : RateFormulas<na_rule> {
  using RateFormulas<na_rule>::RateFormulas;
  using RateFormulas<na_rule>::how;
  using RateFormulas<na_rule>::n;

  // Over the interval from the previous point (p) to grid time c (a). The
  // origin's p is 1, so the const_haz guard on p == 0 only fires after a grid point.
  template <class P>
  void grid_time(double* out, const double* a, double delta, P p) const {
    switch (how) {
      case const_surv:
        for (R_xlen_t i = 0; i < n; ++i) out[i] = missing_or<na_rule>(p(i) - a[i], p(i), a[i]);
        break;
      case const_dens:
        for (R_xlen_t i = 0; i < n; ++i) {
          out[i] = missing_or<na_rule>((p(i) - a[i]) / delta, p(i), a[i]);
        }
        break;
      case const_haz:
        for (R_xlen_t i = 0; i < n; ++i) {
          const double f =
              p(i) == 0 ? 0.0 : a[i] * (-std::log(floored_ratio(p(i), a[i])) / delta);
          out[i] = missing_or<na_rule>(f, p(i), a[i]);
        }
        break;
    }
  }

  template <class A>
  void between(double* out, A a, const double* b, double t, double left, double right) const {
    const double delta = right - left;
    const double u = (t - left) / delta;
    switch (how) {
      case const_surv:
        fill_column(out, n, 0.0);
        break;
      case const_dens:
        for (R_xlen_t i = 0; i < n; ++i) {
          out[i] = missing_or<na_rule>((a(i) - b[i]) / delta, a(i), b[i]);
        }
        break;
      case const_haz:
        for (R_xlen_t i = 0; i < n; ++i) {
          double f = 0.0;
          if (a(i) != 0) {
            const double q = floored_ratio(a(i), b[i]);
            f = (std::pow(q, u) * a(i)) * (-std::log(q) / delta);
          }
          out[i] = missing_or<na_rule>(f, a(i), b[i]);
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
      after_grid_line<na_rule>(out, n, t, T0, T1, s0, s1, [](double, double r) { return r; });
    } else {
      const double e = (t - T1) / len;
      for (R_xlen_t i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        const double q = S / P;
        const double f = S <= 0 ? 0.0 : (std::pow(q, e) * S) * (-std::log(q) / len);
        out[i] = missing_or<na_rule>(f, P, S);
      }
    }
  }
};

}  // namespace

NumericMatrix c_interp_density_mat(const NumericMatrix& mat, const NumericVector& times,
                                   const NumericVector& new_times, const std::string& method) {
  return rate_at_new_times<DensityFormulas>(mat, times, new_times, method);
}

NumericMatrix density_at(const NumericMatrix& mat, const NumericVector& times,
                         const NumericVector& new_times, const std::string& method) {
  return values_at<DensityFormulas>(mat, times, new_times, method);
}
