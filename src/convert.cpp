// Conversions to survival: discrete hazards and densities, continuous hazard
// rates and densities integrated over a time grid from time 0.
//
// Each row is an independent left-to-right accumulation. The loops sweep the
// rows in the inner loop (column-major storage), keeping one running value per
// row, so every row still sees its additions or multiplications in column
// order and the results are bit for bit those of a row-by-row loop, for any
// split of the rows into blocks.
#include "lumevita.h"

#include <cmath>
#include <vector>

namespace {

// The running product is the previous survival column itself: S(j) = S(j - 1) * (1 - h(j)),
// with S(-1) = 1 and 1 * x == x for every double.
void disc_haz_rows(const double* h, double* s, R_xlen_t n, int m, R_xlen_t i0, R_xlen_t len) {
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* hj = h + n * j + i0;
    double* sj = s + n * j + i0;
    if (j == 0) {
      for (R_xlen_t i = 0; i < len; ++i) sj[i] = 1 - hj[i];
    } else {
      const double* prev = sj - n;
      for (R_xlen_t i = 0; i < len; ++i) sj[i] = prev[i] * (1 - hj[i]);
    }
  }
}

// 1 - (1 - sum) need not give back the sum, so the running sums are kept apart.
void disc_dens_rows(const double* f, double* s, double* sum, R_xlen_t n, int m, R_xlen_t i0,
                    R_xlen_t len) {
  sum += i0;
  for (R_xlen_t i = 0; i < len; ++i) sum[i] = 0.0;
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* fj = f + n * j + i0;
    double* sj = s + n * j + i0;
    for (R_xlen_t i = 0; i < len; ++i) {
      sum[i] += fj[i];
      sj[i] = 1 - sum[i];
    }
  }
}

// The time of each column must exist: a short `times` would be read past its end.
void check_times_cover_columns(const NumericVector& times, int m) {
  if (m > 0 && Rf_xlength(times) < m) {
    Rcpp::stop("times has length %lld but mat has %d columns: each column needs its time.",
               static_cast<long long>(Rf_xlength(times)), m);
  }
}

// The running integral A(i) from time 0 to the time of column j; `finish`
// turns it into survival. The first interval (from 0 to t(0)) always uses the
// value of column 0 alone. A first time of 0 gives an interval of no length:
// the plain routines take value * 0 there, NaN for an infinite value; the
// exported function takes 0 (survival 1), as for any other value, and leaves
// that infinite value out of the trapezoid that follows, whose interval then
// takes its right end, as the first interval from 0 does. (A hazard such as a
// Weibull's with shape below 1 is infinite at 0 but has a finite integral.)
template <class Rules, class Finish>
void cont_rows(const double* v, double* s, double* area, const double* d, bool trapezoid,
               R_xlen_t n, int m, R_xlen_t i0, R_xlen_t len, Finish finish) {
  area += i0;
  const bool from_zero = Rules::one_curve && d[0] == 0;
  for (R_xlen_t j = 0; j < m; ++j) {
    const double* vj = v + n * j + i0;
    double* sj = s + n * j + i0;
    const double dj = d[j];
    if (j == 0) {
      for (R_xlen_t i = 0; i < len; ++i) {
        area[i] = from_zero && std::isinf(vj[i]) ? 0.0 : vj[i] * dj;
        sj[i] = finish(area[i]);
      }
    } else if (trapezoid) {
      const double* prev = vj - n;
      const bool after_zero = j == 1 && from_zero;
      for (R_xlen_t i = 0; i < len; ++i) {
        const bool right_end = after_zero && std::isinf(prev[i]);
        const double mean = right_end ? vj[i] : (prev[i] + vj[i]) * 0.5;
        area[i] = area[i] + mean * dj;
        sj[i] = finish(area[i]);
      }
    } else {
      for (R_xlen_t i = 0; i < len; ++i) {
        area[i] = area[i] + vj[i] * dj;
        sj[i] = finish(area[i]);
      }
    }
  }
}

