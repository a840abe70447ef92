// Cumulative incidence at new times: each row a right-continuous step
// function, 0 before the first grid time and the last value from the last
// grid time on. Values are copied as stored.
#include "interp.h"

NumericMatrix c_interp_cif_mat(const NumericMatrix& mat, const NumericVector& times,
                               const NumericVector& new_times) {
  check_grid(mat, times, new_times);
  const int n = mat.nrow(), T = times.size(), M = new_times.size();
  if (n > 0 && M > 0 && T == 0) stop_empty_grid();
  NumericMatrix res = new_result(n, M);
  if (n <= 0 || M <= 0) return res;

  // Unlike the other interpolations, the cursor starts on the first grid time
  // and is only consulted inside the grid.
  GridCursor cursor{times.begin(), T, 0};
  const double first = times[0], last = times[T - 1];
  for (int j = 0; j < M; ++j) {
    const double t = new_times[j];
    double* out = column(res, n, j);
    const double* from;
    if (first > t) {
      fill_column(out, n, 0.0);
      continue;
    } else if (t >= last) {
      from = column(mat, n, T - 1);
    } else {
      cursor.advance(t);
      from = column(mat, n, cursor.c);
    }
    copy_column(out, from, n);
  }
  return res;
}
