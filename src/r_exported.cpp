// The exported functions' routines, and the registration of every routine.
//
// The R functions have checked and converted the arguments; these routines
// take them as they are, run one computation and hand back an unnamed result,
// or a problem object that the R function raises (R names the result and
// speaks for every failure). Arguments of another type than the R functions
// pass, as a direct .Call might give, are a problem too, never read.
#include "r_binding.h"

#include <R_ext/Rdynload.h>

#include <cmath>

extern "C" void register_time_names(DllInfo* dll);
extern "C" SEXP _lumevita_time_names(SEXP times);

namespace {

// An argument of another type than the R functions pass.
Problem refused(const char* name) { return problem(bad_argument, 0, 0, 0, name); }

Matrix double_matrix(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) throw refused(name);
  return matrix_view(x);
}

Vector double_vector(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP) throw refused(name);
  return vector_view(x);
}

double number(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP || XLENGTH(x) != 1) throw refused(name);
  return REAL(x)[0];
}

bool flag(SEXP x, const char* name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) throw refused(name);
  return LOGICAL(x)[0] != 0;
}

const char* key(SEXP x, const char* name) {
  if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1) throw refused(name);
  return CHAR(STRING_ELT(x, 0));
}

InterpMethod method(SEXP x) { return interp_method(key(x, "method")); }

bool hazard_or_density(SEXP from) {
  bool hazard;
  if (!parse_from(key(from, "from"), &hazard)) throw problem(unknown_quantity);
  return hazard;
}

// The body's value, or its failure object: the R function raises it.
template <class Body>
SEXP exported(Body body) {
  bool failed;
  SEXP value = run_in_host(body, &failed);
  UNPROTECT(1);
  return value;
}

}  // namespace

