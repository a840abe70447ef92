// What the R binding's sources share: the host the computations run in (R's
// memory, random numbers and interrupts) and the problem objects handed back
// to R, which raises them.
#ifndef LUMEVITA_R_BINDING_H
#define LUMEVITA_R_BINDING_H

#include "core.h"

#include <Rcpp.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace lumevita;

// The host of one .Call: one result, R's double matrix, and working memory
// that lives until the call ends. Large blocks of either are advised for
// transparent huge pages (unless options(lumevita.huge_pages = FALSE)).
//
// R's jumps met while looking for an interrupt (the interrupt itself, a time
// limit of setTimeLimit(), any error of R's event processing) are held in
// `*jump` (a continuation token, preserved), to be resumed once the call's
// C++ objects are gone; the host then says that it was interrupted.
class RHost : public Host {
 public:
  explicit RHost(SEXP* jump);
  ~RHost() override;
  RHost(const RHost&) = delete;
  RHost& operator=(const RHost&) = delete;
  double* result(Index nrow, Index ncol) override;
  double* scratch(Index n) override;
  bool uniforms(double* u, Index count) override;
  bool interrupted() override;
  // The value: the result, once `result()` has been called, or another
  // value kept for the routine.
  SEXP value() const { return value_; }
  void keep(SEXP value) { value_ = value; }
  // Whether values were clamped beyond the tolerance.
  bool clamped = false;

 private:
  SEXP* jump_;
  SEXP token_;  // for R_UnwindProtect, preserved while it is the host's
  Rcpp::RObject value_;
  std::vector<std::unique_ptr<double[]>> scratch_;
};

// A problem as R sees it: a list of class "lumevita_problem" with the
// core's message and whether it is an argument error. A C++ exception (a
// failed conversion, memory exhausted) becomes one with its class instead.
SEXP problem_object(const Problem& p);
SEXP exception_object(const char* cls, const char* message);

// An interpolation key, or its problem.
inline InterpMethod interp_method(const char* key) {
  InterpMethod how;
  if (!parse_interp_method(key, &how)) throw problem(unknown_method);
  return how;
}

// Runs a routine's body in a host of its own: the body returns a problem, or
// success with its value in the host (the result it allocated, or what it
// kept). Problems found while taking the arguments are thrown. Once every
// C++ object of the call is gone, R's own jumps (an interrupt, a time limit,
// an error of R) are resumed; the value is then the routine's, or its
// failure object (`*failed`), protected once.
template <class Body>
SEXP run_in_host(Body body, bool* failed, bool* clamped = nullptr) {
  SEXP out = R_NilValue;
  bool interrupt = false;
  *failed = false;
  SEXP jump = nullptr;  // R's jump, caught by the host or by Rcpp
  try {
    RHost host(&jump);
    const Problem p = body(host);
    if (jump != nullptr) {
      // a jump held by the host goes on whatever the computation made of it
    } else if (p.code == interrupted) {
      interrupt = true;
    } else if (!p.ok()) {
      out = problem_object(p);
      *failed = true;
    } else {
      out = host.value();
      if (clamped != nullptr) *clamped = host.clamped;
    }
    PROTECT(out);
  } catch (const Problem& p) {
    out = PROTECT(problem_object(p));
    *failed = true;
  } catch (Rcpp::LongjumpException& e) {
    if (jump == nullptr) {
      jump = e.token;
    } else {
      R_ReleaseObject(e.token);  // the first jump goes on
    }
  } catch (std::exception& e) {
    out = PROTECT(exception_object(demangle(typeid(e).name()).c_str(), e.what()));
    *failed = true;
  }
  // nothing of C++ is alive from here on: R may jump
  if (jump != nullptr) Rcpp::internal::resumeJump(jump);
  if (interrupt) Rf_onintr();  // a host that stopped without R's jump (not RHost)
  return out;
}

// Numbers, strings and flags from R objects the R functions have checked.
inline Matrix matrix_view(SEXP x) {
  return Matrix{REAL(x), Rf_nrows(x), Rf_ncols(x)};
}
inline Vector vector_view(SEXP x) { return Vector{REAL(x), XLENGTH(x)}; }

#endif
