// The host of the computations in R: memory for results and work, R's random
// numbers, the look for a user interrupt, and problems handed back to R.
#include "r_binding.h"

#include <R_ext/Random.h>
#include <R_ext/Utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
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

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t end = (start + bytes) / huge_page * huge_page;
  if (end < begin + huge_pages_worth_advising * huge_page) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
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
};

SEXP alloc_unprotected(void* data) {
  Allocation* a = static_cast<Allocation*>(data);
  SEXP x = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(a->nrow), static_cast<int>(a->ncol)));
  if (a->huge_pages) advise_huge_pages(REAL(x), sizeof(double) * static_cast<std::size_t>(XLENGTH(x)));
  UNPROTECT(1);
  return x;
}

// A block of rows writes a few cells of every column, so the first blocks of
// a computation map the pages of the whole result as they write, before the
// first look for an interrupt. The system maps them at speeds that differ
// tenfold from one machine, or one moment, to another (huge pages or not,
// a virtual machine's memory that its host must map too), so the speed is
// measured: the first huge page inside the result (or `probe_bytes` of 4 kB
// pages) is mapped here, timed, and when the rest would take the
// computation's first blocks more than `map_budget` seconds at that speed,
// the rest is mapped here too, by blocks of pages of a third of the budget
// each, with a look for an interrupt between them. Each page is mapped by one cell read and written
// back as it is (to valgrind it stays unwritten). A pass of its own costs a
// result that would be mapped within the budget a quarter or more of the
// time of the memory-bound routines (the pages leave the cache before the
// computation writes them); a larger one is mapped as fast by it as by the
// computation, whose threads would wait for each other's pages. The system
// zeroes each page as it maps it, now or then.
const double map_budget = 0.03;
const std::size_t probe_bytes = huge_page;
const Index cells_per_page = 4096 / sizeof(double);

void touch_pages(double* data, Index p0, Index p1) {
  volatile double* v = data;
  for (Index p = p0; p < p1; ++p) v[p * cells_per_page] = v[p * cells_per_page];
}

void map_pages(Host& host, double* data, Index cells) {
  const Index pages = (cells + cells_per_page - 1) / cells_per_page;
  const Index probe = static_cast<Index>(probe_bytes / 4096);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  const Index head = static_cast<Index>(((at + huge_page - 1) / huge_page * huge_page - at + 4095) / 4096);
  if (pages <= head + 4 * probe) return;  // within the budget on any system
  const auto start = std::chrono::steady_clock::now();
  touch_pages(data, head, head + probe);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double rest = took.count() * static_cast<double>(pages - probe) / probe;
  if (rest <= map_budget) return;
  for_row_blocks(host, pages, std::ceil(rest / (map_budget / 3)) * work_per_block,
                 [&](Index p0, Index p1) { touch_pages(data, p0, p1); });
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

SEXP check_interrupt_unprotected(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

struct Landing {
  std::jmp_buf buf;
};

// R_UnwindProtect's clean-up: on R's jump, back to the look for an interrupt
// (as Rcpp's unwindProtect does), across R's C frames only.
void land(void* data, Rboolean jump) {
  if (jump) std::longjmp(static_cast<Landing*>(data)->buf, 1);
}

}  // namespace

RHost::RHost(SEXP* jump) : jump_(jump), token_(nullptr) {}

double* RHost::result(Index nrow, Index ncol) {
  const int option = huge_pages_setting();
  Allocation a = {nrow, ncol, option == 1};
  value_ = Rcpp::unwindProtect(alloc_unprotected, &a);
  double* x = REAL(value_);
  // an interrupt in either ends the computation before it begins
#ifdef LUMEVITA_DEBUG
  // every cell must be written by the computation: a forgotten one shows as
  // NaN (filled by blocks, as large results are mapped)
  const double nan = R_NaN;
  for_row_blocks(*this, XLENGTH(value_), static_cast<double>(XLENGTH(value_)),
                 [&](Index k0, Index k1) { std::fill(x + k0, x + k1, nan); });
#else
  map_pages(*this, x, XLENGTH(value_));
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

// R_CheckUserInterrupt() may jump: for a user interrupt, a time limit of
// setTimeLimit() or any error that R's event processing raises, once the
// handlers established by the caller have seen the condition and one of them
// (or the top level) is the jump's target. Under R_UnwindProtect the jump
// stops here, on the calling thread, with no C++ frame skipped; its token is
// kept for run_in_host() to resume once the call's C++ objects are gone, and
// the computation stops. (R_ToplevelExec would end such an error at its own
// top level, and only an interrupt could be raised again.)
// One token serves every look of the call (made at the first, preserved);
// after a jump it is the jump's, released when the jump is resumed.
bool RHost::interrupted() {
  if (*jump_ != nullptr) return true;
  if (token_ == nullptr) {
    token_ = R_MakeUnwindCont();
    R_PreserveObject(token_);
  }
  Landing landing;
  if (setjmp(landing.buf)) {
    // the protection stack is left to the jump, which restores it
    *jump_ = token_;
    token_ = nullptr;
    return true;
  }
  R_UnwindProtect(check_interrupt_unprotected, nullptr, land, &landing, token_);
  return false;
}

RHost::~RHost() {
  if (token_ != nullptr) R_ReleaseObject(token_);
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
