// Conversions to survival: discrete hazards and densities, continuous hazard
// rates and densities integrated over a time grid from time 0.
//
// Each row is an independent left-to-right accumulation. The loops sweep the
// rows in the inner loop (column-major storage), keeping one running value per
// row, so every row still sees its additions or multiplications in column
// order and the results are bit for bit those of a row-by-row loop.
#include "lumevita.h"  // first: it sets the compiler's options for what follows

#include <cmath>
#include <vector>

NumericMatrix c_disc_haz_to_surv_mat(const NumericMatrix& mat) {
  const int n = mat.nrow(), m = mat.ncol();
  NumericMatrix res = new_result(n, m);
  // The running product is the previous survival column itself: S(j) = S(j - 1) * (1 - h(j)),
  // with S(-1) = 1 and 1 * x == x for every double.
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* h = column(mat, n, j);
    double* s = column(res, n, j);
    if (j == 0) {
      for (R_xlen_t i = 0; i < n; ++i) s[i] = 1 - h[i];
    } else {
      const double* prev = s - n;
      for (R_xlen_t i = 0; i < n; ++i) s[i] = prev[i] * (1 - h[i]);
    }
  }
  return res;
}

NumericMatrix c_disc_dens_to_surv_mat(const NumericMatrix& mat) {
  const int n = mat.nrow(), m = mat.ncol();
  NumericMatrix res = new_result(n, m);
  if (m == 0) return res;
  // 1 - (1 - sum) need not give back the sum, so the running sums are kept apart.
  std::vector<double> sum(n, 0.0);
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* f = column(mat, n, j);
    double* s = column(res, n, j);
    for (R_xlen_t i = 0; i < n; ++i) {
      sum[i] += f[i];
      s[i] = 1 - sum[i];
    }
  }
  return res;
}

namespace {

// The time of each column must exist: a short `times` would be read past its end.
void check_times_cover_columns(const NumericVector& times, int m) {
  if (m > 0 && Rf_xlength(times) < m) {
    Rcpp::stop("times has length %lld but mat has %d columns: each column needs its time.",
               static_cast<long long>(Rf_xlength(times)), m);
  }
}

// The running integral A(i) from time 0 to the time of column j; `finish`
// turns it into survival. The first interval (from 0 to t(0)) always uses the
// value of column 0 alone.
template <class Finish>
NumericMatrix cont_to_surv(const NumericMatrix& mat, const NumericVector& times, bool trapezoid,
                           Finish finish) {
  const int n = mat.nrow(), m = mat.ncol();
  check_times_cover_columns(times, m);
  NumericMatrix res = new_result(n, m);
  if (m == 0) return res;
  std::vector<double> d(m);
  d[0] = times[0];
  for (int j = 1; j < m; ++j) d[j] = times[j] - times[j - 1];
  std::vector<double> area(n);
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* v = column(mat, n, j);
    double* s = column(res, n, j);
    const double dj = d[j];
    if (j == 0) {
      for (R_xlen_t i = 0; i < n; ++i) {
        area[i] = v[i] * dj;
        s[i] = finish(area[i]);
      }
    } else if (trapezoid) {
      const double* prev = v - n;
      for (R_xlen_t i = 0; i < n; ++i) {
        area[i] = area[i] + (prev[i] + v[i]) * 0.5 * dj;
        s[i] = finish(area[i]);
      }
    } else {
      for (R_xlen_t i = 0; i < n; ++i) {
        area[i] = area[i] + v[i] * dj;
        s[i] = finish(area[i]);
      }
    }
  }
  return res;
}

}  // namespace

NumericMatrix c_cont_haz_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                     bool trapezoid) {
  return cont_to_surv(mat, times, trapezoid, [](double a) { return std::exp(-a); });
}

NumericMatrix c_cont_dens_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                      bool trapezoid) {
  return cont_to_surv(mat, times, trapezoid, [](double a) { return 1 - a; });
}
