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
// change it: columns are scanned whole (contiguous, branch-free) and the scan
// stops after the first column that holds a failure. NaN fails no comparison.
bool rows_valid(const double* x, R_xlen_t n, R_xlen_t m, RowOrder order) {
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* v = x + n * j;
    const double* p = v - n;
    bool bad = false;
    if (j == 0 || order == unordered) {
      for (R_xlen_t i = 0; i < n; ++i) bad |= (v[i] < 0) | (v[i] > 1);
    } else if (order == non_increasing) {
      for (R_xlen_t i = 0; i < n; ++i) bad |= (v[i] < 0) | (v[i] > 1) | (v[i] > p[i]);
    } else {
      for (R_xlen_t i = 0; i < n; ++i) bad |= (v[i] < 0) | (v[i] > 1) | (v[i] < p[i]);
    }
    if (bad) return false;
  }
  return true;
}

}  // namespace

bool c_assert_prob_matrix(const NumericMatrix& mat, const std::string& type) {
  const RowOrder order = row_order_of(type);
  const R_xlen_t n = mat.nrow(), m = mat.ncol();
  if (n == 0 || m == 0) return true;
  return rows_valid(mat.begin(), n, m, order);
}

NumericMatrix c_clamp_surv(NumericMatrix mat, double eps, double tol) {
  double* x = mat.begin();
  const R_xlen_t size = Rf_xlength(mat);
  const double lower = -tol, upper = tol + 1;
  bool violated = false;
  for (R_xlen_t k = 0; k < size; ++k) {
    const double v = x[k];
    violated |= (v < lower) | (v > upper);
    if (v > 1) {
      x[k] = 1;
    } else if (v < eps) {
      x[k] = eps;
    }
  }
  if (violated) warn_caller("Survival values outside [0,1] beyond tolerance; values were clamped.");
  return mat;
}
