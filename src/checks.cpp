// Matrix checks: validation of probability matrices by kind, survival clamping.
#include "lumevita.h"

namespace {

enum RowOrder { unordered, non_increasing, non_decreasing };

RowOrder row_order_of(const std::string& type) {
  if (type == "surv") return non_increasing;
  if (type == "prob" || type == "dens" || type == "haz") return unordered;
  if (type == "cdf" || type == "cif") return non_decreasing;
  Rcpp::stop("Unknown type.");
}

// Any failing cell makes the answer false, so the order of the scan cannot
// change it: each block of rows scans its part of each column whole
// (contiguous, branch-free) and stops after the first column that holds a
// failure, or once another block has found one. NaN fails no comparison.
bool rows_valid(const double* x, R_xlen_t n, R_xlen_t i0, R_xlen_t len, R_xlen_t m,
                RowOrder order, const bool& found_elsewhere) {
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* v = x + n * j + i0;
    // Failing cells are counted as 1.0s (an exact count): GCC vectorizes a
    // sum of doubles beside the comparisons where it will not a bool flag.
    double bad = 0;
    if (j == 0 || order == unordered) {
      for (R_xlen_t i = 0; i < len; ++i) bad += ((v[i] < 0) | (v[i] > 1)) ? 1.0 : 0.0;
    } else if (order == non_increasing) {
      const double* p = v - n;
      for (R_xlen_t i = 0; i < len; ++i) {
        bad += ((v[i] < 0) | (v[i] > 1) | (v[i] > p[i])) ? 1.0 : 0.0;
      }
    } else {
      const double* p = v - n;
      for (R_xlen_t i = 0; i < len; ++i) {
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
bool clamp_values(const double* x, double* out, R_xlen_t size, double eps, double tol) {
  const double lower = -tol, upper = tol + 1;
  double violations = 0;  // counted as 1.0s, as in rows_valid
  for (R_xlen_t k = 0; k < size; ++k) {
    const double v = x[k];
    const bool above = v > 1, below = v < eps;
    violations += ((v < lower) | (v > upper)) ? 1.0 : 0.0;
    out[k] = above ? 1.0 : (below ? eps : v);
  }
  return violations != 0;
}

// Clamps every cell of `mat` into `out` (which may be the matrix itself), split
// over threads like the rows of a single column; the warning is raised once,
// on this thread, after all of them. Clamping in place is never cut short by
// an interrupt, which would leave the matrix half clamped.
void clamp_cells(const NumericMatrix& mat, double* out, double eps, double tol) {
  const double* x = mat.begin();
  const R_xlen_t size = Rf_xlength(mat);
  bool violated = false;
  const bool in_place = out == x;
  for_row_blocks(size, static_cast<double>(size), [&](R_xlen_t k0, R_xlen_t k1) {
    if (clamp_values(x + k0, out + k0, k1 - k0, eps, tol)) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
      violated = true;
    }
  }, !in_place);
  if (violated) warn_caller("Survival values outside [0,1] beyond tolerance; values were clamped.");
}

}  // namespace

bool c_assert_prob_matrix(const NumericMatrix& mat, const std::string& type) {
  const RowOrder order = row_order_of(type);
  const R_xlen_t n = mat.nrow(), m = mat.ncol();
  if (n == 0 || m == 0) return true;
  const double* x = mat.begin();
  bool failed = false;
  // a block that found nothing wrong before another block's failure says so;
  // the answer is then that failure
  for_row_blocks(n, static_cast<double>(n) * m, [&](R_xlen_t i0, R_xlen_t i1) {
    if (!rows_valid(x, n, i0, i1 - i0, m, order, failed)) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
      failed = true;
    }
  });
  return !failed;
}

NumericMatrix c_clamp_surv(NumericMatrix mat, double eps, double tol) {
  clamp_cells(mat, mat.begin(), eps, tol);
  return mat;
}

// Into a new matrix with the names of `mat`, which is left alone.
NumericMatrix clamp_survival(const NumericMatrix& mat, double eps, double tol) {
  NumericMatrix res = new_result(mat.nrow(), mat.ncol());
  copy_names(res, mat);
  clamp_cells(mat, res.begin(), eps, tol);
  return res;
}