extern "C" {

SEXP _lumevita_survival_at(SEXP surv, SEXP times, SEXP new_times, SEXP how) {
  return exported([&](RHost& host) {
    return survival_at(host, double_matrix(surv, "surv"), double_vector(times, "times"),
                       double_vector(new_times, "new_times"), method(how));
  });
}

SEXP _lumevita_hazard_at(SEXP surv, SEXP times, SEXP new_times, SEXP how) {
  return exported([&](RHost& host) {
    return hazard_at(host, double_matrix(surv, "surv"), double_vector(times, "times"),
                     double_vector(new_times, "new_times"), method(how));
  });
}

SEXP _lumevita_density_at(SEXP surv, SEXP times, SEXP new_times, SEXP how) {
  return exported([&](RHost& host) {
    return density_at(host, double_matrix(surv, "surv"), double_vector(times, "times"),
                      double_vector(new_times, "new_times"), method(how));
  });
}

SEXP _lumevita_cif_at(SEXP cif, SEXP times, SEXP new_times) {
  return exported([&](RHost& host) {
    return cif_at(host, double_matrix(cif, "cif"), double_vector(times, "times"),
                  double_vector(new_times, "new_times"));
  });
}

SEXP _lumevita_discrete_to_survival(SEXP x, SEXP from) {
  return exported([&](RHost& host) {
    const Matrix m = double_matrix(x, "x");
    return discrete_to_survival(host, m, hazard_or_density(from));
  });
}

SEXP _lumevita_continuous_to_survival(SEXP x, SEXP times, SEXP from, SEXP trapezoid) {
  return exported([&](RHost& host) {
    const Matrix m = double_matrix(x, "x");
    const Vector t = double_vector(times, "times");
    const bool hazard = hazard_or_density(from);
    return continuous_to_survival(host, m, t, hazard, flag(trapezoid, "trapezoid"));
  });
}

// Into a new matrix, marked by an attribute "clamped" when a value lay beyond
// the tolerance, for the R function to warn.
SEXP _lumevita_clamp_survival(SEXP surv, SEXP eps, SEXP tol) {
  return exported([&](RHost& host) {
    const Matrix m = double_matrix(surv, "surv");
    const double e = number(eps, "eps"), t = number(tol, "tol");
    double* out = host.result(m.nrow, m.ncol);
    bool violated = false;
    const Problem p = clamp_values(host, m, out, e, t, &violated);
    if (violated) Rf_setAttrib(host.value(), Rf_install("clamped"), Rf_ScalarLogical(TRUE));
    return p;
  });
}

SEXP _lumevita_survival_quantile(SEXP surv, SEXP times, SEXP probs, SEXP how) {
  return exported([&](RHost& host) {
    return survival_quantiles(host, double_matrix(surv, "surv"), double_vector(times, "times"),
                              double_vector(probs, "probs"), method(how));
  });
}

SEXP _lumevita_cif_quantile(SEXP cif, SEXP times, SEXP probs) {
  return exported([&](RHost& host) {
    return incidence_quantiles(host, double_matrix(cif, "cif"), double_vector(times, "times"),
                               double_vector(probs, "probs"));
  });
}

SEXP _lumevita_restricted_mean(SEXP surv, SEXP times, SEXP tau, SEXP how) {
  return exported([&](RHost& host) {
    return restricted_means(host, double_matrix(surv, "surv"), double_vector(times, "times"),
                            double_vector(tau, "tau"), method(how));
  });
}

SEXP _lumevita_sample_event_times(SEXP surv, SEXP times, SEXP size, SEXP how) {
  return exported([&](RHost& host) {
    return sample_event_times(host, double_matrix(surv, "surv"), double_vector(times, "times"),
                              number(size, "size"), method(how));
  });
}

// The rules about the numbers on their own, for what R checks without a
// computation (the curves a constructor takes): NULL, or the problem object.
SEXP _lumevita_check_grid_times(SEXP times, SEXP ncol, SEXP name) {
  return exported([&](RHost& host) {
    return check_grid_times(double_vector(times, "times"), static_cast<Index>(number(ncol, "ncol")),
                            key(name, "name"));
  });
}

SEXP _lumevita_check_new_times(SEXP new_times) {
  return exported([&](RHost& host) { return check_new_times(double_vector(new_times, "new_times")); });
}

SEXP _lumevita_check_numbers_in(SEXP x, SEXP lower, SEXP upper, SEXP name) {
  return exported([&](RHost& host) {
    return check_numbers_in(double_vector(x, "x"), number(lower, "lower"), number(upper, "upper"),
                            key(name, "name"));
  });
}

SEXP _lumevita_check_probabilities(SEXP x, SEXP incidence, SEXP name) {
  return exported([&](RHost& host) {
    return check_probabilities(host, double_matrix(x, "x"), flag(incidence, "incidence"), key(name, "name"));
  });
}

SEXP _lumevita_check_start_at_zero(SEXP x, SEXP times, SEXP name) {
  return exported([&](RHost& host) {
    return check_start_at_zero(double_matrix(x, "x"), double_vector(times, "times"), key(name, "name"));
  });
}

// n < 1 (or NA) only asks for the current setting; a larger n is taken as the
// processors (lumevita_threads() in R refuses it).
SEXP _lumevita_threads(SEXP n) {
  const double k = TYPEOF(n) == REALSXP && XLENGTH(n) == 1 ? REAL(n)[0]
                   : TYPEOF(n) == INTSXP && XLENGTH(n) == 1 && INTEGER(n)[0] != NA_INTEGER
                       ? INTEGER(n)[0]
                       : 0;
  return Rf_ScalarInteger(set_threads(k >= 1 ? static_cast<int>(std::min<double>(k, max_threads())) : 0));
}

// The largest setting, named by what bounds it.
SEXP _lumevita_max_threads() {
  SEXP x = PROTECT(Rf_ScalarInteger(max_threads()));
  Rf_setAttrib(x, R_NamesSymbol, Rf_mkString(threads_lost_in_fork() ? "forked" : "processors"));
  UNPROTECT(1);
  return x;
}

// R stores every routine as a DL_FUNC; the cast through void (*)(void) says
// that the different signature is meant (R calls it with the registered count).
#define CALL_ROUTINE(name, n) \
  { #name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), n }

SEXP _lumevita_c_assert_prob_matrix(SEXP, SEXP);
SEXP _lumevita_c_clamp_surv(SEXP, SEXP, SEXP);
SEXP _lumevita_c_interp_cif_mat(SEXP, SEXP, SEXP);
SEXP _lumevita_c_interp_density_mat(SEXP, SEXP, SEXP, SEXP);
SEXP _lumevita_c_interp_hazard_mat(SEXP, SEXP, SEXP, SEXP);
SEXP _lumevita_c_interp_surv_mat(SEXP, SEXP, SEXP, SEXP);
SEXP _lumevita_c_disc_dens_to_surv_mat(SEXP);
SEXP _lumevita_c_disc_haz_to_surv_mat(SEXP);
SEXP _lumevita_c_cont_dens_to_surv_mat(SEXP, SEXP, SEXP);
SEXP _lumevita_c_cont_haz_to_surv_mat(SEXP, SEXP, SEXP);

static const R_CallMethodDef call_routines[] = {
    CALL_ROUTINE(_lumevita_c_assert_prob_matrix, 2),
    CALL_ROUTINE(_lumevita_c_clamp_surv, 3),
    CALL_ROUTINE(_lumevita_c_interp_cif_mat, 3),
    CALL_ROUTINE(_lumevita_c_interp_density_mat, 4),
    CALL_ROUTINE(_lumevita_c_interp_hazard_mat, 4),
    CALL_ROUTINE(_lumevita_c_interp_surv_mat, 4),
    CALL_ROUTINE(_lumevita_c_disc_dens_to_surv_mat, 1),
    CALL_ROUTINE(_lumevita_c_disc_haz_to_surv_mat, 1),
    CALL_ROUTINE(_lumevita_c_cont_dens_to_surv_mat, 3),
    CALL_ROUTINE(_lumevita_c_cont_haz_to_surv_mat, 3),
    CALL_ROUTINE(_lumevita_survival_at, 4),
    CALL_ROUTINE(_lumevita_hazard_at, 4),
    CALL_ROUTINE(_lumevita_density_at, 4),
    CALL_ROUTINE(_lumevita_cif_at, 3),
    CALL_ROUTINE(_lumevita_discrete_to_survival, 2),
    CALL_ROUTINE(_lumevita_continuous_to_survival, 4),
    CALL_ROUTINE(_lumevita_clamp_survival, 3),
    CALL_ROUTINE(_lumevita_threads, 1),
    CALL_ROUTINE(_lumevita_max_threads, 0),
    CALL_ROUTINE(_lumevita_survival_quantile, 4),
    CALL_ROUTINE(_lumevita_cif_quantile, 3),
    CALL_ROUTINE(_lumevita_restricted_mean, 4),
    CALL_ROUTINE(_lumevita_sample_event_times, 4),
    CALL_ROUTINE(_lumevita_time_names, 1),
    CALL_ROUTINE(_lumevita_check_grid_times, 3),
    CALL_ROUTINE(_lumevita_check_new_times, 1),
    CALL_ROUTINE(_lumevita_check_numbers_in, 4),
    CALL_ROUTINE(_lumevita_check_probabilities, 3),
    CALL_ROUTINE(_lumevita_check_start_at_zero, 3),
    {NULL, NULL, 0}};

void R_init_lumevita(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  register_time_names(dll);
  init_threads();
}

}  // extern "C"
