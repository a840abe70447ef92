// The .Call routines: argument conversion, error translation, registration.
#include "lumevita.h"

#include <R_ext/Altrep.h>
#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Utils.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__has_include)
#if __has_include(<charconv>)
#include <charconv>
#endif
#endif

namespace {

// ---- the R call behind the .Call -------------------------------------------

// A method's frame shows the method's name (survival_at.default); the user
// called the generic, so errors and warnings name it.
SEXP as_generic_call(SEXP call) {
  if (TYPEOF(call) != LANGSXP || TYPEOF(CAR(call)) != SYMSXP) return call;
  const std::string name = CHAR(PRINTNAME(CAR(call)));
  for (const char* suffix : {".default", ".lumevita_curves", ".lumevita_curve_set"}) {
    const std::size_t k = std::strlen(suffix);
    if (name.size() > k && name.compare(name.size() - k, k, suffix) == 0) {
      return Rf_lcons(Rf_install(name.substr(0, name.size() - k).c_str()), CDR(call));
    }
  }
  return call;
}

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
  caller = PROTECT(as_generic_call(caller));
  UNPROTECT(3);
  return caller;
}

SEXP warn_unprotected(void* message) {
  SEXP call = PROTECT(caller_call());
  Rf_warningcall(call, "%s", static_cast<const char*>(message));
  UNPROTECT(1);
  return R_NilValue;
}

// ---- results ----------------------------------------------------------------

// The kernel maps a fresh result page by page as it is first written; with 4 kB
// pages that costs more than the arithmetic of most routines. Memory advised
// for transparent huge pages is mapped 2 MB at a time. Only whole huge pages
// inside the result can be advised, and it pays only for results that span a
// few of them. Where the advice is not known, or the system refuses it,
// nothing changes; options(lumevita.huge_pages = FALSE) turns it off.
const std::size_t huge_page = std::size_t(2) << 20;
const std::size_t huge_pages_worth_advising = 4;

// Whether the memory was advised.
bool advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t end = (start + bytes) / huge_page * huge_page;
  if (end < begin + huge_pages_worth_advising * huge_page) return false;
  return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
#else
  (void)data;
  (void)bytes;
  return false;
#endif
}

// A block of rows writes a few cells of every column: in a result mapped 2 MB
// at a time, the first block maps the whole result before its first look for
// an interrupt, a second or more for gigabytes. So such a result is mapped
// first, by blocks of pages, each page by one cell read and written back as
// it is (to valgrind it stays unwritten). The system zeroes each page as it
// maps it, now or then, so this costs nothing more.
void map_pages(double* data, R_xlen_t cells) {
  const R_xlen_t per_page = 4096 / sizeof(double);
  const R_xlen_t pages = (cells + per_page - 1) / per_page;
  for_row_blocks(pages, static_cast<double>(cells), [&](R_xlen_t p0, R_xlen_t p1) {
    volatile double* v = data;
    for (R_xlen_t p = p0; p < p1; ++p) v[p * per_page] = v[p * per_page];
  });
}

SEXP describe_unprotected(void* x) {
  SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("lumevita")));
  SEXP quoted = PROTECT(Rf_lang2(Rf_install("quote"), static_cast<SEXP>(x)));
  SEXP call = PROTECT(Rf_lang2(Rf_install("describe"), quoted));
  SEXP text = Rf_eval(call, ns);
  UNPROTECT(3);
  return text;
}

// options(lumevita.huge_pages): TRUE, FALSE or unset (TRUE). Anything else is
// an argument error, so that a misspelt "no" does not leave the advice on.
bool huge_pages_wanted() {
  SEXP opt = Rf_GetOption1(Rf_install("lumevita.huge_pages"));
  if (Rf_isNull(opt)) return true;
  if (TYPEOF(opt) == LGLSXP && XLENGTH(opt) == 1 && LOGICAL(opt)[0] != NA_LOGICAL) {
    return LOGICAL(opt)[0] != FALSE;
  }
  Rcpp::Shield<SEXP> what(Rcpp::unwindProtect(describe_unprotected, opt));
  stop_argument("option `lumevita.huge_pages` must be TRUE, FALSE or unset, not %s.",
                CHAR(STRING_ELT(what, 0)));
}

struct Allocation {
  int nrow, ncol;
  bool huge_pages;
  bool advised;
};