NumericMatrix disc_to_surv(const NumericMatrix& mat, bool hazard) {
  const int n = mat.nrow(), m = mat.ncol();
  NumericMatrix res = new_result(n, m);
  if (m == 0 || n == 0) return res;
  const double* x = mat.begin();
  double* s = res.begin();
  const double cells = static_cast<double>(n) * m;
  if (hazard) {
    for_row_blocks(n, cells, [&](R_xlen_t i0, R_xlen_t i1) {
      disc_haz_rows(x, s, n, m, i0, i1 - i0);
    });
  } else {
    WorkArray sum(n);
    for_row_blocks(n, cells, [&](R_xlen_t i0, R_xlen_t i1) {
      disc_dens_rows(x, s, sum.data(), n, m, i0, i1 - i0);
    });
  }
  return res;
}

// `work_per_cell` weighs a cell for the choice of threads: exp() costs about as
// much as a few dozen cells of arithmetic.
template <class Rules, class Finish>
NumericMatrix cont_to_surv(const NumericMatrix& mat, const NumericVector& times, bool trapezoid,
                           double work_per_cell, Finish finish) {
  const int n = mat.nrow(), m = mat.ncol();
  check_times_cover_columns(times, m);
  NumericMatrix res = new_result(n, m);
  if (m == 0) return res;
  std::vector<double> d(m);
  d[0] = times[0];
  for (int j = 1; j < m; ++j) d[j] = times[j] - times[j - 1];
  if (n == 0) return res;
  WorkArray area(n);
  const double* v = mat.begin();
  double* s = res.begin();
  for_row_blocks(n, static_cast<double>(n) * m * work_per_cell, [&](R_xlen_t i0, R_xlen_t i1) {
    cont_rows<Rules>(v, s, area.data(), d.data(), trapezoid, n, m, i0, i1 - i0, finish);
  });
  return res;
}

template <class Rules>
NumericMatrix cont_haz_to_surv(const NumericMatrix& mat, const NumericVector& times,
                               bool trapezoid) {
  return cont_to_surv<Rules>(mat, times, trapezoid, 20, [](double a) { return std::exp(-a); });
}

template <class Rules>
NumericMatrix cont_dens_to_surv(const NumericMatrix& mat, const NumericVector& times,
                                bool trapezoid) {
  return cont_to_surv<Rules>(mat, times, trapezoid, 1, [](double a) { return 1 - a; });
}

bool parse_from(const std::string& from) {
  if (from == "hazard") return true;
  if (from == "density") return false;
  Rcpp::stop("Unknown quantity: from must be \"hazard\" or \"density\".");
}

}  // namespace

NumericMatrix c_disc_haz_to_surv_mat(const NumericMatrix& mat) { return disc_to_surv(mat, true); }

NumericMatrix c_disc_dens_to_surv_mat(const NumericMatrix& mat) {
  return disc_to_surv(mat, false);
}

NumericMatrix c_cont_haz_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                     bool trapezoid) {
  return cont_haz_to_surv<PlainRules>(mat, times, trapezoid);
}

NumericMatrix c_cont_dens_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                      bool trapezoid) {
  return cont_dens_to_surv<PlainRules>(mat, times, trapezoid);
}

// Missing values need no rule of their own here: NA and NaN enter the running
// product or sum and carry on along the row.
NumericMatrix discrete_to_survival(const NumericMatrix& mat, const std::string& from) {
  NumericMatrix res = disc_to_surv(mat, parse_from(from));
  copy_names(res, mat);
  return res;
}

NumericMatrix continuous_to_survival(const NumericMatrix& mat, const NumericVector& times,
                                     const std::string& from, bool trapezoid) {
  NumericMatrix res = parse_from(from) ? cont_haz_to_surv<ExportedRules>(mat, times, trapezoid)
                                       : cont_dens_to_surv<ExportedRules>(mat, times, trapezoid);
  copy_names(res, mat);
  return res;
}
