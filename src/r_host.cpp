// The host of the computations in R: memory for results and work, R's random
// numbers, the look for a user interrupt, and problems handed back to R.
#include "r_binding.h"

#include <R_ext/Random.h>
#include <R_ext/Utils.h>

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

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

SEXP describe_unprotected(void* data) {
  SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("lumevita")));
  SEXP call = PROTECT(Rf_lang2(Rf_install("describe"), static_cast<SEXP>(data)));
  SEXP text = Rf_eval(call, ns);
  UNPROTECT(2);
  return text;
}

// The option's value in words, as the package's R functions describe a value;
// it outlives the host that throws its problem.
const char* described(SEXP x) {
  static std::string text;
  text = CHAR(STRING_ELT(Rcpp::unwindProtect(describe_unprotected, x), 0));
  return text.c_str();
}

// options(lumevita.huge_pages): TRUE, FALSE or unset (TRUE). Anything else is
// a problem, so that a misspelt "no" does not leave the advice on.
int huge_pages_setting() {
  SEXP opt = Rf_GetOption1(Rf_install("lumevita.huge_pages"));
  if (Rf_isNull(opt)) return 1;
  if (TYPEOF(opt) == LGLSXP && XLENGTH(opt) == 1 && LOGICAL(opt)[0] != NA_LOGICAL) {
    return LOGICAL(opt)[0] != FALSE;
  }
  throw problem(bad_huge_pages_option, 0, 0, 0, described(opt));
}

struct Allocation {
  Index nrow, ncol;
  bool huge_pages;
  bool advised;
};

SEXP alloc_unprotected(void* data) {
  Allocation* a = static_cast<Allocation*>(data);
  SEXP x = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(a->nrow), static_cast<int>(a->ncol)));
  a->advised = a->huge_pages &&
               advise_huge_pages(REAL(x), sizeof(double) * static_cast<std::size_t>(XLENGTH(x)));
#ifdef LUMEVITA_DEBUG
  // every cell must be written by the computation: a forgotten one shows as NaN
  for (R_xlen_t k = 0; k < XLENGTH(x); ++k) REAL(x)[k] = R_NaN;
#endif
  UNPROTECT(1);
  return x;
}

// A block of rows writes a few cells of every column: in a result mapped 2 MB
// at a time, the first block maps the whole result before its first look for
// an interrupt, a second or more for gigabytes. So such a result is mapped
// first, by blocks of pages, each page by one cell read and written back as
// it is (to valgrind it stays unwritten). The system zeroes each page as it
// maps it, now or then, so this costs nothing more.
void map_pages(Host& host, double* data, Index cells) {
  const Index per_page = 4096 / sizeof(double);
  const Index pages = (cells + per_page - 1) / per_page;
  for_row_blocks(host, pages, static_cast<double>(cells), [&](Index p0, Index p1) {
    volatile double* v = data;
    for (Index p = p0; p < p1; ++p) v[p * per_page] = v[p * per_page];
  });
}

SEXP get_rng_unprotected(void*) {
  GetRNGstate();
  return R_NilValue;
}

SEXP put_rng_unprotected(void*) {
  PutRNGstate();
  return R_NilValue;
}

// Draws between two looks for an interrupt.
const Index draws_per_check = 1 << 20;

void check_interrupt_unprotected(void*) { R_CheckUserInterrupt(); }

}  // namespace

RHost::RHost() : interrupted_(false) {}

double* RHost::result(Index nrow, Index ncol) {
  const int option = huge_pages_setting();
  Allocation a = {nrow, ncol, option == 1, false};
  value_ = Rcpp::unwindProtect(alloc_unprotected, &a);
  double* x = REAL(value_);
#ifndef LUMEVITA_DEBUG  // there every cell is written already
  if (a.advised) map_pages(*this, x, XLENGTH(value_));  // an interrupt there stays pending
#endif
  return x;
}

double* RHost::scratch(Index n) {
  const int option = huge_pages_setting();
  scratch_.emplace_back(new double[n]);
  double* x = scratch_.back().get();
  if (option == 1) advise_huge_pages(x, sizeof(double) * static_cast<std::size_t>(n));
  return x;
}

// R's random-number state is read before the draws and written after them:
// an interrupt in between leaves .Random.seed as it was.
bool RHost::uniforms(double* u, Index count) {
  Rcpp::unwindProtect(get_rng_unprotected, nullptr);
  for (Index k0 = 0; k0 < count; k0 += draws_per_check) {
    const Index k1 = std::min(count, k0 + draws_per_check);
    for (Index k = k0; k < k1; ++k) u[k] = unif_rand();
    if (k1 < count && interrupted()) return false;
  }
  Rcpp::unwindProtect(put_rng_unprotected, nullptr);
  return true;
}

// Under R_ToplevelExec, R's jump on an interrupt ends there instead of
// unwinding C++ frames; the interrupt is raised anew once the call's C++
// objects are gone (see the doors in r_routines.cpp).
bool RHost::interrupted() {
  interrupted_ = interrupted_ || R_ToplevelExec(check_interrupt_unprotected, nullptr) == FALSE;
  return interrupted_;
}

namespace {

SEXP named_list(const char* const* names, int n) {
  SEXP x = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
  for (int k = 0; k < n; ++k) SET_STRING_ELT(nm, k, Rf_mkChar(names[k]));
  Rf_setAttrib(x, R_NamesSymbol, nm);
  Rf_setAttrib(x, R_ClassSymbol, Rf_mkString("lumevita_problem"));
  UNPROTECT(2);
  return x;
}

}  // namespace

SEXP problem_object(const Problem& p) {
  static const char* const names[] = {"message", "argument"};
  SEXP x = PROTECT(named_list(names, 2));
  SET_VECTOR_ELT(x, 0, Rf_mkString(problem_message(p).c_str()));
  SET_VECTOR_ELT(x, 1, Rf_ScalarLogical(about_arguments(p.code)));
  UNPROTECT(1);
  return x;
}

SEXP exception_object(const char* cls, const char* message) {
  static const char* const names[] = {"message", "argument", "class"};
  SEXP x = PROTECT(named_list(names, 3));
  SET_VECTOR_ELT(x, 0, Rf_mkString(message));
  SET_VECTOR_ELT(x, 1, Rf_ScalarLogical(FALSE));
  SET_VECTOR_ELT(x, 2, Rf_mkString(cls));
  UNPROTECT(1);
  return x;
}