SEXP alloc_unprotected(void* data) {
  Allocation* a = static_cast<Allocation*>(data);
  SEXP x = PROTECT(Rf_allocMatrix(REALSXP, a->nrow, a->ncol));
  a->advised = a->huge_pages &&
               advise_huge_pages(REAL(x), sizeof(double) * static_cast<std::size_t>(XLENGTH(x)));
#ifdef LUMEVITA_DEBUG
  // every cell must be written by the computation: a forgotten one shows as NaN
  for (R_xlen_t k = 0; k < XLENGTH(x); ++k) REAL(x)[k] = R_NaN;
#endif
  UNPROTECT(1);
  return x;
}

// ---- column names ----------------------------------------------------------

// The shortest text that R reads back as x: "%.15g", or "%.16g" or "%.17g"
// where fewer digits do not read back. R's own reader decides, so that
// as.numeric() of the name gives x exactly.
void shortest_text_by_trial(double x, char* buf, std::size_t size) {
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buf, size, "%.*g", digits, x);
    if (R_strtod(buf, NULL) == x) break;
  }
}

#ifdef __cpp_lib_to_chars
// A decimal number: digits d[0] d[1] ... d[n - 1] (no zeros at the end) times
// 10^(e - n + 1), that is d[0].d[1]... x 10^e.
struct Decimal {
  bool negative;
  char d[24];
  int n;
  int e;
};

// What "%.*g" prints at `precision` digits for a number that has at most
// that many.
void print_g(const Decimal& v, int precision, char* buf, std::size_t size) {
  char* out = buf;
  if (v.negative) *out++ = '-';
  if (v.e < -4 || v.e >= precision) {
    *out++ = v.d[0];
    if (v.n > 1) *out++ = '.';
    for (int k = 1; k < v.n; ++k) *out++ = v.d[k];
    std::snprintf(out, size - (out - buf), "e%c%02d", v.e < 0 ? '-' : '+', std::abs(v.e));
    return;
  }
  if (v.e < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int k = 0; k < -v.e - 1; ++k) *out++ = '0';
  }
  for (int k = 0; k < v.n || k <= v.e; ++k) {
    if (k == v.e + 1 && k > 0) *out++ = '.';
    *out++ = k < v.n ? v.d[k] : '0';
  }
  *out = '\0';
}

// v rounded to p < v.n digits, as printf rounds x, unless the digits after
// the p-th are a lone 5: then x itself decides (false). Otherwise x lies on
// the same side of the midpoint as v, which is within half a unit of its
// last digit of x.
bool round_digits(Decimal& v, int p) {
  if (v.d[p] == '5' && v.n == p + 1) return false;
  const bool up = v.d[p] >= '5';
  v.n = p;
  if (up) {
    int k = p - 1;
    while (k >= 0 && v.d[k] == '9') --k;
    if (k < 0) {  // 99..9 becomes 10..0
      v.d[0] = '1';
      v.n = 1;
      ++v.e;
      return true;
    }
    ++v.d[k];
    v.n = k + 1;
  }
  while (v.n > 1 && v.d[v.n - 1] == '0') --v.n;
  return true;
}
#endif

// The same text as shortest_text_by_trial(), made faster: the shortest digits
// that read back as x (std::to_chars, d of them) are what "%.*g" prints at
// max(15, d) digits, and rounding them gives what it prints at fewer. (At
// d <= 15, the 15-digit rounding of a normal double is the same number: both
// lie within half an ulp of x, and 15-digit numbers lie further apart.
// Subnormals have wider ulps and go by trial.) R's reader still decides which
// text is taken: it reads a few shorter texts as x too.
void shortest_text(double x, char* buf, std::size_t size) {
  if (ISNA(x)) {
    std::snprintf(buf, size, "NA");
  } else if (ISNAN(x)) {
    std::snprintf(buf, size, "NaN");
  } else if (!R_FINITE(x)) {
    std::snprintf(buf, size, x > 0 ? "Inf" : "-Inf");
  } else {
#ifdef __cpp_lib_to_chars
    if (x != 0 && std::fabs(x) < DBL_MIN) return shortest_text_by_trial(x, buf, size);
    char sci[64];  // [-]d[.ddd]e(+|-)dd
    *std::to_chars(sci, sci + sizeof sci - 1, x, std::chars_format::scientific).ptr = '\0';
    Decimal v{};
    const char* c = sci;
    v.negative = *c == '-';
    if (v.negative) ++c;
    for (; *c != 'e'; ++c) {
      if (*c != '.') v.d[v.n++] = *c;
    }
    v.e = std::atoi(c + 1);
    for (int p = 15; p < v.n; ++p) {
      Decimal shorter = v;
      if (round_digits(shorter, p)) {
        print_g(shorter, p, buf, size);
      } else {
        std::snprintf(buf, size, "%.*g", p, x);
      }
      if (R_strtod(buf, NULL) == x) return;
    }
    print_g(v, std::max(15, v.n), buf, size);
    if (R_strtod(buf, NULL) != x) shortest_text_by_trial(x, buf, size);
#else
    shortest_text_by_trial(x, buf, size);
#endif
  }
}

