// Cumulative incidence at new times: each row a right-continuous step
// function, 0 before the first grid time and the last value from the last
// grid time on. Values are copied as stored, so a missing value stays missing.
#include "interp.h"

namespace {

// Unlike the other interpolations, the cursor starts on the first grid time
// and is only consulted inside the grid.
void cif_rows(const RowBlock& b, const double* times, int T, const TimeOrder& at) {
  GridCursor cursor{times, T, 0};
  const double first = times[0], last = times[T - 1];
  for (int k = 0; k < at.count; ++k) {
    const int j = at.column(k);
    const double t = at.t[j];
    double* out = b.out(j);
    if (first > t) {
      fill_column(out, b.len, 0.0);
      continue;
    }
    int from = T - 1;
    if (!(t >= last)) {
      cursor.advance(t);
      from = cursor.c;
    }
    copy_column(out, b.in(from), b.len);
  }
}

void cif_sweep(const NumericMatrix& mat, const NumericVector& times, const TimeOrder& at,
               NumericMatrix& res) {
  const R_xlen_t n = mat.nrow();
  const double* m = mat.begin();
  const double* t = times.begin();
  const int T = length_of(times);
  double* r = res.begin();
  for_row_blocks(n, static_cast<double>(n) * at.count, [&](R_xlen_t i0, R_xlen_t i1) {
    cif_rows(RowBlock{m, r, n, i0, i1 - i0}, t, T, at);
  });
}

void check_cif_grid(const NumericMatrix& mat, const NumericVector& times,
                    const NumericVector& new_times) {
  check_grid(mat, times, new_times);
  if (mat.nrow() > 0 && Rf_xlength(new_times) > 0 && Rf_xlength(times) == 0) stop_empty_grid();
}

}  // namespace

NumericMatrix c_interp_cif_mat(const NumericMatrix& mat, const NumericVector& times,
                               const NumericVector& new_times) {
  check_cif_grid(mat, times, new_times);
  const int n = mat.nrow(), M = length_of(new_times);
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;
  cif_sweep(mat, times, TimeOrder{new_times.begin(), nullptr, M}, res);
  return res;
}

NumericMatrix cif_at(const NumericMatrix& mat, const NumericVector& times,
                     const NumericVector& new_times) {
  check_cif_grid(mat, times, new_times);
  const int n = mat.nrow(), M = length_of(new_times);
  const AscendingTimes asc(new_times);
  NumericMatrix res = new_result(n, M);
  if (n > 0 && M > 0) {
    fill_missing_columns(res, new_times, asc);
    cif_sweep(mat, times, asc.at(new_times), res);
  }
  name_result(res, mat, new_times.begin(), M);
  return res;
}
