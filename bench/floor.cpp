// The physical floor of a routine: a fresh R matrix of its result's size,
// advised for transparent huge pages as lumevita advises its results, written
// once from all threads. Compiled by bench/speed.R with Rcpp::sourceCpp().
// [[Rcpp::plugins(openmp)]]
#include <Rcpp.h>

#include <cstdint>
#include <cstring>
#include <omp.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

// [[Rcpp::export]]
SEXP floor_matrix(int n, int m, int threads, bool advise) {
  SEXP x = PROTECT(Rf_allocMatrix(REALSXP, n, m));
  double* p = REAL(x);
  const R_xlen_t size = XLENGTH(x);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (advise) {
    const std::uintptr_t huge = std::uintptr_t(2) << 20, start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + huge - 1) / huge * huge;
    const std::uintptr_t end = (start + sizeof(double) * size) / huge * huge;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  // each thread writes one contiguous share, as fast as the C library can
#pragma omp parallel num_threads(threads)
  {
    const R_xlen_t t = omp_get_thread_num(), nt = omp_get_num_threads();
    const R_xlen_t k0 = size * t / nt, k1 = size * (t + 1) / nt;
    std::memset(p + k0, 0, sizeof(double) * (k1 - k0));
  }
  UNPROTECT(1);
  return x;
}
