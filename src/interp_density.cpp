// Density at new times of the curves that the survival interpolation draws:
// minus the time derivative under const_dens and const_haz (from the left at
// grid times), the mass of the step at grid times under const_surv. Nothing is
// clamped.
#include "grid.h"

namespace lumevita {

namespace {

template <class Rules>
struct DensityFormulas : RateFormulas<Rules> {
  using RateFormulas<Rules>::RateFormulas;
  using RateFormulas<Rules>::how;
  using RateFormulas<Rules>::n;

  // Where the curve is at 0 the density is 0.
  void origin(double* out) const {
    origin_rate<Rules>(out, n, how, this->start_w, this->start_v, 0.0);
  }

  // Over the interval from the previous point (p) to grid time c (a). The
  // origin's p is 1, so the const_haz guard on p == 0 only fires after a grid point.
  template <class P>
  void grid_time(double* out, const double* a, double delta, P p) const {
    switch (how) {
      case const_surv:
        for (Index i = 0; i < n; ++i) {
          out[i] = missing_or<Rules::na_rule>(p(i) - a[i], p(i), a[i]);
        }
        break;
      case const_dens:
        for (Index i = 0; i < n; ++i) {
          out[i] = missing_or<Rules::na_rule>((p(i) - a[i]) / delta, p(i), a[i]);
        }
        break;
      case const_haz:
        for (Index i = 0; i < n; ++i) {
          double f;
          if (Rules::one_curve) {
            f = (p(i) <= 0) | (a[i] <= 0) ? 0.0 : a[i] * piece_hazard(p(i), a[i], delta);
          } else {
            f = p(i) == 0 ? 0.0 : a[i] * (-std::log(floored_ratio(p(i), a[i])) / delta);
          }
          out[i] = missing_or<Rules::na_rule>(f, p(i), a[i]);
        }
        break;
    }
  }

  // Under const_haz, survival at t times the piece's hazard.
  template <class A>
  void between(double* out, A a, const double* b, double t, double left, double right) const {
    const double delta = right - left;
    const double u = (t - left) / delta;
    switch (how) {
      case const_surv:
        fill_column(out, n, 0.0);
        break;
      case const_dens:
        for (Index i = 0; i < n; ++i) {
          out[i] = missing_or<Rules::na_rule>((a(i) - b[i]) / delta, a(i), b[i]);
        }
        break;
      case const_haz:
        for (Index i = 0; i < n; ++i) {
          double f = 0.0;
          if (Rules::one_curve) {
            if ((a(i) > 0) & (b[i] > 0)) {
              f = exp_curve(a(i), b[i] / a(i), u) * piece_hazard(a(i), b[i], delta);
            }
          } else if (a(i) != 0) {
            const double q = floored_ratio(a(i), b[i]);
            f = exp_curve(a(i), q, u) * (-std::log(q) / delta);
          }
          out[i] = missing_or<Rules::na_rule>(f, a(i), b[i]);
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
      if (Rules::one_curve) {
        // the slope up to where the line reaches 0, that point included (the
        // limit from the left); 0 on a flat end, up to t = Inf
        for (Index i = 0; i < n; ++i) {
          const EndLine e(T0, T1, s0(i), s1(i));
          const bool live = (e.S > 0) & (e.r >= 0) & (t <= e.z);
          out[i] = missing_or<Rules::na_rule>(live ? e.r : 0.0, s0(i), s1(i));
        }
      } else {
        plain_after_grid_line(out, n, t, T0, T1, s0, s1, [](const EndLine& e) { return e.r; });
      }
    } else {
      const double e = (t - T1) / len;
      for (Index i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        double f;
        if (Rules::one_curve) {
          // 0 where a rising end is held at 1, as survival_at() holds it
          const double v = exp_curve(S, S / P, e);
          f = (S <= 0) | !(v < 1) ? 0.0 : v * piece_hazard(P, S, len);
        } else {
          const double q = S / P;
          f = S <= 0 ? 0.0 : exp_curve(S, q, e) * (-std::log(q) / len);
        }
        out[i] = missing_or<Rules::na_rule>(f, P, S);
      }
    }
  }
};

}  // namespace

Problem density_at(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how) {
  return exported_values_at<DensityFormulas>(host, mat, times, new_times, how);
}

Problem density_at_plain(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how) {
  return plain_rates_at<DensityFormulas>(host, mat, times, new_times, how);
}

}  // namespace lumevita
