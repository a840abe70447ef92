// What the R binding's sources share: the host the computations run in (R's
// memory, random numbers and interrupts) and the problem objects handed back
// to R, which raises them.
#ifndef LUMEVITA_R_BINDING_H
#define LUMEVITA_R_BINDING_H

#include "core.h"

#include <Rcpp.h>

#include <memory>
#include <vector>

// The host of one .Call: one result, R's double matrix, and working memory
// that lives until the call ends. Large blocks of either are advised for
// transparent huge pages (unless options(lumevita.huge_pages = FALSE)).
class RHost : public Host {
 public:
  RHost();
  double* result(Index nrow, Index ncol) override;
  double* scratch(Index n) override;
  bool uniforms(double* u, Index count) override;
  bool interrupted() override;
  // The result, once `result()` has been called.
  SEXP value() const { return value_; }

 private:
  bool interrupted_;
  Rcpp::RObject value_;
  std::vector<std::unique_ptr<double[]>> scratch_;
};

// A problem as R sees it: a list of class "lumevita_problem" with the code,
// the argument it is about and the numbers of its message. A C++ exception
// (a failed conversion, memory exhausted) becomes one of code "exception"
// with its class and message.
SEXP problem_object(const Problem& p);
SEXP exception_object(const char* cls, const char* message);
// A problem of the binding's own, by its code alone.
SEXP code_object(const char* code);

// options(lumevita.huge_pages) is anything but TRUE, FALSE or unset: the R
// function that made the call reports it, so that a misspelt "no" does not
// leave the advice on.
struct BadHugePagesOption {};

// Numbers, strings and flags from R objects the R functions have checked.
inline Matrix matrix_view(SEXP x) {
  return Matrix{REAL(x), Rf_nrows(x), Rf_ncols(x)};
}
inline Vector vector_view(SEXP x) { return Vector{REAL(x), XLENGTH(x)}; }

#endif
