// Declarations shared by the sources: the computations behind the .Call
// routines and the few R-facing helpers they use.
#ifndef LUMEVITA_H
#define LUMEVITA_H

// The loops over matrix columns are elementwise, so SIMD gives the same bits
// as scalar code. GCC at -O2 vectorizes a loop only when its trip count is
// known to be a multiple of the vector width: ask for its usual cost model
// instead, and let it select between values computed in both arms without
// fearing FP traps (no value changes; R never looks at the exception flags).
// Copies and fills stay loops: glibc does large ones with `rep movsb`, a
// per-byte loop in effect for instruction counts. Set before any include, so
// that everything inlined into the loops is compiled alike; every source
// includes this header first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math", \
                     "no-tree-loop-distribute-patterns")
#endif

#include <Rcpp.h>

#include <string>

using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

// Matrix checks (checks.cpp)
bool c_assert_prob_matrix(const NumericMatrix& mat, const std::string& type);
NumericMatrix c_clamp_surv(NumericMatrix mat, double eps, double tol);

// Conversions to survival (convert.cpp)
NumericMatrix c_disc_haz_to_surv_mat(const NumericMatrix& mat);
NumericMatrix c_disc_dens_to_surv_mat(const NumericMatrix& mat);
NumericMatrix c_cont_haz_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                     bool trapezoid);
NumericMatrix c_cont_dens_to_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                      bool trapezoid);

// Interpolation at new times (interp_*.cpp)
NumericMatrix c_interp_surv_mat(const NumericMatrix& mat, const NumericVector& times,
                                const NumericVector& new_times, const std::string& method);
NumericMatrix c_interp_hazard_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& new_times, const std::string& method);
NumericMatrix c_interp_density_mat(const NumericMatrix& mat, const NumericVector& times,
                                   const NumericVector& new_times, const std::string& method);
NumericMatrix c_interp_cif_mat(const NumericMatrix& mat, const NumericVector& times,
                               const NumericVector& new_times);

// Summaries of the curves (summaries.cpp)
NumericMatrix c_surv_quantile_mat(const NumericMatrix& mat, const NumericVector& times,
                                  const NumericVector& probs, const std::string& method);
NumericMatrix c_surv_rmst_mat(const NumericMatrix& mat, const NumericVector& times,
                              const NumericVector& tau, const std::string& method);
NumericMatrix c_surv_sample_mat(const NumericMatrix& mat, const NumericVector& times, double size,
                                const std::string& method);

// R-facing helpers (bridge.cpp). R reports its errors, and can report a
// warning, by a longjmp; these run R where such a jump is turned into a C++
// exception, so that every destructor on the way back to R still runs.

// A new nrow x ncol double matrix. Its cells are not initialised: every
// computation writes each cell exactly once.
NumericMatrix new_result(int nrow, int ncol);

// An R warning attributed to the R function that made the .Call.
void warn_caller(const char* message);

// Cell (0, j) of a column-major matrix with n rows; positions in 64 bits.
inline const double* column(const NumericMatrix& mat, R_xlen_t n, R_xlen_t j) {
  return mat.begin() + n * j;
}
inline double* column(NumericMatrix& mat, R_xlen_t n, R_xlen_t j) { return mat.begin() + n * j; }

#endif