// The names of a result's columns, one per time: millions of distinct strings
// cost R far more than the computation (each one enters R's global string
// cache), so the names are an ALTREP string vector over a copy of the times
// that makes each name when it is first read, and keeps it.
//
// data1: the times, or R_NilValue once every name is made (then the names may
// also have been changed through a data pointer); data2: the names made so
// far, NA_STRING for those not made yet (no name is NA), or R_NilValue
// before the first.
R_altrep_class_t time_names_class;

R_xlen_t time_names_length(SEXP x) {
  SEXP times = R_altrep_data1(x);
  return XLENGTH(times != R_NilValue ? times : R_altrep_data2(x));
}

SEXP time_names_made(SEXP x) {
  SEXP names = R_altrep_data2(x);
  if (names == R_NilValue) {
    const R_xlen_t n = XLENGTH(R_altrep_data1(x));
    names = PROTECT(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(names, i, NA_STRING);
    R_set_altrep_data2(x, names);
    UNPROTECT(1);
  }
  return names;
}

SEXP time_names_elt(SEXP x, R_xlen_t i) {
  SEXP times = R_altrep_data1(x);
  if (times == R_NilValue) return STRING_ELT(R_altrep_data2(x), i);
  SEXP names = time_names_made(x);
  SEXP name = STRING_ELT(names, i);
  if (name == NA_STRING) {
    char buf[64];
    shortest_text(REAL(times)[i], buf, sizeof buf);
    name = Rf_mkChar(buf);
    SET_STRING_ELT(names, i, name);
  }
  return name;
}

// Every name made; from then on the names are a plain string vector.
SEXP time_names_complete(SEXP x) {
  if (R_altrep_data1(x) != R_NilValue) {
    const R_xlen_t n = time_names_length(x);
    for (R_xlen_t i = 0; i < n; ++i) time_names_elt(x, i);
    if (n == 0) time_names_made(x);
    R_set_altrep_data1(x, R_NilValue);
  }
  return R_altrep_data2(x);
}

void* time_names_dataptr(SEXP x, Rboolean) {
  return const_cast<SEXP*>(STRING_PTR_RO(time_names_complete(x)));
}

const void* time_names_dataptr_or_null(SEXP x) {
  return R_altrep_data1(x) == R_NilValue ? STRING_PTR_RO(R_altrep_data2(x)) : NULL;
}

void time_names_set_elt(SEXP x, R_xlen_t i, SEXP v) {
  SET_STRING_ELT(time_names_complete(x), i, v);
}

int time_names_no_na(SEXP x) { return R_altrep_data1(x) != R_NilValue; }

SEXP time_names_duplicate(SEXP x, Rboolean) {
  SEXP names = R_altrep_data2(x);
  names = PROTECT(names == R_NilValue ? names : Rf_duplicate(names));
  SEXP y = R_new_altrep(time_names_class, R_altrep_data1(x), names);
  UNPROTECT(1);
  return y;
}

Rboolean time_names_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" lumevita time names (%s)\n", R_altrep_data1(x) == R_NilValue ? "all made" : "made when read");
  return TRUE;
}

void register_time_names(DllInfo* dll) {
  time_names_class = R_make_altstring_class("time_names", "lumevita", dll);
  R_set_altrep_Length_method(time_names_class, time_names_length);
  R_set_altrep_Duplicate_method(time_names_class, time_names_duplicate);
  R_set_altrep_Inspect_method(time_names_class, time_names_inspect);
  R_set_altvec_Dataptr_method(time_names_class, time_names_dataptr);
  R_set_altvec_Dataptr_or_null_method(time_names_class, time_names_dataptr_or_null);
  R_set_altstring_Elt_method(time_names_class, time_names_elt);
  R_set_altstring_Set_elt_method(time_names_class, time_names_set_elt);
  R_set_altstring_No_NA_method(time_names_class, time_names_no_na);
}

