// Survival at new times under piecewise-constant survival, density or hazard.
#include "grid.h"

#include <cstring>

namespace lumevita {

namespace {

template <class Rules>
struct SurvivalFormulas {
  InterpMethod how;
  Index n;

  SurvivalFormulas(InterpMethod method, const RowBlock& b, OriginInterval)
      : how(method), n(b.len) {}

  void origin(double* out) const { fill_column(out, n, 1.0); }

  // The stored value, unclamped, under every method.
  template <class P>
  void grid_time(double* out, const double* a, double, P) const {
    copy_column(out, a, n);
  }

  // Under const_haz a piece that starts or ends at 0 is 0 inside (a * 0^u);
  // the exported rules take values below 0 as 0 too.
  template <class A>
  void between(double* out, A a, const double* b, double t, double left, double right) const {
    const double u = (t - left) / (right - left);
    switch (how) {
      case const_surv:
        for (Index i = 0; i < n; ++i) out[i] = a(i);
        break;
      case const_dens:
        for (Index i = 0; i < n; ++i) {
          out[i] = missing_or<Rules::na_rule>(unit_clamp(a(i) + (b[i] - a(i)) * u), a(i), b[i]);
        }
        break;
      case const_haz:
        for (Index i = 0; i < n; ++i) {
          const bool dead = Rules::one_curve ? (a(i) <= 0) | (b[i] <= 0) : a(i) == 0;
          const double v = dead ? 0.0 : unit_clamp(exp_curve(a(i), b[i] / a(i), u));
          out[i] = missing_or<Rules::na_rule>(v, a(i), b[i]);
        }
        break;
    }
  }

  // 0 once survival has reached 0; otherwise the last value (const_surv, or a
  // zero-length end interval), the end line down to its zero crossing
  // (const_dens; the exported rules keep it within [0, 1]) or the end
  // interval's hazard carried on (const_haz).
  template <class S0, class S1>
  void after_grid(double* out, double t, double T0, double T1, S0 s0, S1 s1) const {
    const double len = T1 - T0;
    if (how == const_surv || len == 0) {
      for (Index i = 0; i < n; ++i) out[i] = s1(i) <= 0 ? 0.0 : s1(i);
    } else if (how == const_dens) {
      for (Index i = 0; i < n; ++i) {
        const EndLine e(T0, T1, s0(i), s1(i));
        const double h = e.template height<Rules>(t);
        const double v = Rules::one_curve ? unit_clamp(h) : h;
        out[i] = missing_or<Rules::na_rule>(e.template gone<Rules>(t) ? 0.0 : v, s0(i), s1(i));
      }
    } else {
      const double e = (t - T1) / len;
      for (Index i = 0; i < n; ++i) {
        const double S = s1(i), P = s0(i);
        const double v = S <= 0 ? 0.0 : unit_clamp(exp_curve(S, S / P, e));
        out[i] = missing_or<Rules::na_rule>(v, P, S);
      }
    }
  }
};

}  // namespace

bool parse_interp_method(const char* key, InterpMethod* out) {
  const char* keys[] = {"const_surv", "const_dens", "const_haz"};
  for (int k = 0; k < 3; ++k) {
    if (std::strcmp(key, keys[k]) == 0) {
      *out = static_cast<InterpMethod>(k);
      return true;
    }
  }
  return false;
}

// The plain routine: new times as given. Without a grid only time 0
// (survival 1) has an answer.
Problem survival_at_plain(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how) {
  const Problem grid = check_grid(mat, times, new_times);
  if (!grid.ok()) return grid;
  const Index n = mat.nrow;
  const int T = length_of(times), M = length_of(new_times);
  if (n > 0 && T == 0) {
    for (int j = 0; j < M; ++j) {
      if (!(new_times[j] == 0)) return problem(empty_grid);
    }
  }
  double* res = result_for(host, mat, n, M);
  if (n <= 0 || M <= 0) return success;
  return finished(interp_rows<SurvivalFormulas, PlainRules>(
      host, mat, times, TimeOrder{new_times.x, nullptr, M, M}, how, res));
}

Problem survival_at(Host& host, Matrix mat, Vector times, Vector new_times, InterpMethod how) {
  return exported_values_at<SurvivalFormulas>(host, mat, times, new_times, how);
}

}  // namespace lumevita
