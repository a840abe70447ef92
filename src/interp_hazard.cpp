// Hazard at new times of the curves that the survival interpolation draws.
// At a grid time the interval that ends there is taken (the limit from the
// left); nothing is clamped.
#include "grid.h"

namespace lumevita {

namespace {

template <class Rules>
struct HazardFormulas : RateFormulas<Rules> {
  using RateFormulas<Rules>::RateFormulas;
  using RateFormulas<Rules>::how;
  using RateFormulas<Rules>::n;

  // Where the curve is at 0 the exported rules give an infinite hazard.
  void origin(double* out) const {
    origin_rate<Rules>(out, n, how, this->start_w, this->start_v, infinity);
  }

  // Over the interval from the previous point (p) to grid time c (a). The
  // quotients are formed before the guards choose, so that the loops
  // vectorize (a division under a condition could trap); the guards decide.
  template <class P>
  void grid_time(double* out, const double* a, double delta, P p) const {
    switch (how) {
      case const_surv:
        // the discrete hazard; where the curve was already at 0, every
        // survivor lost under the exported rules
        for (Index i = 0; i < n; ++i) {
          const double h = 1 - a[i] / p(i);
          const double at_zero = Rules::one_curve ? 1.0 : 0.0;
          out[i] = missing_or<Rules::na_rule>(p(i) == 0 ? at_zero : h, p(i), a[i]);
        }
        break;
      case const_dens:
        for (Index i = 0; i < n; ++i) {
          const double h = ((p(i) - a[i]) / delta) / a[i];
          const double v = Rules::one_curve ? (a[i] > 0 ? h : infinity) : (a[i] == 0 ? 0.0 : h);
          out[i] = missing_or<Rules::na_rule>(v, p(i), a[i]);
        }
        break;
      case const_haz:
        for (Index i = 0; i < n; ++i) {
          double h;
          if (Rules::one_curve) {
            h = (p(i) <= 0) | (a[i] <= 0) ? infinity : piece_hazard(p(i), a[i], delta);
          } else {
            h = p(i) == 0 ? 0.0 : -std::log(floored_ratio(p(i), a[i])) / delta;
          }
          out[i] = missing_or<Rules::na_rule>(h, p(i), a[i]);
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
        // the density over the height of the line at t
        for (Index i = 0; i < n; ++i) {
          const double f = (a(i) - b[i]) / delta;
          const double height = a(i) - f * since;
          const double h = f / height;
          const double v = Rules::one_curve ? (height > 0 ? h : infinity) : (a(i) > 0 ? h : 0.0);
          out[i] = missing_or<Rules::na_rule>(v, a(i), b[i]);
        }
        break;
      case const_haz:
        for (Index i = 0; i < n; ++i) {
          double h;
          if (Rules::one_curve) {
            h = (a(i) <= 0) | (b[i] <= 0) ? infinity : piece_hazard(a(i), b[i], delta);
          } else {
            h = a(i) == 0 ? 0.0 : -std::log(floored_ratio(a(i), b[i])) / delta;
          }
          out[i] = missing_or<Rules::na_rule>(h, a(i), b[i]);
        }
        break;
    }
  }

  template <class S0, class S1>
  void after_grid(double* out, double t, double T0, double T1, S0 s0, S1 s1) const {
    const double len = T1 - T0;
    if (how == const_surv || len == 0) {
      if (Rules::one_curve && how != const_surv) {
        for (Index i = 0; i < n; ++i) {
          out[i] = missing_or<Rules::na_rule>(s1(i) <= 0 ? infinity : 0.0, s0(i), s1(i));
        }
      } else {
        fill_column(out, n, 0.0);
      }
    } else if (how == const_dens) {
      if (Rules::one_curve) {
        // infinite from where the line reaches 0 on (the limit from the left there)
        for (Index i = 0; i < n; ++i) {
          const EndLine e(T0, T1, s0(i), s1(i));
          const double height = e.template height<Rules>(t);
          const double h = e.template gone<Rules>(t) | !(height > 0) ? infinity : e.r / height;
          out[i] = missing_or<Rules::na_rule>(h, s0(i), s1(i));
        }
      } else {
        plain_after_grid_line(out, n, t, T0, T1, s0, s1,
                              [=](const EndLine& e) { return e.r / e.height<Rules>(t); });
      }
    } else {
      const double e = (t - T1) / len;
      for (Index i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        double h;
        if (Rules::one_curve) {
          // 0 where a rising end is held at 1, as survival_at() holds it
          const bool held = S > P && !(exp_curve(S, S / P, e) < 1);
          h = S <= 0 ? infinity : held ? 0.0 : piece_hazard(P, S, len);
        } else {
          h = S <= 0 ? 0.0 : -std::log(S / P) / len;
        }
        out[i] = missing_or<Rules::na_rule>(h, P, S);
      }
    }
  }
};

}  // namespace

Problem hazard_at(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how) {
  return exported_values_at<HazardFormulas>(host, mat, times, new_times, how);
}

Problem hazard_at_plain(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how) {
  return plain_rates_at<HazardFormulas>(host, mat, times, new_times, how);
}

}  // namespace lumevita
