// The names of result columns, one per time: the shortest text that R reads
// back as each time. Millions of distinct strings cost R far more than the
// computation (each one enters R's global string cache), so the names are an
// ALTREP string vector over a copy of the times that makes each name when it
// is first read, and keeps it. R's time_names() asks for them.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Altrep.h>
#include <R_ext/Rdynload.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__has_include)
#if __has_include(<charconv>)
#include <charconv>
#endif
#endif

namespace {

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

}  // namespace

extern "C" {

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

// The names of `times`, a double vector.
SEXP _lumevita_time_names(SEXP times) {
  if (TYPEOF(times) != REALSXP) Rf_error("`times` must be a double vector.");
  SEXP copy = PROTECT(Rf_allocVector(REALSXP, XLENGTH(times)));
  std::copy(REAL(times), REAL(times) + XLENGTH(times), REAL(copy));
  SEXP names = R_new_altrep(time_names_class, copy, R_NilValue);
  UNPROTECT(1);
  return names;
}

}  // extern "C"
