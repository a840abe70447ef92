// Matrix checks: validation of probability matrices by kind, survival clamping.
#include "core.h"

#include <cstring>

namespace {

// Any failing cell makes the answer false, so the order of the scan cannot
// change it: each block of rows scans its part of each column whole
// (contiguous, branch-free) and stops after the first column that holds a
// failure, or once another block has found one. NaN fails no comparison.
bool rows_valid(const double* x, Index n, Index i0, Index len, Index m,
                RowOrder order, const bool& found_elsewhere) {
  for (Index j = 0; j < m; ++j) {
    const double* v = x + n * j + i0;
    // Failing cells are counted as 1.0s (an exact count): GCC vectorizes a
    // sum of doubles beside the comparisons where it will not a bool flag.
    double bad = 0;
    if (j == 0 || order == unordered) {
      for (Index i = 0; i < len; ++i) bad += ((v[i] < 0) | (v[i] > 1)) ? 1.0 : 0.0;
    } else if (order == non_increasing) {
      const double* p = v - n;
      for (Index i = 0; i < len; ++i) {
        bad += ((v[i] < 0) | (v[i] > 1) | (v[i] > p[i])) ? 1.0 : 0.0;
      }
    } else {
      const double* p = v - n;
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
  const bool completed = for_row_blocks(host, n, static_cast<double>(n) * m, [&](Index i0, Index i1) {
    if (!rows_valid(mat.x, n, i0, i1 - i0, m, order, failed)) {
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
