// The ten low-level routines: each converts its R arguments, one by one in its
// own order (the first failing conversion decides the error, with Rcpp's
// message and class), runs one computation and hands R its value. A failure
// is raised once every C++ object of the call is gone, by the package's R
// function routine_failure(), which gives it its message, its class and the
// R call that made the .Call.
#include "r_binding.h"

namespace {

// ---- argument conversion ----------------------------------------------------

struct Coercion {
  SEXP x;
  SEXPTYPE to;
};

SEXP coerce_unprotected(void* data) {
  const Coercion* c = static_cast<const Coercion*>(data);
  return Rf_coerceVector(c->x, c->to);
}

// The numeric types that Rcpp converts by R's coercion. That coercion may warn
// (complex to double), and under options(warn = 2) or a calling handler the
// warning jumps; so it is done here, under unwind protection, and Rcpp's own
// conversion then meets an object of the target type. Every other type is left
// to Rcpp, which refuses it with its own message.
SEXP coerced(SEXP x, SEXPTYPE to) {
  const SEXPTYPE from = TYPEOF(x);
  const bool numeric =
      from == LGLSXP || from == INTSXP || from == REALSXP || from == CPLXSXP || from == RAWSXP;
  if (!numeric || from == to) return x;
  Coercion c = {x, to};
  return Rcpp::unwindProtect(coerce_unprotected, &c);
}

using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

NumericMatrix as_matrix(SEXP x) {
  Rcpp::Shield<SEXP> y(coerced(x, REALSXP));
  return NumericMatrix(y);
}

NumericVector as_vector(SEXP x) {
  Rcpp::Shield<SEXP> y(coerced(x, REALSXP));
  return NumericVector(y);
}

// Rcpp tests the length of a scalar before its type; coerce only what it
// would coerce itself.
double as_number(SEXP x) {
  Rcpp::Shield<SEXP> y(Rf_length(x) == 1 ? coerced(x, REALSXP) : x);
  return Rcpp::as<double>(y);
}

bool as_flag(SEXP x) {
  Rcpp::Shield<SEXP> y(Rf_length(x) == 1 ? coerced(x, LGLSXP) : x);
  return Rcpp::as<bool>(y);
}

std::string as_string(SEXP x) { return Rcpp::as<std::string>(x); }

Matrix view(const NumericMatrix& m) { return Matrix{m.begin(), m.nrow(), m.ncol()}; }
Vector view(const NumericVector& v) { return Vector{v.begin(), Rf_xlength(v)}; }

// ---- the door -----------------------------------------------------------------

SEXP raise_failure(SEXP failure) {
  static SEXP fun = nullptr;
  SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("lumevita")));
  if (fun == nullptr) {
    fun = Rf_findFun(Rf_install("routine_failure"), ns);
    R_PreserveObject(fun);
  }
  SEXP call = PROTECT(Rf_lang2(fun, failure));
  Rf_eval(call, ns);
  UNPROTECT(2);  // not reached: routine_failure() raises an error
  return R_NilValue;
}

template <class Body>
SEXP routine(Body body) {
  bool failed, clamped = false;
  SEXP value = run_in_host(body, &failed, &clamped);
  if (failed) raise_failure(value);
  if (clamped) Rf_warning("Survival values outside [0,1] beyond tolerance; values were clamped.");
  UNPROTECT(1);
  return value;
}

// The three interpolations at new times share their arguments and their order.
template <class Interpolation>
SEXP interp_routine(Interpolation f, SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return routine([&](RHost& host) {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    NumericVector nt = as_vector(new_times);
    std::string key = as_string(method);
    return f(host, view(m), view(t), view(nt), interp_method(key.c_str()));
  });
}

template <bool hazard>
SEXP disc_routine(SEXP mat) {
  return routine([&](RHost& host) {
    NumericMatrix m = as_matrix(mat);
    return discrete_to_survival(host, view(m), hazard);
  });
}

template <bool hazard>
SEXP cont_routine(SEXP mat, SEXP times, SEXP trapezoid) {
  return routine([&](RHost& host) {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    bool trap = as_flag(trapezoid);
    return continuous_to_survival_plain(host, view(m), view(t), hazard, trap);
  });
}

}  // namespace

extern "C" {

SEXP _lumevita_c_assert_prob_matrix(SEXP mat, SEXP type) {
  return routine([&](RHost& host) {
    NumericMatrix m = as_matrix(mat);
    std::string key = as_string(type);
    RowOrder order;
    if (!parse_row_order(key.c_str(), &order)) return problem(unknown_type);
    bool valid = true;
    const Problem p = prob_matrix_valid(host, view(m), order, &valid);
    host.keep(Rf_ScalarLogical(valid));
    return p;
  });
}

// Clamps in place: the caller's double matrix holds the clamped values, and is
// the value; so it always runs to its end.
SEXP _lumevita_c_clamp_surv(SEXP mat, SEXP eps, SEXP tol) {
  return routine([&](RHost& host) {
    double e = as_number(eps);
    double t = as_number(tol);
    NumericMatrix m = as_matrix(mat);
    const Problem p = clamp_values(host, view(m), m.begin(), e, t, &host.clamped);
    host.keep(m);
    return p;
  });
}

SEXP _lumevita_c_interp_cif_mat(SEXP mat, SEXP times, SEXP new_times) {
  return routine([&](RHost& host) {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    NumericVector nt = as_vector(new_times);
    return cif_at_plain(host, view(m), view(t), view(nt));
  });
}

SEXP _lumevita_c_interp_density_mat(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(density_at_plain, mat, times, new_times, method);
}

SEXP _lumevita_c_interp_hazard_mat(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(hazard_at_plain, mat, times, new_times, method);
}

SEXP _lumevita_c_interp_surv_mat(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(survival_at_plain, mat, times, new_times, method);
}

SEXP _lumevita_c_disc_dens_to_surv_mat(SEXP mat) { return disc_routine<false>(mat); }

SEXP _lumevita_c_disc_haz_to_surv_mat(SEXP mat) { return disc_routine<true>(mat); }

SEXP _lumevita_c_cont_dens_to_surv_mat(SEXP mat, SEXP times, SEXP trapezoid) {
  return cont_routine<false>(mat, times, trapezoid);
}

SEXP _lumevita_c_cont_haz_to_surv_mat(SEXP mat, SEXP times, SEXP trapezoid) {
  return cont_routine<true>(mat, times, trapezoid);
}

}  // extern "C"
