// Matrix checks: validation of probability matrices by kind, survival clamping.
#include "core.h"

#include <cmath>
#include <cstring>

namespace lumevita {

namespace {

// Any failing cell makes the answer false, so the order of the scan cannot
// change it: each block of rows scans its part of each column whole
// (contiguous, branch-free) and stops after the first column that holds a
// failure, or once another block has found one. NaN fails no comparison.
bool rows_valid(const RowBlock& b, Index m, RowOrder order, const bool& found_elsewhere) {
  const Index len = b.len;
  for (Index j = 0; j < m; ++j) {
    const double* v = b.in(j);
    // Failing cells are counted as 1.0s (an exact count): GCC vectorizes a
    // sum of doubles beside the comparisons where it will not a bool flag.
    double bad = 0;
    if (j == 0 || order == unordered) {
      for (Index i = 0; i < len; ++i) bad += ((v[i] < 0) | (v[i] > 1)) ? 1.0 : 0.0;
    } else if (order == non_increasing) {
      const double* p = b.in(j - 1);
      for (Index i = 0; i < len; ++i) {
        bad += ((v[i] < 0) | (v[i] > 1) | (v[i] > p[i])) ? 1.0 : 0.0;
      }
    } else {
      const double* p = b.in(j - 1);
      for (Index i = 0; i < len; ++i) {
        bad += ((v[i] < 0) | (v[i] > 1) | (v[i] < p[i])) ? 1.0 : 0.0;
      }
    }
    if (bad != 0) return false;
    bool stop;
#ifdef _OPENMP
#pragma omp atomic read
#endif
    stop = found_elsewhere;
    if (stop) return true;
  }
  return true;
}

// Clamps x[0..size) into out (which may be x itself) and tells whether a value
// lay outside [-tol, 1 + tol]. Both tests are made for every value, and the
// choice follows, so the loop has no branch: values above 1 become 1, then
// values below eps become eps (with eps above 1, every other value does).
bool clamp_range(const double* x, double* out, Index size, double eps, double tol) {
  const double lower = -tol, upper = tol + 1;
  double violations = 0;  // counted as 1.0s, as in rows_valid
  for (Index k = 0; k < size; ++k) {
    const double v = x[k];
    const bool above = v > 1, below = v < eps;
    violations += ((v < lower) | (v > upper)) ? 1.0 : 0.0;
    out[k] = above ? 1.0 : (below ? eps : v);
  }
  return violations != 0;
}

}  // namespace

bool parse_row_order(const char* type, RowOrder* out) {
  static const struct {
    const char* key;
    RowOrder order;
  } kinds[] = {{"surv", non_increasing}, {"prob", unordered}, {"dens", unordered},
               {"haz", unordered},       {"cdf", non_decreasing}, {"cif", non_decreasing}};
  for (const auto& k : kinds) {
    if (std::strcmp(type, k.key) == 0) {
      *out = k.order;
      return true;
    }
  }
  return false;
}

// A block that found nothing wrong before another block's failure says so;
// the answer is then that failure.
Problem prob_matrix_valid(Host& host, Matrix mat, RowOrder order, bool* valid) {
  *valid = true;
  const Index n = mat.nrow, m = mat.ncol;
  if (n == 0 || m == 0) return success;
  bool failed = false;
  const bool completed = for_rows_in_columns(host, mat, m, nullptr, 0, static_cast<double>(n) * m,
                                             [&](const RowBlock& b, Index) {
    if (!rows_valid(b, m, order, failed)) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
      failed = true;
    }
  });
  *valid = !failed;
  return completed ? success : problem(interrupted);
}

// Split over threads like the rows of a single column.
Problem clamp_values(Host& host, Matrix mat, double* out, double eps, double tol, bool* violated) {
  const double* x = mat.x;
  const Index size = mat.size();
  bool any = false;
  const bool in_place = out == x;
  const bool completed = for_row_blocks(host, size, static_cast<double>(size), [&](Index k0, Index k1) {
    if (clamp_range(x + k0, out + k0, k1 - k0, eps, tol)) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
      any = true;
    }
  }, !in_place);
  *violated = any;
  return completed ? success : problem(interrupted);
}

// The first grid time that is not finite, then the first negative one, then
// the first that does not exceed the one before, as the R package has always
// named them.
Problem check_grid_times(Vector times, Index ncol, const char* name) {
  if (times.n != ncol) return problem(grid_length, ncol, times.n, 0, name);
  for (Index k = 0; k < times.n; ++k) {
    if (!std::isfinite(times[k])) return problem(grid_not_finite, k + 1, 0, times[k], name);
  }
  for (Index k = 0; k < times.n; ++k) {
    if (times[k] < 0) return problem(grid_negative, k + 1, 0, times[k], name);
  }
  for (Index k = 1; k < times.n; ++k) {
    if (times[k] == times[k - 1]) return problem(grid_tie, k, 0, times[k], name);
    if (times[k] < times[k - 1]) return problem(grid_decreasing, k + 1, 0, times[k], name, times[k - 1]);
  }
  return success;
}

Problem check_new_times(Vector new_times) {
  for (Index k = 0; k < new_times.n; ++k) {
    if (new_times[k] < 0) return problem(new_time_negative, k + 1, 0, new_times[k], "new_times");
  }
  return success;
}

// Probabilities (in [0, 1]) or horizons (of at least 0, Inf included), none
// missing: every missing one is looked for before any out of range.
Problem check_numbers_in(Vector x, double lower, double upper, const char* name) {
  for (Index k = 0; k < x.n; ++k) {
    if (std::isnan(x[k])) return problem(numbers_missing, 0, 0, 0, name);
  }
  const ProblemCode outside = upper < infinity ? probability_outside : horizon_negative;
  for (Index k = 0; k < x.n; ++k) {
    if (x[k] < lower || x[k] > upper) return problem(outside, k + 1, 0, x[k], name);
  }
  return success;
}

// One pass on every thread tells whether a value lies outside; only then is
// the first one looked for, column by column in either layout.
Problem check_probabilities(Host& host, Matrix mat, bool incidence, const char* name) {
  bool valid = true;
  const Problem p = prob_matrix_valid(host, mat, unordered, &valid);
  if (!p.ok() || valid) return p;
  for (Index j = 0; j < mat.ncol; ++j) {
    for (Index i = 0; i < mat.nrow; ++i) {
      const double v = mat.at(i, j);
      if (v < 0 || v > 1) {
        return problem(incidence ? incidence_outside : survival_outside, i + 1, j + 1, v, name);
      }
    }
  }
  return success;
}

// A grid time of 0 states where every curve starts: survival 1 (or NA). Any
// other value there would be silently at odds with the origin (0, 1) that the
// formulas assume, so it is refused.
Problem check_start_at_zero(Matrix mat, Vector times, const char* name) {
  if (times.n == 0 || times[0] != 0) return success;
  for (Index i = 0; i < mat.nrow; ++i) {
    const double s = mat.at(i, 0);
    if (s != 1 && !std::isnan(s)) return problem(start_not_one, i + 1, 0, s, name);
  }
  return success;
}

}  // namespace lumevita
