// Declarations shared by the sources: the computations behind the .Call
// routines and the few R-facing helpers they use.
#ifndef LUMEVITA_H
#define LUMEVITA_H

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