struct Naming {
  SEXP res;
  SEXP like;
  bool copy;                // the names of `like` as they are
  const double* col_times;  // otherwise: the rows of `like`, columns by these (if any)
  int ncol;
};

SEXP rownames_of(SEXP x) {
  SEXP dn = Rf_getAttrib(x, R_DimNamesSymbol);
  return Rf_isNull(dn) ? R_NilValue : VECTOR_ELT(dn, 0);
}

SEXP name_unprotected(void* data) {
  const Naming* a = static_cast<const Naming*>(data);
  if (a->copy) {
    Rf_setAttrib(a->res, R_DimNamesSymbol, Rf_getAttrib(a->like, R_DimNamesSymbol));
    return R_NilValue;
  }
  SEXP rows = rownames_of(a->like);
  if (a->col_times == NULL && Rf_isNull(rows)) return R_NilValue;
  SEXP dn = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(dn, 0, rows);
  if (a->col_times != NULL) {
    SEXP times = PROTECT(Rf_allocVector(REALSXP, a->ncol));
    std::copy(a->col_times, a->col_times + a->ncol, REAL(times));
    SET_VECTOR_ELT(dn, 1, R_new_altrep(time_names_class, times, R_NilValue));
    UNPROTECT(1);
  }
  Rf_setAttrib(a->res, R_DimNamesSymbol, dn);
  UNPROTECT(1);
  return R_NilValue;
}

SEXP argument_condition(const char* message) {
  SEXP cond = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(cond, 0, Rf_mkString(message));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("message"));
  SET_STRING_ELT(names, 1, Rf_mkChar("call"));
  Rf_setAttrib(cond, R_NamesSymbol, names);
  SEXP cls = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(cls, 0, Rf_mkChar("lumevita_argument_error"));
  SET_STRING_ELT(cls, 1, Rf_mkChar("error"));
  SET_STRING_ELT(cls, 2, Rf_mkChar("condition"));
  Rf_setAttrib(cond, R_ClassSymbol, cls);
  UNPROTECT(3);
  return cond;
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
// Only sample_event_times() uses R's random numbers, within uniform_draws(): no
// other call reads or writes .Random.seed.
template <class Body>
SEXP bridge(Body body) {
  static SEXP stop_sym = Rf_install("stop");
  SEXP condition = R_NilValue;
  SEXP jump = NULL;
  bool interrupted = false;
  try {
    return Rcpp::wrap(body());
  } catch (Rcpp::internal::InterruptedException&) {
    interrupted = true;
  } catch (Rcpp::LongjumpException& e) {
    jump = e.token;
  } catch (argument_error& e) {
    condition = PROTECT(argument_condition(e.what()));
  } catch (Rcpp::exception& e) {
    condition = PROTECT(rcpp_exception_to_r_condition(e));
  } catch (std::exception& e) {
    condition = PROTECT(exception_to_r_condition(e));
  } catch (...) {
    condition = PROTECT(string_to_try_error("c++ exception (unknown reason)"));
  }
  if (interrupted) {
    Rf_onintr();  // the interrupt taken from R: raised again, now that nothing of C++ is alive
    return R_NilValue;  // not reached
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

template <class Interpolation>
SEXP cif_routine(Interpolation f, SEXP mat, SEXP times, SEXP new_times) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    NumericVector nt = as_vector(new_times);
    return f(m, t, nt);
  });
}

