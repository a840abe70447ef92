// Conversions to survival: discrete hazards and densities, continuous hazard
// rates and densities integrated over a time grid from time 0.
//
// Each row is an independent left-to-right accumulation. The loops sweep the
// rows in the inner loop (column-major blocks, for_rows_in_columns()), keeping
// one running value per row, so every row still sees its additions or
// multiplications in column order and the results are bit for bit those of a
// row-by-row loop, for any split of the rows into blocks and either layout.
#include "core.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace lumevita {

namespace {

// The running product is the previous survival column itself: S(j) = S(j - 1) * (1 - h(j)),
// with S(-1) = 1 and 1 * x == x for every double.
void disc_haz_rows(const RowBlock& b, int m) {
  const Index len = b.len;
  for (Index j = 0; j < m; ++j) {
    const double* hj = b.in(j);
    double* sj = b.out(j);
    if (j == 0) {
      for (Index i = 0; i < len; ++i) sj[i] = 1 - hj[i];
    } else {
      const double* prev = b.out(j - 1);
      for (Index i = 0; i < len; ++i) sj[i] = prev[i] * (1 - hj[i]);
    }
  }
}

// 1 - (1 - sum) need not give back the sum, so the running sums (of the
// block's rows) are kept apart.
void disc_dens_rows(const RowBlock& b, double* sum, int m) {
  const Index len = b.len;
  for (Index i = 0; i < len; ++i) sum[i] = 0.0;
  for (Index j = 0; j < m; ++j) {
    const double* fj = b.in(j);
    double* sj = b.out(j);
    for (Index i = 0; i < len; ++i) {
      sum[i] += fj[i];
      sj[i] = 1 - sum[i];
    }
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
// `area` holds the block's rows.
template <class Rules, class Finish>
void cont_rows(const RowBlock& b, double* area, const double* d, bool trapezoid, int m,
               Finish finish) {
  const Index len = b.len;
  const bool from_zero = Rules::one_curve && d[0] == 0;
  for (Index j = 0; j < m; ++j) {
    const double* vj = b.in(j);
    double* sj = b.out(j);
    const double dj = d[j];
    if (j == 0) {
      for (Index i = 0; i < len; ++i) {
        area[i] = from_zero && std::isinf(vj[i]) ? 0.0 : vj[i] * dj;
        sj[i] = finish(area[i]);
      }
    } else if (trapezoid) {
      const double* prev = b.in(j - 1);
      const bool after_zero = j == 1 && from_zero;
      for (Index i = 0; i < len; ++i) {
        const bool right_end = after_zero && std::isinf(prev[i]);
        const double mean = right_end ? vj[i] : (prev[i] + vj[i]) * 0.5;
        area[i] = area[i] + mean * dj;
        sj[i] = finish(area[i]);
      }
    } else {
      for (Index i = 0; i < len; ++i) {
        area[i] = area[i] + vj[i] * dj;
        sj[i] = finish(area[i]);
      }
    }
  }
}

// `work_per_cell` weighs a cell for the choice of threads: exp() costs about as
// much as a few dozen cells of arithmetic.
template <class Rules, class Finish>
Problem cont_to_surv(Host& host, Matrix mat, Vector times, bool trapezoid, double work_per_cell,
                     Finish finish) {
  const Index n = mat.nrow;
  const int m = static_cast<int>(mat.ncol);
  // the time of each column must exist: a short `times` would be read past its end
  if (m > 0 && times.n < m) return problem(times_short, times.n, m);
  double* s = result_for(host, mat, n, m);
  if (m == 0) return success;
  std::vector<double> d(m);
  d[0] = times[0];
  for (int j = 1; j < m; ++j) d[j] = times[j] - times[j - 1];
  if (n == 0) return success;
  double* area = host.scratch(n);
  const bool completed = for_rows_in_columns(
      host, mat, m, s, m, static_cast<double>(n) * m * work_per_cell, [&](const RowBlock& b, Index first) {
        cont_rows<Rules>(b, area + first, d.data(), trapezoid, m, finish);
      });
  return completed ? success : problem(interrupted);
}

template <class Rules>
Problem cont_to_surv(Host& host, Matrix mat, Vector times, bool hazard, bool trapezoid) {
  if (hazard) {
    return cont_to_surv<Rules>(host, mat, times, trapezoid, 20, [](double a) { return std::exp(-a); });
  }
  return cont_to_surv<Rules>(host, mat, times, trapezoid, 1, [](double a) { return 1 - a; });
}

}  // namespace

bool parse_from(const char* from, bool* hazard) {
  if (std::strcmp(from, "hazard") == 0) return *hazard = true;
  if (std::strcmp(from, "density") == 0) return !(*hazard = false);
  return false;
}

// Missing values need no rule of their own here: NA and NaN enter the running
// product or sum and carry on along the row.
Problem discrete_to_survival(Host& host, Matrix mat, bool hazard) {
  const Index n = mat.nrow;
  const int m = static_cast<int>(mat.ncol);
  double* s = result_for(host, mat, n, m);
  if (m == 0 || n == 0) return success;
  const double cells = static_cast<double>(n) * m;
  bool completed;
  if (hazard) {
    completed = for_rows_in_columns(host, mat, m, s, m, cells,
                                    [&](const RowBlock& b, Index) { disc_haz_rows(b, m); });
  } else {
    double* sum = host.scratch(n);
    completed = for_rows_in_columns(host, mat, m, s, m, cells, [&](const RowBlock& b, Index first) {
      disc_dens_rows(b, sum + first, m);
    });
  }
  return completed ? success : problem(interrupted);
}

Problem continuous_to_survival(Host& host, Matrix mat, Vector times, bool hazard, bool trapezoid) {
  const Problem p = check_grid_times(times, mat.ncol, "times");
  return p.ok() ? cont_to_surv<ExportedRules>(host, mat, times, hazard, trapezoid) : p;
}

Problem continuous_to_survival_plain(Host& host, Matrix mat, Vector times, bool hazard, bool trapezoid) {
  return cont_to_surv<PlainRules>(host, mat, times, hazard, trapezoid);
}

}  // namespace lumevita
