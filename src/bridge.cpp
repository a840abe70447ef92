// The .Call routines: argument conversion, error translation, registration.
#include "lumevita.h"  // first: it sets the compiler's options for what follows

#include <R_ext/Rdynload.h>

namespace {

// ---- the R call behind the .Call -------------------------------------------

// During a .Call, R_GetCurrentEnv() is only the base environment, and
// sys.calls() evaluated from C sees no frame of its own. A closure called from
// here does have a frame: its sys.calls() lists the stack down to itself, and
// the call before its own is the R call that made the .Call (none at top level).
SEXP caller_call() {
  static SEXP stack_fun = NULL;
  if (stack_fun == NULL) {
    SEXP body = PROTECT(Rf_lang1(Rf_install("sys.calls")));
    SEXP def = PROTECT(Rf_lang3(Rf_install("function"), R_NilValue, body));
    stack_fun = Rf_eval(def, R_BaseEnv);
    R_PreserveObject(stack_fun);
    UNPROTECT(2);
  }
  SEXP expr = PROTECT(Rf_lang1(stack_fun));
  SEXP calls = PROTECT(Rf_eval(expr, R_BaseEnv));
  SEXP caller = R_NilValue;
  for (SEXP s = calls; s != R_NilValue && CDR(s) != R_NilValue; s = CDR(s)) caller = CAR(s);
  UNPROTECT(2);
  return caller;
}

SEXP warn_unprotected(void* message) {
  SEXP call = PROTECT(caller_call());
  Rf_warningcall(call, "%s", static_cast<const char*>(message));
  UNPROTECT(1);
  return R_NilValue;
}

SEXP alloc_unprotected(void* dims) {
  const int* d = static_cast<const int*>(dims);
  return Rf_allocMatrix(REALSXP, d[0], d[1]);
}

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

// ---- the routine pattern ----------------------------------------------------

// Runs one routine's body (its conversions, in its own order, and its
// computation) and hands R the result, or raises the failure as an R error
// once every C++ object of the body is gone.
template <class Body>
SEXP bridge(Body body) {
  static SEXP stop_sym = Rf_install("stop");
  SEXP condition = R_NilValue;
  SEXP jump = NULL;
  try {
    Rcpp::RObject result;  // outlives the scope below, so it stays protected there
    {
      Rcpp::RNGScope rng_scope;
      result = Rcpp::wrap(body());
    }
    return result;
  } catch (Rcpp::LongjumpException& e) {
    jump = e.token;
  } catch (Rcpp::exception& e) {
    condition = PROTECT(rcpp_exception_to_r_condition(e));
  } catch (std::exception& e) {
    condition = PROTECT(exception_to_r_condition(e));
  } catch (...) {
    condition = PROTECT(string_to_try_error("c++ exception (unknown reason)"));
  }
  if (jump != NULL) Rcpp::internal::resumeJump(jump);
  if (TYPEOF(condition) == VECSXP && XLENGTH(condition) >= 2) {
    SET_VECTOR_ELT(condition, 1, caller_call());
  }
  SEXP expr = PROTECT(Rf_lang2(stop_sym, condition));
  Rf_eval(expr, R_BaseEnv);
  UNPROTECT(2);  // not reached: stop() does not return
  return R_NilValue;
}

// The three interpolations at new times share their arguments and their order,
// and so do the quantiles and the restricted means.
template <class Interpolation>
SEXP interp_routine(Interpolation f, SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    NumericVector nt = as_vector(new_times);
    std::string key = as_string(method);
    return f(m, t, nt, key);
  });
}

template <class Conversion>
SEXP cont_routine(Conversion f, SEXP mat, SEXP times, SEXP trapezoid) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    bool trap = as_flag(trapezoid);
    return f(m, t, trap);
  });
}

}  // namespace

// ---- helpers for the computations ----------------------------------------------

NumericMatrix new_result(int nrow, int ncol) {
  int dims[2] = {nrow, ncol};
  Rcpp::Shield<SEXP> x(Rcpp::unwindProtect(alloc_unprotected, dims));
  return NumericMatrix(x);
}

void warn_caller(const char* message) {
  Rcpp::unwindProtect(warn_unprotected, const_cast<char*>(message));
}

// ---- the routines -----------------------------------------------------------

extern "C" {

SEXP _lumevita_c_assert_prob_matrix(SEXP mat, SEXP type) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    std::string key = as_string(type);
    return c_assert_prob_matrix(m, key);
  });
}

