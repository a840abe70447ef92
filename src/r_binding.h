// What the R binding's sources share: the host the computations run in (R's
// memory, random numbers and interrupts) and the problem objects handed back
// to R, which raises them.
#ifndef LUMEVITA_R_BINDING_H
#define LUMEVITA_R_BINDING_H

#include "core.h"

#include <Rcpp.h>

#include <memory>
#include <typeinfo>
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

// What a routine's body ends with: a problem, or its value (the host's result
// when `value` is null) and whether values were clamped beyond the tolerance.
struct Outcome {
  Problem problem;
  SEXP value;
  bool clamped;
};
inline Outcome done(Problem p, SEXP value = nullptr, bool clamped = false) {
  return Outcome{p, value, clamped};
}

// A problem found while taking the arguments: a core problem, or (with an
// `argument`) an argument of another type or shape than the R functions pass.
struct Refusal {
  Problem problem;
  const char* argument;
};
SEXP refusal_object(const Refusal& r);

// An interpolation key, or its refusal.
inline InterpMethod interp_method(const char* key) {
  InterpMethod how;
  if (!parse_interp_method(key, &how)) throw Refusal{problem(unknown_method), nullptr};
  return how;
}

// A routine's end: its value, or a failure object (problem_object()), once
// every C++ object of the call is gone; protected once. `run_in_host()` has
// raised R's own jumps and a user interrupt already.
struct Ending {
  SEXP value;
  bool failed;
  bool clamped;
};

// Runs a routine's body in a host of its own and ends it as above.
template <class Body>
Ending run_in_host(Body body) {
  SEXP out = R_NilValue;
  bool failed = false, interrupt = false, clamped = false;
  SEXP jump = nullptr;
  try {
    RHost host;
    const Outcome o = body(host);
    if (o.problem.code == interrupted) {
      interrupt = true;
    } else if (!o.problem.ok()) {
      out = problem_object(o.problem);
      failed = true;
    } else {
      out = o.value != nullptr ? o.value : host.value();
      clamped = o.clamped;
    }
    PROTECT(out);
  } catch (Rcpp::LongjumpException& e) {
    jump = e.token;
  } catch (Refusal& e) {
    out = PROTECT(refusal_object(e));
    failed = true;
  } catch (BadHugePagesOption&) {
    out = PROTECT(code_object("bad_huge_pages_option"));
    failed = true;
  } catch (std::exception& e) {
    out = PROTECT(exception_object(demangle(typeid(e).name()).c_str(), e.what()));
    failed = true;
  }
  // nothing of C++ is alive from here on: R may jump
  if (jump != nullptr) Rcpp::internal::resumeJump(jump);
  if (interrupt) Rf_onintr();  // the interrupt taken from R, raised again
  return Ending{out, failed, clamped};
}

// Numbers, strings and flags from R objects the R functions have checked.
inline Matrix matrix_view(SEXP x) {
  return Matrix{REAL(x), Rf_nrows(x), Rf_ncols(x)};
}
inline Vector vector_view(SEXP x) { return Vector{REAL(x), XLENGTH(x)}; }

#endif