// Both numbers are converted before the matrix.
template <class Clamp>
SEXP clamp_routine(Clamp f, SEXP mat, SEXP eps, SEXP tol) {
  return bridge([&] {
    double e = as_number(eps);
    double t = as_number(tol);
    NumericMatrix m = as_matrix(mat);
    return f(m, e, t);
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
  Allocation a = {nrow, ncol, huge_pages_wanted(), false};
  Rcpp::Shield<SEXP> allocated(Rcpp::unwindProtect(alloc_unprotected, &a));
  NumericMatrix x(allocated);
#ifndef LUMEVITA_DEBUG  // there every cell is written already
  if (a.advised) map_pages(x.begin(), Rf_xlength(x));
#endif
  return x;
}

WorkArray::WorkArray(R_xlen_t n) : data_(new double[n]) {
  if (huge_pages_wanted()) advise_huge_pages(data_.get(), sizeof(double) * static_cast<std::size_t>(n));
}

namespace {

SEXP get_rng_unprotected(void*) {
  GetRNGstate();
  return R_NilValue;
}

SEXP put_rng_unprotected(void*) {
  PutRNGstate();
  return R_NilValue;
}

// Draws between two looks for an interrupt.
const R_xlen_t draws_per_check = 1 << 20;

}  // namespace

void uniform_draws(double* u, R_xlen_t count) {
  Rcpp::unwindProtect(get_rng_unprotected, nullptr);
  for (R_xlen_t k0 = 0; k0 < count; k0 += draws_per_check) {
    const R_xlen_t k1 = std::min(count, k0 + draws_per_check);
    for (R_xlen_t k = k0; k < k1; ++k) u[k] = unif_rand();
    if (k1 < count) check_interrupt();  // .Random.seed is then left as it was
  }
  Rcpp::unwindProtect(put_rng_unprotected, nullptr);
}

void warn_caller(const char* message) {
  Rcpp::unwindProtect(warn_unprotected, const_cast<char*>(message));
}

void stop_argument(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  throw argument_error(buf);
}

void name_result(NumericMatrix& res, const NumericMatrix& like, const double* col_times,
                 int ncol) {
  Naming a = {res, like, false, col_times, ncol};
  Rcpp::unwindProtect(name_unprotected, &a);
}

void copy_names(NumericMatrix& res, const NumericMatrix& like) {
  Naming a = {res, like, true, NULL, 0};
  Rcpp::unwindProtect(name_unprotected, &a);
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
  return clamp_routine(c_clamp_surv, mat, eps, tol);
}

SEXP _lumevita_c_interp_cif_mat(SEXP mat, SEXP times, SEXP new_times) {
  return cif_routine(c_interp_cif_mat, mat, times, new_times);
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

// The exported functions' routines.

SEXP _lumevita_survival_at(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(survival_at, mat, times, new_times, method);
}

SEXP _lumevita_hazard_at(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(hazard_at, mat, times, new_times, method);
}

SEXP _lumevita_density_at(SEXP mat, SEXP times, SEXP new_times, SEXP method) {
  return interp_routine(density_at, mat, times, new_times, method);
}

SEXP _lumevita_cif_at(SEXP mat, SEXP times, SEXP new_times) {
  return cif_routine(cif_at, mat, times, new_times);
}

SEXP _lumevita_discrete_to_survival(SEXP mat, SEXP from) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    std::string key = as_string(from);
    return discrete_to_survival(m, key);
  });
}

SEXP _lumevita_continuous_to_survival(SEXP mat, SEXP times, SEXP from, SEXP trapezoid) {
  return bridge([&] {
    NumericMatrix m = as_matrix(mat);
    NumericVector t = as_vector(times);
    std::string key = as_string(from);
    bool trap = as_flag(trapezoid);
    return continuous_to_survival(m, t, key, trap);
  });
}

SEXP _lumevita_clamp_survival(SEXP mat, SEXP eps, SEXP tol) {
  return clamp_routine(clamp_survival, mat, eps, tol);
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

// n < 1 (or NA) only asks for the current setting; a larger n is taken as the
// processors (lumevita_threads() in R refuses it).
SEXP _lumevita_threads(SEXP n) {
  return bridge([&] {
    const double k = as_number(n);
    return lumevita_threads(k >= 1 ? static_cast<int>(std::min<double>(k, max_threads())) : 0);
  });
}

// The largest setting, named by what bounds it.
SEXP _lumevita_max_threads() {
  return bridge([&] {
    return Rcpp::IntegerVector::create(
        Rcpp::Named(threads_lost_in_fork() ? "forked" : "processors") = max_threads());
  });
}

// R stores every routine as a DL_FUNC; the cast through void (*)(void) says
// that the different signature is meant (R calls it with the registered count).
#define CALL_ROUTINE(name, n) \
  { #name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), n }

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
    CALL_ROUTINE(_lumevita_c_surv_quantile_mat, 4),
    CALL_ROUTINE(_lumevita_c_surv_rmst_mat, 4),
    CALL_ROUTINE(_lumevita_c_surv_sample_mat, 4),
    {NULL, NULL, 0}};

void R_init_lumevita(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  register_time_names(dll);
  init_threads();
}

}  // extern "C"