SEXP _lumevita_c_clamp_surv(SEXP mat, SEXP eps, SEXP tol) {
  return bridge([&] {
    double e = as_number(eps);
    double t = as_number(tol);
    NumericMatrix m = as_matrix(mat);
    return c_clamp_surv(m, e, t);
  });
}

SEXP _lumevita_c_interp_cif_mat(SEXP mat, SEXP times, SEXP new_times) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    NumericVector nt = as_vector(new_times);
    return c_interp_cif_mat(m, t, nt);
  });
}

SEXP _lumevita_c_interp_density_mat(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(c_interp_density_mat, mat, times, new_times, method);
}

SEXP _lumevita_c_interp_hazard_mat(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(c_interp_hazard_mat, mat, times, new_times, method);
}

SEXP _lumevita_c_interp_surv_mat(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(c_interp_surv_mat, mat, times, new_times, method);
}

SEXP _lumevita_c_disc_dens_to_surv_mat(SEXP mat) {
  return bridge([&] { return c_disc_dens_to_surv_mat(as_matrix(mat)); });
}

SEXP _lumevita_c_disc_haz_to_surv_mat(SEXP mat) {
  return bridge([&] { return c_disc_haz_to_surv_mat(as_matrix(mat)); });
}

SEXP _lumevita_c_cont_dens_to_surv_mat(SEXP mat, SEXP times, SEXP trapezoid) {
  return cont_routine(c_cont_dens_to_surv_mat, mat, times, trapezoid);
}

SEXP _lumevita_c_cont_haz_to_surv_mat(SEXP mat, SEXP times, SEXP trapezoid) {
  return cont_routine(c_cont_haz_to_surv_mat, mat, times, trapezoid);
}

SEXP _lumevita_c_surv_quantile_mat(SEXP mat, SEXP times, SEXP probs, SEXP method) {
  return interp_routine(c_surv_quantile_mat, mat, times, probs, method);
}

SEXP _lumevita_c_surv_rmst_mat(SEXP mat, SEXP times, SEXP tau, SEXP method) {
  return interp_routine(c_surv_rmst_mat, mat, times, tau, method);
}

SEXP _lumevita_c_surv_sample_mat(SEXP mat, SEXP times, SEXP size, SEXP method) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    double k = as_number(size);
    std::string key = as_string(method);
    return c_surv_sample_mat(m, t, k, key);
  });
}

static const R_CallMethodDef call_routines[] = {
    {"_lumevita_c_assert_prob_matrix", (DL_FUNC)&_lumevita_c_assert_prob_matrix, 2},
    {"_lumevita_c_clamp_surv", (DL_FUNC)&_lumevita_c_clamp_surv, 3},
    {"_lumevita_c_interp_cif_mat", (DL_FUNC)&_lumevita_c_interp_cif_mat, 3},
    {"_lumevita_c_interp_density_mat", (DL_FUNC)&_lumevita_c_interp_density_mat, 4},
    {"_lumevita_c_interp_hazard_mat", (DL_FUNC)&_lumevita_c_interp_hazard_mat, 4},
    {"_lumevita_c_interp_surv_mat", (DL_FUNC)&_lumevita_c_interp_surv_mat, 4},
    {"_lumevita_c_disc_dens_to_surv_mat", (DL_FUNC)&_lumevita_c_disc_dens_to_surv_mat, 1},
    {"_lumevita_c_disc_haz_to_surv_mat", (DL_FUNC)&_lumevita_c_disc_haz_to_surv_mat, 1},
    {"_lumevita_c_cont_dens_to_surv_mat", (DL_FUNC)&_lumevita_c_cont_dens_to_surv_mat, 3},
    {"_lumevita_c_cont_haz_to_surv_mat", (DL_FUNC)&_lumevita_c_cont_haz_to_surv_mat, 3},
    {"_lumevita_c_surv_quantile_mat", (DL_FUNC)&_lumevita_c_surv_quantile_mat, 4},
    {"_lumevita_c_surv_rmst_mat", (DL_FUNC)&_lumevita_c_surv_rmst_mat, 4},
    {"_lumevita_c_surv_sample_mat", (DL_FUNC)&_lumevita_c_surv_sample_mat, 4},
    {NULL, NULL, 0}};

void R_init_lumevita(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
