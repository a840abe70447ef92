// Cumulative incidence at new times: each row a right-continuous step
// function, 0 before the first grid time and the last value from the last
// grid time on. Values are copied as stored, so a missing value stays missing.
#include "grid.h"

namespace lumevita {

namespace {

// Unlike the other interpolations, the cursor starts on the first grid time
// and is only consulted inside the grid.
void cif_rows(const RowBlock& b, const double* times, int T, const TimeOrder& at) {
  fill_missing_columns(b, at);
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

bool cif_sweep(Host& host, Matrix mat, Vector times, const TimeOrder& at, double* res) {
  const int T = length_of(times);
  return for_rows_in_columns(host, mat, T, res, at.total, static_cast<double>(mat.nrow) * at.count,
                             [&](const RowBlock& b, Index) { cif_rows(b, times.x, T, at); });
}

}  // namespace

// The plain routine takes new times as given.
Problem cif_at_plain(Host& host, Matrix mat, Vector times, Vector new_times) {
  const Problem grid = check_grid(mat, times, new_times);
  if (!grid.ok()) return grid;
  if (mat.nrow > 0 && new_times.n > 0 && times.n == 0) return problem(empty_grid);
  const Index n = mat.nrow;
  const int M = length_of(new_times);
  double* res = result_for(host, mat, n, M);
  if (n <= 0 || M <= 0) return success;
  return finished(cif_sweep(host, mat, times, TimeOrder{new_times.x, nullptr, M, M}, res));
}

// The exported one takes them in any order, NaN included.
Problem cif_at(Host& host, Matrix mat, Vector times, Vector new_times) {
  Problem p = check_grid_times(times, mat.ncol, "times");
  if (p.ok()) p = check_new_times(new_times);
  if (p.ok()) p = check_grid(mat, times, new_times);
  if (!p.ok()) return p;
  if (mat.nrow > 0 && new_times.n > 0 && times.n == 0) return problem(empty_grid);
  const Index n = mat.nrow;
  const int M = length_of(new_times);
  const AscendingTimes asc(new_times);
  double* res = result_for(host, mat, n, M);
  if (n <= 0 || M <= 0) return success;
  return finished(cif_sweep(host, mat, times, asc.at(new_times), res));
}

}  // namespace lumevita
