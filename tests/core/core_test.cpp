// The core (src/core.h and the core sources) used as it is by a host that is
// not R: results in std::vector storage, a fixed or generated sequence of
// uniforms, no interrupts (one host interrupts). Every expected value comes
// from the curves' formulas or closed forms, worked by hand here, never from
// the code under test. tools/core-test.sh builds and runs it; the last line
// is "core tests: N passed, N failed", and the exit status fails on a failure.
#include "core.h"  // first: it sets the compiler options of what follows
#include "grid.h"  // any_outside_unit()

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace lumevita;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan_ = std::numeric_limits<double>::quiet_NaN();

int passed = 0, failed = 0;

void report(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s\n", what.c_str());
  }
}

// A named check: counted, and printed with its line when it fails.
#define CHECK(cond, what) \
  report((cond), std::string("line ") + std::to_string(__LINE__) + ": " + (what))

// Equal within a relative tolerance (absolute below 1); infinities of the same
// sign and NaNs are equal to themselves.
bool near(double got, double want, double tol) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want)) return got == want;
  return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
}

// Both rules of a computation, chosen by a flag, for the tables that run each
// case under both.
Problem survival_at_times(Host& h, Matrix m, Vector t, Vector nt, InterpMethod how, bool exported) {
  return exported ? survival_at(h, m, t, nt, how) : survival_at_plain(h, m, t, nt, how);
}
Problem hazard_at_times(Host& h, Matrix m, Vector t, Vector nt, InterpMethod how, bool exported) {
  return exported ? hazard_at(h, m, t, nt, how) : hazard_at_plain(h, m, t, nt, how);
}
Problem density_at_times(Host& h, Matrix m, Vector t, Vector nt, InterpMethod how, bool exported) {
  return exported ? density_at(h, m, t, nt, how) : density_at_plain(h, m, t, nt, how);
}
Problem cif_at_times(Host& h, Matrix m, Vector t, Vector nt, bool exported) {
  return exported ? cif_at(h, m, t, nt) : cif_at_plain(h, m, t, nt);
}
Problem continuous_to_survival(Host& h, Matrix m, Vector t, bool hazard, bool trapezoid, bool exported) {
  return exported ? continuous_to_survival(h, m, t, hazard, trapezoid)
                  : continuous_to_survival_plain(h, m, t, hazard, trapezoid);
}

// ---- the host -------------------------------------------------------------------

// Results and scratch in std::vector storage, uniforms from a fixed sequence
// (cycled) or a small generator, and an interrupt on request.
class TestHost : public Host {
 public:
  explicit TestHost(std::vector<double> fixed_uniforms = {}) : fixed_(fixed_uniforms) {}

  double* result(Index nrow, Index ncol) override {
    ++results;
    nrow_ = nrow;
    ncol_ = ncol;
    row_major_ = false;
    // a cell the computation forgets to write shows as this value
    memory_.emplace_back(static_cast<std::size_t>(nrow * ncol), -12345.0);
    res_ = memory_.back().data();
    return res_;
  }
  double* row_major_result(Index nrow, Index ncol) override {
    double* x = result(nrow, ncol);
    row_major_ = true;
    return x;
  }
  double* scratch(Index n) override {
    memory_.emplace_back(static_cast<std::size_t>(n));
    return memory_.back().data();
  }
  bool uniforms(double* u, Index count) override {
    if (interrupt) return false;
    for (Index k = 0; k < count; ++k) u[k] = next_uniform();
    return true;
  }
  bool interrupted() override {
    ++asked;
    return interrupt;
  }

  Index nrow() const { return nrow_; }
  Index ncol() const { return ncol_; }
  bool row_major() const { return row_major_; }
  double at(Index i, Index j) const { return row_major_ ? res_[ncol_ * i + j] : res_[nrow_ * j + i]; }
  const double* data() const { return res_; }

  bool interrupt = false;
  int results = 0;
  int asked = 0;  // looks for an interrupt: one between two blocks of rows on one thread

 private:
  // splitmix64, its top 53 bits as (k + 0.5) / 2^53: always inside (0, 1)
  double next_uniform() {
    if (!fixed_.empty()) return fixed_[drawn_++ % fixed_.size()];
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }

  std::vector<std::vector<double>> memory_;
  double* res_ = nullptr;
  Index nrow_ = 0, ncol_ = 0;
  bool row_major_ = false;
  std::vector<double> fixed_;
  std::size_t drawn_ = 0;
  std::uint64_t state_ = 42;
};

// ---- matrices -------------------------------------------------------------------

// Column-major storage of a matrix written row by row.
struct Mat {
  std::vector<double> x;
  Index nrow, ncol;

  Mat(std::vector<std::vector<double>> rows)
      : nrow(static_cast<Index>(rows.size())),
        ncol(rows.empty() ? 0 : static_cast<Index>(rows[0].size())) {
    x.resize(static_cast<std::size_t>(nrow * ncol));
    for (Index i = 0; i < nrow; ++i)
      for (Index j = 0; j < ncol; ++j) x[nrow * j + i] = rows[i][j];
  }
  Matrix view() const { return Matrix{x.data(), nrow, ncol}; }
};

Vector vec(const std::vector<double>& v) { return Vector{v.data(), static_cast<Index>(v.size())}; }

// The host's result against `want` (rows of a matrix), cell by cell: one
// check, which names the first cell that differs.
void expect_result(const TestHost& h, const Problem& p,
                   const std::vector<std::vector<double>>& want, double tol,
                   const std::string& what) {
  const Index n = static_cast<Index>(want.size()), m = n ? static_cast<Index>(want[0].size()) : 0;
  if (!p.ok()) return report(false, what + ": problem code " + std::to_string(p.code));
  if (h.nrow() != n || h.ncol() != m) {
    return report(false, what + ": result is " + std::to_string(h.nrow()) + " x " +
                             std::to_string(h.ncol()) + ", want " + std::to_string(n) + " x " +
                             std::to_string(m));
  }
  for (Index i = 0; i < n; ++i) {
    for (Index j = 0; j < m; ++j) {
      if (!near(h.at(i, j), want[i][j], tol)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, ": [%ld, %ld] is %.17g, want %.17g", static_cast<long>(i),
                      static_cast<long>(j), h.at(i, j), want[i][j]);
        return report(false, what + buf);
      }
    }
  }
  report(true, what);
}

const char* method_name[] = {"const_surv", "const_dens", "const_haz"};
const InterpMethod methods[] = {const_surv, const_dens, const_haz};

// ---- the example curves -----------------------------------------------------------

// Two curves on the grid 1, 2, 4, and their values at `at_times` under each
// method, worked from the drawings of R/lumevita-package.R:
//   const_surv: the step (right-continuous), the last value kept after the grid;
//   const_dens: straight lines from (0, 1) through the points, then the line
//     through the last two down to 0 (row 1: slope -0.15, 0 at t = 6; row 2:
//     slope -0.2, 0 at t = 6);
//   const_haz: on a piece from a to b the curve at its middle is sqrt(a b);
//     after the grid the last piece's hazard log(2) / 2 halves survival every
//     2 time units.
const std::vector<double> grid = {1, 2, 4};
const Mat two_curves({{0.9, 0.6, 0.3}, {0.8, 0.8, 0.4}});
const std::vector<double> at_times = {0, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 8, inf};
const std::vector<std::vector<double>> survival_want[3] = {
    {{1, 1, 0.9, 0.9, 0.6, 0.6, 0.3, 0.3, 0.3, 0.3, 0.3},
     {1, 1, 0.8, 0.8, 0.8, 0.8, 0.4, 0.4, 0.4, 0.4, 0.4}},
    {{1, 0.95, 0.9, 0.75, 0.6, 0.45, 0.3, 0.15, 0, 0, 0},
     {1, 0.9, 0.8, 0.8, 0.8, 0.6, 0.4, 0.2, 0, 0, 0}},
    {{1, std::sqrt(0.9), 0.9, std::sqrt(0.54), 0.6, std::sqrt(0.18), 0.3, 0.3 / std::sqrt(2.0),
      0.15, 0.075, 0},
     {1, std::sqrt(0.8), 0.8, 0.8, 0.8, std::sqrt(0.32), 0.4, 0.4 / std::sqrt(2.0), 0.2, 0.1, 0}}};

// The value of survival_want at time t (one of at_times).
double survival_hand(int how, int row, double t) {
  for (std::size_t k = 0; k < at_times.size(); ++k)
    if (at_times[k] == t) return survival_want[how][row][k];
  return nan_;
}

// An exponential curve S(t) = exp(-rate t) on an uneven grid.
const std::vector<double> exp_grid = {0.5, 1, 2, 3.5, 5};
Mat exponential(const std::vector<double>& rates) {
  std::vector<std::vector<double>> rows;
  for (double r : rates) {
    std::vector<double> row;
    for (double t : exp_grid) row.push_back(std::exp(-r * t));
    rows.push_back(row);
  }
  return Mat(rows);
}

// ---- interpolation ------------------------------------------------------------------

void test_survival_at() {
  for (int m = 0; m < 3; ++m) {
    for (bool exported : {false, true}) {
      TestHost h;
      // the plain routine leaves Inf to the exported one
      std::vector<double> t(at_times.begin(), at_times.end() - (exported ? 0 : 1));
      std::vector<std::vector<double>> want = survival_want[m];
      if (!exported)
        for (auto& row : want) row.pop_back();
      const Problem p =
          survival_at_times(h, two_curves.view(), vec(grid), vec(t), methods[m], exported);
      expect_result(
          h, p, want, 1e-15,
          std::string("survival_at_times ") + method_name[m] + (exported ? " exported" : " plain"));
    }
  }

  // Under const_haz the exponential curve is drawn exactly, at any time.
  const std::vector<double> rates = {0.2, 1.3};
  const Mat e = exponential(rates);
  const std::vector<double> t = {0, 0.1, 0.5, 0.77, 1, 1.5, 2.9, 3.5, 4.2, 5, 7.3, 20};
  std::vector<std::vector<double>> want;
  for (double r : rates) {
    std::vector<double> row;
    for (double x : t) row.push_back(std::exp(-r * x));
    want.push_back(row);
  }
  for (bool exported : {false, true}) {
    TestHost h;
    const Problem p = survival_at_times(h, e.view(), vec(exp_grid), vec(t), const_haz, exported);
    expect_result(h, p, want, 1e-13,
                  std::string("survival_at_times exp(-r t) under const_haz") +
                      (exported ? " exported" : " plain"));
  }

  // The exported rules: new times in any order, NaN among them; a NaN time's
  // column holds that NaN, payload and all (R's NA is the NaN with payload 1954).
  std::uint64_t na_bits = 0x7FF00000000007A2ULL;
  double r_na;
  std::memcpy(&r_na, &na_bits, sizeof r_na);
  const std::vector<double> shuffled = {6, nan_, 0.5, 3, r_na, 0, 1.5, inf, 2};
  for (int m = 0; m < 3; ++m) {
    TestHost h;
    const Problem p =
        survival_at_times(h, two_curves.view(), vec(grid), vec(shuffled), methods[m], true);
    std::vector<std::vector<double>> want(2);
    for (int i = 0; i < 2; ++i)
      for (double x : shuffled) want[i].push_back(std::isnan(x) ? x : survival_hand(m, i, x));
    expect_result(h, p, want, 1e-15,
                  std::string("survival_at_times unsorted, NaN times, ") + method_name[m]);
    bool same_bits = p.ok();
    for (Index i = 0; same_bits && i < 2; ++i) {
      same_bits = std::memcmp(&h.data()[2 * 4 + i], &r_na, sizeof r_na) == 0 &&
                  std::memcmp(&h.data()[2 * 1 + i], &shuffled[1], sizeof r_na) == 0;
    }
    CHECK(same_bits,
          std::string("survival_at_times: NaN times' columns keep their bits, ") + method_name[m]);
  }

  // NA in, NA out: a missing grid value makes missing what depends on it (the
  // pieces at its two sides), and nothing else.
  {
    const Mat holed({{0.9, nan_, 0.3}});
    const std::vector<double> t = {0.5, 1, 1.5, 2, 3, 4};
    TestHost h;
    const Problem p = survival_at_times(h, holed.view(), vec(grid), vec(t), const_dens, true);
    expect_result(h, p, {{0.95, 0.9, nan_, nan_, nan_, 0.3}}, 1e-15,
                  "survival_at_times: a NaN grid value");
  }
}

void test_hazard_density_at() {
  // const_haz on an exponential curve: hazard the rate and density rate * S(t)
  // everywhere, at 0, on grid times, between them, past the grid and at Inf
  // (density 0 there).
  const double rate = 0.2;
  const Mat e = exponential({rate});
  const std::vector<double> t = {0, 0.25, 0.5, 0.7, 1, 3, 5, 9, inf};
  std::vector<double> f;
  for (double x : t) f.push_back(rate * std::exp(-rate * x));
  for (bool exported : {false, true}) {
    const std::size_t k = t.size() - (exported ? 0 : 1);
    const std::vector<double> tt(t.begin(), t.begin() + k);
    const std::string rules = exported ? " exported" : " plain";
    TestHost h;
    Problem p = hazard_at_times(h, e.view(), vec(exp_grid), vec(tt), const_haz, exported);
    expect_result(h, p, {std::vector<double>(k, rate)}, 1e-12,
                  "hazard_at_times const_haz = rate" + rules);
    p = density_at_times(h, e.view(), vec(exp_grid), vec(tt), const_haz, exported);
    expect_result(h, p, {std::vector<double>(f.begin(), f.begin() + k)}, 1e-12,
                  "density_at_times const_haz = rate S(t)" + rules);
  }

  // const_dens: the density is the slope of the piece (the one that ends at a
  // grid time), the end line's slope past the grid, up to where it reaches 0
  // (t = 6, from the left) and 0 beyond; the hazard is the slope over the
  // height.
  const std::vector<double> td = {0, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 8};
  TestHost h;
  Problem p = density_at_times(h, two_curves.view(), vec(grid), vec(td), const_dens, true);
  expect_result(h, p,
                {{0.1, 0.1, 0.1, 0.3, 0.3, 0.15, 0.15, 0.15, 0.15, 0},
                 {0.2, 0.2, 0.2, 0, 0, 0.2, 0.2, 0.2, 0.2, 0}},
                1e-14, "density_at_times const_dens = slope");
  p = hazard_at_times(h, two_curves.view(), vec(grid), vec(td), const_dens, true);
  expect_result(h, p,
                {{0.1, 0.1 / 0.95, 0.1 / 0.9, 0.3 / 0.75, 0.3 / 0.6, 0.15 / 0.45, 0.15 / 0.3,
                  0.15 / 0.15, inf, inf},
                 {0.2, 0.2 / 0.9, 0.2 / 0.8, 0, 0, 0.2 / 0.6, 0.2 / 0.4, 0.2 / 0.2, inf, inf}},
                1e-14, "hazard_at_times const_dens = slope / height");

  // const_surv: nothing between grid times; at a grid time the step's mass
  // (density) and the fraction of survivors it takes (hazard).
  const std::vector<double> ts = {0.5, 1, 1.5, 2, 4, 6};
  p = density_at_times(h, two_curves.view(), vec(grid), vec(ts), const_surv, true);
  expect_result(h, p, {{0, 0.1, 0, 0.3, 0.3, 0}, {0, 0.2, 0, 0, 0.4, 0}}, 1e-15,
                "density_at_times const_surv = step mass");
  p = hazard_at_times(h, two_curves.view(), vec(grid), vec(ts), const_surv, true);
  expect_result(h, p, {{0, 0.1, 0, 1.0 / 3, 0.5, 0}, {0, 0.2, 0, 0, 0.5, 0}}, 1e-15,
                "hazard_at_times const_surv = discrete hazard");
}

void test_cif_at() {
  // A right-continuous step: 0 before the first grid time, the value of the
  // last grid time passed, the last value from the last grid time on.
  const Mat cif({{0.1, 0.3, 0.5}, {0.0, 0.2, 0.2}});
  const std::vector<double> t = {0, 0.5, 1, 1.999, 2, 3, 4, 100, inf};
  for (bool exported : {false, true}) {
    TestHost h;
    const Problem p = cif_at_times(h, cif.view(), vec(grid), vec(t), exported);
    expect_result(
        h, p, {{0, 0, 0.1, 0.1, 0.3, 0.3, 0.5, 0.5, 0.5}, {0, 0, 0, 0, 0.2, 0.2, 0.2, 0.2, 0.2}}, 0,
        std::string("cif_at_times step") + (exported ? " exported" : " plain"));
  }
  TestHost h;
  const std::vector<double> shuffled = {4, nan_, 0.5, 2, 1};
  const Problem p = cif_at_times(h, cif.view(), vec(grid), vec(shuffled), true);
  expect_result(h, p, {{0.5, nan_, 0, 0.3, 0.1}, {0.2, nan_, 0, 0.2, 0}}, 0,
                "cif_at_times unsorted, NaN time");
}

// ---- conversions --------------------------------------------------------------------

void test_conversions() {
  TestHost h;
  // S_j = prod_{k <= j} (1 - h_k);  S_j = 1 - sum_{k <= j} f_k
  Problem p = discrete_to_survival(h, Mat({{0.1, 0.2, 0.5}, {0.5, 0.5, 1.0}}).view(), true);
  expect_result(h, p, {{0.9, 0.72, 0.36}, {0.5, 0.25, 0}}, 1e-15,
                "discrete_to_survival from hazards");
  p = discrete_to_survival(h, Mat({{0.1, 0.2, 0.3}, {0.25, 0.25, 0.5}}).view(), false);
  expect_result(h, p, {{0.9, 0.7, 0.4}, {0.75, 0.5, 0}}, 1e-15,
                "discrete_to_survival from densities");

  // A hazard h(t) = a + b t on the grid 0, 1, 2.5, 4: the trapezoid rule is
  // exact, S = exp(-(a t + b t^2 / 2)); the right-end rule sums h(t_j) (t_j - t_{j-1}).
  const double a = 0.1, b = 0.04;
  const std::vector<double> t = {0, 1, 2.5, 4};
  std::vector<double> hz, trap, right;
  double sum = 0;
  for (std::size_t j = 0; j < t.size(); ++j) {
    hz.push_back(a + b * t[j]);
    trap.push_back(std::exp(-(a * t[j] + b * t[j] * t[j] / 2)));
    sum += hz[j] * (t[j] - (j ? t[j - 1] : 0));
    right.push_back(std::exp(-sum));
  }
  for (bool exported : {false, true}) {
    const std::string rules = exported ? " exported" : " plain";
    p = continuous_to_survival(h, Mat({hz}).view(), vec(t), true, true, exported);
    expect_result(h, p, {trap}, 1e-14, "continuous_to_survival hazard, trapezoid" + rules);
    p = continuous_to_survival(h, Mat({hz}).view(), vec(t), true, false, exported);
    expect_result(h, p, {right}, 1e-14, "continuous_to_survival hazard, right ends" + rules);
  }
  // A density f(t) = 0.3 - 0.05 t: S = 1 - (0.3 t - 0.025 t^2) by trapezoids.
  std::vector<double> f, s;
  for (double x : t) {
    f.push_back(0.3 - 0.05 * x);
    s.push_back(1 - (0.3 * x - 0.025 * x * x));
  }
  p = continuous_to_survival(h, Mat({f}).view(), vec(t), false, true, true);
  expect_result(h, p, {s}, 1e-14, "continuous_to_survival density, trapezoid");
  // The exported rule at a first time 0: survival 1 whatever the hazard there
  // (infinite, as a Weibull's of shape below 1), and the next interval by its
  // right end.
  p = continuous_to_survival(h, Mat({{inf, 0.5, 0.3}}).view(), vec({0, 1, 3}), true, true, true);
  expect_result(h, p, {{1, std::exp(-0.5), std::exp(-(0.5 + 0.8))}}, 1e-15,
                "continuous_to_survival infinite hazard at time 0");
}

// ---- checks -----------------------------------------------------------------------

void test_checks() {
  const Mat falling({{1, 0.8, 0.8, 0.1}, {0.5, 0.5, 0.2, 0}});
  const Mat rising({{0, 0.2, 0.2, 1}, {0.1, 0.3, 0.3, 0.9}});
  const Mat mixed({{0.2, 0.7, 0.1, 0.4}});
  const Mat above({{1.2, 0.5, 0.3, 0.1}});
  const Mat below({{0.9, 0.5, 0.3, -0.01}});
  // missing values pass and interrupt the order (as is_prob_matrix() documents)
  const Mat missing({{0.9, nan_, 0.3, 0.1}});
  const Mat missing_gap({{0.5, nan_, 0.9, 0.9}});
  const struct {
    const char* name;
    const Mat& m;
    bool surv, cdf, prob;  // valid as non-increasing, non-decreasing, unordered rows
  } cases[] = {{"falling", falling, true, false, true},
               {"rising", rising, false, true, true},
               {"mixed", mixed, false, false, true},
               {"above 1", above, false, false, false},
               {"below 0", below, false, false, false},
               {"NaN, falling", missing, true, false, true},
               {"NaN between a rise", missing_gap, true, true, true}};
  const struct {
    const char* key;
    int kind;  // 0 surv, 1 cdf, 2 prob
  } keys[] = {{"surv", 0}, {"cdf", 1}, {"cif", 1}, {"prob", 2}, {"dens", 2}, {"haz", 2}};
  for (const auto& c : cases) {
    for (const auto& k : keys) {
      RowOrder order;
      bool valid = false;
      TestHost h;
      const bool parsed = parse_row_order(k.key, &order);
      const Problem p =
          parsed ? prob_matrix_valid(h, c.m.view(), order, &valid) : problem(unknown_type);
      const bool want = k.kind == 0 ? c.surv : k.kind == 1 ? c.cdf : c.prob;
      CHECK(p.ok() && valid == want, std::string("prob_matrix_valid ") + c.name + " as " + k.key);
    }
  }

  // Into [eps, 1]; the flag says whether a value lay outside [-tol, 1 + tol].
  const double eps = 1e-6, tol = 1e-4;
  const struct {
    std::vector<double> in, out;
    bool violated;
  } clamps[] = {
      {{-0.5, -1e-9, 0, 0.3, 1, 1 + 1e-9, 1.7}, {eps, eps, eps, 0.3, 1, 1, 1}, true},
      {{-5e-5, 1e-7, 0.3, 1 + 5e-5, 0.999}, {eps, eps, 0.3, 1, 0.999}, false},
      {{0.3, 1.001}, {0.3, 1}, true},
  };
  for (const auto& c : clamps) {
    const Mat m({c.in});
    TestHost h;
    std::vector<double> out(c.in.size(), -1);
    bool violated = !c.violated;
    Problem p = clamp_values(h, m.view(), out.data(), eps, tol, &violated);
    CHECK(p.ok() && out == c.out && violated == c.violated && m.x == c.in,
          "clamp_values into another buffer, case of " + std::to_string(c.in.size()) + " values");
    Mat inplace({c.in});
    violated = !c.violated;
    p = clamp_values(h, inplace.view(), inplace.x.data(), eps, tol, &violated);
    CHECK(p.ok() && inplace.x == c.out && violated == c.violated,
          "clamp_values in place, case of " + std::to_string(c.in.size()) + " values");
  }
}

// ---- summaries ------------------------------------------------------------------------

void test_summaries() {
  // Exponential curves under const_haz: the quantile p is -log(1 - p) / r,
  // on the grid and past it (the last hazard carried on; p = 1 never comes).
  const std::vector<double> rates = {0.2, 0.7};
  const Mat e = exponential(rates);
  const std::vector<double> probs = {0.5, 0.1, 0, 0.9, 0.99, 1};
  std::vector<std::vector<double>> want;
  for (double r : rates) {
    std::vector<double> row;
    for (double q : probs) row.push_back(q == 1 ? inf : -std::log1p(-q) / r);
    want.push_back(row);
  }
  TestHost h;
  Problem p = survival_quantiles(h, e.view(), vec(exp_grid), vec(probs), const_haz);
  expect_result(h, p, want, 1e-13, "survival_quantiles exponential, const_haz");

  // The first time survival gets down to 1 - p, on the two example curves.
  const std::vector<double> pq = {0.1, 0.5, 0.8};  // levels 0.9, 0.5, 0.2
  const std::vector<std::vector<double>> quantile_want[3] = {
      {{1, 4, inf}, {1, 4, inf}},
      {{1, 2 + 2.0 / 3, 4 + 2.0 / 3}, {0.5, 3.5, 5}},
      // row 1, level 0.5: 2 + 2 log(0.6 / 0.5) / log(2); level 0.2: 4 + 2 log(0.3 / 0.2) / log(2)
      {{1, 2 + 2 * std::log(1.2) / std::log(2.0), 4 + 2 * std::log(1.5) / std::log(2.0)},
       {std::log(0.9) / std::log(0.8), 2 + 2 * std::log(1.6) / std::log(2.0), 6}}};
  for (int m = 0; m < 3; ++m) {
    p = survival_quantiles(h, two_curves.view(), vec(grid), vec(pq), methods[m]);
    expect_result(h, p, quantile_want[m], 1e-14,
                  std::string("survival_quantiles ") + method_name[m]);
  }

  // Restricted means of the exponential under const_haz: (1 - exp(-r tau)) / r;
  // 1 / r up to Inf; 0 up to 0.
  const std::vector<double> tau = {2, 0.7, 0, 5, 9, inf};
  want.clear();
  for (double r : rates) {
    std::vector<double> row;
    for (double x : tau) row.push_back(-std::expm1(-r * x) / r);
    want.push_back(row);
  }
  p = restricted_means(h, e.view(), vec(exp_grid), vec(tau), const_haz);
  expect_result(h, p, want, 1e-13, "restricted_means exponential, const_haz");

  // The areas under the example curves up to 3 and 6 and Inf: rectangles under
  // const_surv, trapezoids (and the end line's triangle) under const_dens.
  const std::vector<double> tm = {3, 6, inf};
  const std::vector<std::vector<double>> rmst_want[2] = {
      {{1 + 0.9 + 0.6, 1 + 0.9 + 0.6 * 2 + 0.3 * 2, inf},
       {1 + 0.8 + 0.8, 1 + 0.8 + 0.8 * 2 + 0.4 * 2, inf}},
      {{0.95 + 0.75 + 0.525, 0.95 + 0.75 + 0.9 + 0.3, 0.95 + 0.75 + 0.9 + 0.3},
       {0.9 + 0.8 + 0.7, 0.9 + 0.8 + 1.2 + 0.4, 0.9 + 0.8 + 1.2 + 0.4}}};
  for (int m = 0; m < 2; ++m) {
    p = restricted_means(h, two_curves.view(), vec(grid), vec(tm), methods[m]);
    expect_result(h, p, rmst_want[m], 1e-14, std::string("restricted_means ") + method_name[m]);
  }

  // Sampling by inversion: a draw u becomes the time where S(t) = u. The host's
  // uniforms fill the n x size result in storage order (cell (i, j) is draw
  // j * n + i).
  const std::vector<double> u = {0.9, 0.5, 0.3, 0.05, 0.7, 0.999};
  TestHost fixed(u);
  p = sample_event_times(fixed, e.view(), vec(exp_grid), 3, const_haz);
  want.assign(2, std::vector<double>(3));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) want[i][j] = -std::log(u[2 * j + i]) / rates[i];
  expect_result(fixed, p, want, 1e-13, "sample_event_times exponential, const_haz");
  // Under const_surv a draw lands on the grid time of the step that crosses it.
  TestHost step({0.95, 0.7, 0.6, 0.1});
  p = sample_event_times(step, two_curves.view(), vec(grid), 2, const_surv);
  expect_result(step, p, {{1, 2}, {4, inf}}, 0, "sample_event_times const_surv");

  // Incidence quantiles: the first grid time whose incidence is at least p,
  // compared with p itself (0.1 - 2^-56 stays below 0.1, where 1 - F would
  // round onto 1 - 0.1); 0 for p = 0 and at a grid time 0; Inf where the
  // incidence never gets there; a NaN met first gives NaN.
  const Mat incidence({{0.1 - std::ldexp(1.0, -56), 0.1, 0.5}, {0.2, 0.2, 0.25}, {0.05, nan_, 0.9}});
  const std::vector<double> levels = {0.25, 0.1, 0, 0.6};
  p = incidence_quantiles(h, incidence.view(), vec(grid), vec(levels));
  expect_result(h, p, {{4, 2, 0, inf}, {4, 1, 0, inf}, {nan_, nan_, 0, nan_}}, 0,
                "incidence_quantiles");
  const std::vector<double> from_zero = {0, 3, 5};
  p = incidence_quantiles(h, incidence.view(), vec(from_zero), vec(levels));
  expect_result(h, p, {{5, 3, 0, inf}, {5, 0, 0, inf}, {nan_, nan_, 0, nan_}}, 0,
                "incidence_quantiles from a grid time 0");
}

// ---- problems ---------------------------------------------------------------------------

void test_problems() {
  InterpMethod how;
  RowOrder order;
  bool hazard;
  CHECK(parse_interp_method("const_haz", &how) && how == const_haz &&
            parse_interp_method("const_dens", &how) && how == const_dens &&
            parse_interp_method("const_surv", &how) && how == const_surv,
        "parse_interp_method knows the three methods");
  CHECK(!parse_interp_method("const_hazard", &how) && !parse_interp_method("", &how) &&
            !parse_row_order("survival", &order) && !parse_row_order("CDF", &order) &&
            !parse_from("haz", &hazard),
        "parse_* refuse unknown keys");
  CHECK(parse_from("hazard", &hazard) && hazard && parse_from("density", &hazard) && !hazard,
        "parse_from knows hazard and density");

  const Mat m3({{0.9, 0.6, 0.3}}), above({{0.9, 1.25, 0.3}}), below({{0.1, -0.5, 0.3}}),
      no_columns(std::vector<std::vector<double>>(1));
  const Mat bad_start({{1, 0.6, 0.3}, {1, 0.7, 0.2}, {0.98, 0.5, 0.1}});
  const Matrix M = m3.view(), B = bad_start.view(), E = no_columns.view();
  const std::vector<double> t4 = {1, 2, 3, 4}, t3 = {1, 2, 3}, t0 = {0, 1, 2}, none = {}, one = {1},
                            two = {1, 2}, endless = {1, inf, 3}, minus = {-1, 2, 3}, tie = {1, 2, 2},
                            back = {1, 3, 2}, late = {1, -0.5}, beyond = {0.5, 1.5};
  const Vector T4 = vec(t4), T3 = vec(t3), T0 = vec(t0), NONE = vec(none), ONE = vec(one), TWO = vec(two);
  const long long int_max = 2147483647;
  const struct {
    const char* name;
    std::function<Problem(Host&)> run;
    ProblemCode code;
    long long i, j;
    double x, y;
  } cases[] = {
      {"survival_at_plain, more times than columns",
       [&](Host& h) { return survival_at_plain(h, M, T4, ONE, const_surv); }, times_outrun_columns, 4, 3, 0, 0},
      {"hazard_at_plain, more times than columns",
       [&](Host& h) { return hazard_at_plain(h, M, T4, ONE, const_haz); }, times_outrun_columns, 4, 3, 0, 0},
      {"cif_at_plain, more times than columns",
       [&](Host& h) { return cif_at_plain(h, M, T4, ONE); }, times_outrun_columns, 4, 3, 0, 0},
      {"survival_at, 4 times for 3 columns",
       [&](Host& h) { return survival_at(h, M, T4, ONE, const_surv); }, grid_length, 3, 4, 0, 0},
      {"cif_at, 4 times for 3 columns", [&](Host& h) { return cif_at(h, M, T4, ONE); }, grid_length, 3, 4, 0, 0},
      {"restricted_means, 4 times for 3 columns",
       [&](Host& h) { return restricted_means(h, M, T4, ONE, const_dens); }, grid_length, 3, 4, 0, 0},
      {"continuous_to_survival, 2 times for 3 columns",
       [&](Host& h) { return continuous_to_survival(h, M, TWO, true, true); }, grid_length, 3, 2, 0, 0},
      {"continuous_to_survival_plain, 2 times for 3 columns",
       [&](Host& h) { return continuous_to_survival_plain(h, M, TWO, true, true); }, times_short, 2, 3, 0, 0},
      {"survival_at, no grid", [&](Host& h) { return survival_at(h, E, NONE, ONE, const_dens); }, empty_grid,
       0, 0, 0, 0},
      {"density_at_plain, no grid",
       [&](Host& h) { return density_at_plain(h, M, NONE, ONE, const_haz); }, empty_grid, 0, 0, 0, 0},
      {"cif_at_plain, no grid", [&](Host& h) { return cif_at_plain(h, M, NONE, ONE); }, empty_grid, 0, 0, 0, 0},
      {"survival_quantiles, no grid",
       [&](Host& h) { return survival_quantiles(h, E, NONE, ONE, const_haz); }, empty_summary_grid, 0, 0, 0, 0},
      {"survival_at, survival 0.98 at time 0 in row 3",
       [&](Host& h) { return survival_at(h, B, T0, ONE, const_haz); }, start_not_one, 3, 0, 0.98, 0},
      {"survival_quantiles, survival 0.98 at time 0 in row 3",
       [&](Host& h) { return survival_quantiles(h, B, T0, ONE, const_dens); }, start_not_one, 3, 0, 0.98, 0},
      {"sample_event_times, 2.5 draws",
       [&](Host& h) { return sample_event_times(h, M, T3, 2.5, const_surv); }, bad_size, 0, int_max, 0, 0},
      {"sample_event_times, -1 draws",
       [&](Host& h) { return sample_event_times(h, M, T3, -1, const_surv); }, bad_size, 0, int_max, 0, 0},
      {"sample_event_times, NaN draws",
       [&](Host& h) { return sample_event_times(h, M, T3, nan_, const_surv); }, bad_size, 0, int_max, 0, 0},
      // the rules about the numbers, each with the position and the values its message names
      {"survival_at, an infinite grid time",
       [&](Host& h) { return survival_at(h, M, vec(endless), ONE, const_surv); }, grid_not_finite, 2, 0, inf, 0},
      {"hazard_at, a negative grid time",
       [&](Host& h) { return hazard_at(h, M, vec(minus), ONE, const_dens); }, grid_negative, 1, 0, -1, 0},
      {"density_at, two grid times alike",
       [&](Host& h) { return density_at(h, M, vec(tie), ONE, const_dens); }, grid_tie, 2, 0, 2, 0},
      {"cif_at, a grid time going back",
       [&](Host& h) { return cif_at(h, M, vec(back), ONE); }, grid_decreasing, 3, 0, 2, 3},
      {"survival_at, a negative new time",
       [&](Host& h) { return survival_at(h, M, T3, vec(late), const_surv); }, new_time_negative, 2, 0, -0.5, 0},
      {"survival_at, survival above 1",
       [&](Host& h) { return survival_at(h, above.view(), T3, ONE, const_haz); }, survival_outside, 1, 2, 1.25, 0},
      {"incidence_quantiles, incidence below 0",
       [&](Host& h) { return incidence_quantiles(h, below.view(), T3, ONE); }, incidence_outside, 1, 2, -0.5, 0},
      {"survival_quantiles, a probability above 1",
       [&](Host& h) { return survival_quantiles(h, M, T3, vec(beyond), const_surv); }, probability_outside, 2, 0,
       1.5, 0},
      {"survival_quantiles, a missing probability",
       [&](Host& h) { return survival_quantiles(h, M, T3, vec({0.5, nan_}), const_surv); }, numbers_missing, 0,
       0, 0, 0},
      {"restricted_means, a negative horizon",
       [&](Host& h) { return restricted_means(h, M, T3, vec(minus), const_surv); }, horizon_negative, 1, 0, -1,
       0},
  };
  // The problem, with its numbers, and no result allocated (but where
  // survival outside [0, 1] is found by the sweep that reads it).
  for (const auto& c : cases) {
    TestHost h;
    const Problem p = c.run(h);
    CHECK(p.code == c.code && p.i == c.i && p.j == c.j && p.x == c.x && p.y == c.y &&
              (h.results == 0 || c.code == survival_outside),
          std::string("problem: ") + c.name);
  }

  // Each message in words, with its numbers as R's format(x, digits = 15)
  // writes them (the values of a matrix to the last digit).
  const struct {
    Problem p;
    const char* text;
  } words[] = {
      {problem(grid_decreasing, 3, 0, 2, "times", 3),
       "`times` must be strictly increasing; times[3] = 2 comes after times[2] = 3."},
      {problem(grid_tie, 2, 0, 1e5, "times"), "`times` must be strictly increasing; times[2] and times[3] are both 1e+05."},
      {problem(grid_length, 1, 2, 0, "times"), "`times` must give one time per column: 1 column but 2 times."},
      {problem(new_time_negative, 4, 0, -1.0 / 3, "new_times"),
       "`new_times` must not be negative (curves start at time 0); new_times[4] is -0.333333333333333."},
      {problem(horizon_negative, 1, 0, -123456, "tau"), "`tau` must hold numbers of at least 0; tau[1] is -123456."},
      {problem(survival_outside, 2, 3, 0.1 + 0.2 + 1, "surv"),
       "`surv` must hold survival probabilities in [0, 1] (or NA), but row 2, column 3 holds 1.3; "
       "clamp_survival() brings values into range."},
      {problem(incidence_outside, 1, 1, -(0.1 + 0.2), "cif"),
       "`cif` must hold cumulative incidences in [0, 1] (or NA), but row 1, column 1 holds -0.30000000000000004; "
       "clamp_survival(eps = 0) brings values into range."},
      {problem(start_not_one, 3, 0, 0.98, "x"),
       "`x` must hold survival 1 at time 0 (its first grid time), but row 3 holds 0.98."},
  };
  for (const auto& w : words) {
    const std::string text = problem_message(w.p);
    CHECK(text == w.text, "message: " + text);
  }
  // R's own choices of digits and notation, read off R 4.2's format()
  const struct {
    double x;
    const char* text;
  } numbers[] = {{0.1 + 0.2, "0.3"},       {1e5, "1e+05"},         {123456, "123456"},
                 {-0.0, "0"},              {1e-20, "1e-20"},       {100, "100"},
                 {1e15, "1e+15"},          {123456789012345, "123456789012345"},
                 {2.8138539818005051e-09, "2.8138539818005e-09"},  {-inf, "-Inf"},
                 {1e-300, "1e-300"},       {0.0001, "1e-04"},      {0.00012, "0.00012"}};
  for (const auto& n : numbers) CHECK(number_text(n.x) == n.text, "number_text: " + number_text(n.x));
}

// ---- interrupts and threads ------------------------------------------------------------

// Curves with uneven drops, some reaching 0, on the grid 0.1, 0.2, ..., 5.
struct Big {
  Index n = 20000;
  int T = 50;
  std::vector<double> times, s, hz;
  Big() {
    std::uint64_t z = 7;
    auto unif = [&]() {
      z = z * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(z >> 11) / 9007199254740992.0;
    };
    for (int j = 0; j < T; ++j) times.push_back(0.1 * (j + 1));
    s.resize(static_cast<std::size_t>(n * T));
    hz.resize(s.size());
    for (Index i = 0; i < n; ++i) {
      double v = 1;
      for (int j = 0; j < T; ++j) {
        hz[n * j + i] = 0.1 * unif();
        v *= i % 97 == 0 && j == 30 ? 0 : 1 - 0.08 * unif();
        s[n * j + i] = v;
      }
    }
  }
  Matrix surv() const { return Matrix{s.data(), n, T}; }
  Matrix haz() const { return Matrix{hz.data(), n, T}; }
};

// The exported interpolations refuse survival outside [0, 1] (NaN passes),
// before any other problem, wherever the value lies: in a column the sweep
// reads or not, with or without new times, on any thread. The plain routines
// and the cumulative incidences take what they are given.
void test_range_check(const Big& big) {
  const std::vector<double> t3 = {1, 2, 4}, t4 = {1, 2, 3, 4}, t0 = {0, 1, 2}, none = {},
                            nt = {0, 0.5, 3, 6}, early = {0.5};
  const Mat ok({{0.9, 0.7, 0.4}, {1, nan_, -0.0}, {0.95, 0.9, 0.8}});
  const Mat above({{0.9, 0.7, 0.4}, {1, 0.9, 1 + 1e-15}});
  const Mat below({{0.9, -1e-300, 0.4}, {1, 0.9, 0.5}});
  const Mat inf_last({{0.9, 0.7, -inf}});
  const Mat start_and_range({{1, 0.6, 0.3}, {0.98, 0.5, 1.5}});
  const struct {
    const char* name;
    std::function<Problem(Host&)> run;
    ProblemCode code;
  } cases[] = {
      {"survival in [0, 1], NaN and -0 among it",
       [&](Host& h) { return survival_at_times(h, ok.view(), vec(t3), vec(nt), const_haz, true); }, no_problem},
      {"survival above 1 by an ulp",
       [&](Host& h) { return survival_at_times(h, above.view(), vec(t3), vec(nt), const_dens, true); },
       survival_outside},
      {"a hazard from survival below 0",
       [&](Host& h) { return hazard_at_times(h, below.view(), vec(t3), vec(nt), const_haz, true); }, survival_outside},
      {"a density from -Inf in a column the sweep never reads",
       [&](Host& h) { return density_at_times(h, inf_last.view(), vec(t3), vec(early), const_dens, true); },
       survival_outside},
      {"no new times", [&](Host& h) { return survival_at_times(h, above.view(), vec(t3), vec(none), const_surv, true); },
       survival_outside},
      {"before survival 0.98 at time 0",
       [&](Host& h) { return survival_at_times(h, start_and_range.view(), vec(t0), vec(nt), const_surv, true); },
       survival_outside},
      {"before more times than columns",
       [&](Host& h) { return survival_at_times(h, above.view(), vec(t4), vec(nt), const_surv, true); }, survival_outside},
      {"the plain routine",
       [&](Host& h) { return survival_at_times(h, above.view(), vec(t3), vec(nt), const_dens, false); }, no_problem},
      {"cumulative incidence",
       [&](Host& h) { return cif_at_times(h, above.view(), vec(t3), vec(nt), true); }, no_problem},
  };
  for (const auto& c : cases) {
    TestHost h;
    CHECK(c.run(h).code == c.code, std::string("range: ") + c.name);
  }
  // The check of a column, at every position of every length to 9 (the
  // vectorized steps and the rest), for values just outside, infinite, and
  // the values that pass.
  bool each = true;
  for (Index len = 1; len <= 9; ++len) {
    for (Index at = 0; at < len; ++at) {
      for (double v : {-1e-300, 1 + 1e-16 * 2.3, -inf, inf, 1.5, nan_, -0.0, 0.0, 1.0}) {
        std::vector<double> col(static_cast<std::size_t>(len), 0.5);
        col[at] = v;
        const bool outside = !std::isnan(v) && (v < 0 || v > 1);
        each = each && any_outside_unit(col.data(), len) == outside;
      }
    }
  }
  CHECK(each && !any_outside_unit(nullptr, 0), "range: any_outside_unit at every position");
  // In the last rows of a matrix of many blocks, in its last column, while the
  // new times read only its first: on 1 and 2 threads.
  std::vector<double> s = big.s;
  const std::vector<double> before_first = {0.01, 0.05};
  const int saved = set_threads(1);
  for (int k = 1; k <= std::min(2, max_threads()); ++k) {
    set_threads(k);
    for (double v : {1.0 + 1e-9, -0.5, nan_}) {
      s[big.n * big.T - 3] = v;
      TestHost h;
      const Problem p = survival_at_times(h, Matrix{s.data(), big.n, big.T}, vec(big.times),
                                          vec(before_first), const_haz, true);
      CHECK(p.code == (std::isnan(v) ? no_problem : survival_outside),
            "range: " + std::to_string(v) + " in the last block, on " + std::to_string(k) + " thread(s)");
    }
  }
  set_threads(saved);
}

// A row-major matrix gives, in a row-major result, the bits that the same
// matrix in column-major order gives, in every computation: its rows are
// staged a few at a time, so row counts that no block or staged stretch
// divides, a single row or column and no rows at all are tried, with NaN
// among the values, on 1 and 2 threads. Problems found in the values name
// the same cell.
void test_row_major(const Big& big) {
  struct Case {
    Index n;
    int C;
  } shapes[] = {{3001, 50}, {67, 50}, {67, 1}, {1, 50}, {1, 1}, {0, 50}};
  std::vector<double> nt;
  for (int k = 0; k < 30; ++k) nt.push_back(0.173 * k);
  nt.push_back(nan_);
  nt.push_back(inf);
  const std::vector<double> probs = {0.1, 0.5, 0.9}, tau = {0.05, 2, 4.95, inf};
  typedef std::function<Problem(TestHost&, Matrix, Vector)> Run;
  std::vector<std::pair<std::string, Run>> runs;
  for (int m = 0; m < 3; ++m) {
    const InterpMethod how = methods[m];
    for (bool exported : {false, true}) {
      const std::string rules = std::string(method_name[m]) + (exported ? " exported" : " plain");
      // the plain routines take no NaN times
      const Vector at = vec(nt), at_plain{nt.data(), static_cast<Index>(nt.size()) - 2};
      runs.push_back({"survival_at " + rules, [=](TestHost& h, Matrix x, Vector t) {
                        return survival_at_times(h, x, t, exported ? at : at_plain, how, exported);
                      }});
      runs.push_back({"hazard_at " + rules, [=](TestHost& h, Matrix x, Vector t) {
                        return hazard_at_times(h, x, t, exported ? at : at_plain, how, exported);
                      }});
      runs.push_back({"density_at " + rules, [=](TestHost& h, Matrix x, Vector t) {
                        return density_at_times(h, x, t, exported ? at : at_plain, how, exported);
                      }});
      runs.push_back({std::string("cif_at") + (exported ? " exported" : " plain"),
                      [=](TestHost& h, Matrix x, Vector t) {
                        return cif_at_times(h, x, t, exported ? at : at_plain, exported);
                      }});
      runs.push_back({std::string("continuous_to_survival") + (exported ? " exported" : " plain") +
                          (m == 0 ? " density" : " hazard"),
                      [=](TestHost& h, Matrix x, Vector t) {
                        return continuous_to_survival(h, x, t, m != 0, m != 2, exported);
                      }});
    }
    runs.push_back({std::string("survival_quantiles ") + method_name[m],
                    [=](TestHost& h, Matrix x, Vector t) { return survival_quantiles(h, x, t, vec(probs), how); }});
    runs.push_back({std::string("restricted_means ") + method_name[m],
                    [=](TestHost& h, Matrix x, Vector t) { return restricted_means(h, x, t, vec(tau), how); }});
    runs.push_back({std::string("sample_event_times ") + method_name[m],
                    [=](TestHost& h, Matrix x, Vector t) { return sample_event_times(h, x, t, 3, how); }});
  }
  runs.push_back({"incidence_quantiles",
                  [=](TestHost& h, Matrix x, Vector t) { return incidence_quantiles(h, x, t, vec(probs)); }});
  for (bool hazard : {false, true}) {
    runs.push_back({std::string("discrete_to_survival") + (hazard ? " hazard" : " density"),
                    [=](TestHost& h, Matrix x, Vector) { return discrete_to_survival(h, x, hazard); }});
  }
  for (const char* kind : {"surv", "cif", "prob"}) {
    runs.push_back({std::string("prob_matrix_valid ") + kind, [=](TestHost& h, Matrix x, Vector) {
                      RowOrder order;
                      parse_row_order(kind, &order);
                      bool valid = false;
                      const Problem p = prob_matrix_valid(h, x, order, &valid);
                      *result_for(h, x, 1, 1) = valid;
                      return p;
                    }});
  }

  // The same rows in both layouts, and their grid.
  struct Layouts {
    std::vector<double> cm, rm, times;
    Index n;
    int C;
    Matrix col() const { return Matrix{cm.data(), n, C}; }
    Matrix row() const { return Matrix{rm.data(), n, C, true}; }
  };
  auto layouts = [&](Index n, int C, std::function<void(Layouts&)> edit) {
    Layouts l{std::vector<double>(static_cast<std::size_t>(n * C)), {}, {}, n, C};
    for (int j = 0; j < C; ++j) {
      l.times.push_back(big.times[j]);
      for (Index i = 0; i < n; ++i) l.cm[n * j + i] = (i * 31 + j) % 53 == 0 ? nan_ : big.s[big.n * j + i];
    }
    if (edit) edit(l);
    l.rm.resize(l.cm.size());
    for (Index i = 0; i < n; ++i)
      for (int j = 0; j < C; ++j) l.rm[C * i + j] = l.cm[n * j + i];
    return l;
  };
  auto same = [](const TestHost& a, const TestHost& b, const Problem& p, const Problem& q) {
    if (p.code != q.code || p.i != q.i || p.j != q.j || std::memcmp(&p.x, &q.x, sizeof p.x) != 0) return false;
    if (!p.ok()) return true;
    if (a.row_major() || !b.row_major() || a.nrow() != b.nrow() || a.ncol() != b.ncol()) return false;
    for (Index i = 0; i < a.nrow(); ++i)
      for (Index j = 0; j < a.ncol(); ++j) {
        const double x = a.at(i, j), y = b.at(i, j);
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
      }
    return true;
  };

  const int saved = set_threads(1);
  for (int k = 1; k <= std::min(2, max_threads()); ++k) {
    set_threads(k);
    for (const auto& shape : shapes) {
      const Layouts l = layouts(shape.n, shape.C, nullptr);
      for (const auto& r : runs) {
        TestHost a, b;
        const Problem p = r.second(a, l.col(), vec(l.times)), q = r.second(b, l.row(), vec(l.times));
        CHECK(same(a, b, p, q), "row-major: " + r.first + ", " + std::to_string(shape.n) + " x " +
                                    std::to_string(shape.C) + ", " + std::to_string(k) + " thread(s)");
      }
    }
    // results beyond the caches, written past them in pairs of rows where
    // their rows allow (an even count of columns), an odd count of rows
    {
      const Layouts l = layouts(big.n - 1, 50, nullptr);
      for (int M : {200, 201}) {
        std::vector<double> many;
        for (int k = 0; k < M; ++k) many.push_back(0.0271 * k);
        for (bool exported : {false, true}) {
          TestHost a, b;
          const Problem p = survival_at_times(a, l.col(), vec(l.times), vec(many), const_dens, exported),
                        q = survival_at_times(b, l.row(), vec(l.times), vec(many), const_dens, exported);
          CHECK(same(a, b, p, q), "row-major: survival_at to " + std::to_string(M) + " times" +
                                      (exported ? " exported, " : " plain, ") + std::to_string(k) + " thread(s)");
        }
      }
    }
    // values outside [0, 1] and survival at a first time 0: the same cell named
    const Index n = 3001;
    const struct {
      const char* name;
      std::function<void(Layouts&)> edit;
    } faults[] = {
        {"values outside", [](Layouts& l) { l.cm[l.n * 7 + 2900] = 1.5; l.cm[l.n * 7 + 2000] = -0.25; l.cm[l.n * 40 + 5] = 2; }},
        {"survival 0.98 at time 0", [](Layouts& l) {
           l.times[0] = 0;
           for (Index i = 0; i < l.n; ++i) l.cm[i] = i == 2999 ? 0.98 : 1;
         }},
    };
    for (const auto& f : faults) {
      const Layouts l = layouts(n, 50, f.edit);
      for (const auto& r : runs) {
        TestHost a, b;
        const Problem p = r.second(a, l.col(), vec(l.times)), q = r.second(b, l.row(), vec(l.times));
        CHECK(same(a, b, p, q), "row-major: " + r.first + ", " + f.name + ", " + std::to_string(k) + " thread(s)");
      }
    }
  }
  set_threads(saved);
}

void test_interrupts(const Big& big) {
  // The host's interrupt ends a computation of several blocks of rows, and
  // `interrupted` comes back.
  const std::vector<double> tt(60, 2.5);
  TestHost h;
  h.interrupt = true;
  Problem p = survival_at_times(h, big.surv(), vec(big.times), vec(tt), const_haz, true);
  CHECK(p.code == interrupted, "survival_at_times stops when the host interrupts");
  p = sample_event_times(h, big.surv(), vec(big.times), 3, const_dens);
  CHECK(p.code == interrupted, "sample_event_times stops when the host's draws are interrupted");

  // Clamping 10^7 values (several blocks): into another buffer it stops;
  // in place it always runs to its end, so no matrix is left half clamped.
  std::vector<double> x;
  for (int copy = 0; copy < 10; ++copy) x.insert(x.end(), big.s.begin(), big.s.end());
  for (std::size_t k = 0; k < x.size(); k += 3) x[k] = 1.5;
  const std::vector<double> original = x;
  const Matrix flat{x.data(), static_cast<Index>(x.size()), 1};
  std::vector<double> out(x.size());
  bool violated = false;
  p = clamp_values(h, flat, out.data(), 0.5, 0, &violated);
  CHECK(p.code == interrupted, "clamp_values into another buffer stops when the host interrupts");
  p = clamp_values(h, flat, x.data(), 0.5, 0, &violated);
  bool all = true;
  for (std::size_t k = 0; k < x.size(); ++k)
    all = all && x[k] == std::max(0.5, std::min(1.0, original[k]));
  CHECK(p.ok() && violated && all,
        "clamp_values in place ignores interrupts and clamps every value");
}

// A summary's work counts every answer it computes, not only the grid it
// walks: with thousands of probabilities or horizons its rows are cut into
// blocks (the host is asked for an interrupt between two of them, so the
// computation stops soon) and given threads, as a sweep to as many new times
// is (whose work is n x M cells, 40 each under const_haz).
void test_summary_blocks(const Big& big) {
  const int saved = set_threads(1);
  const Index rows = 64;
  std::vector<double> rows_copy(static_cast<std::size_t>(rows * big.T));
  for (int j = 0; j < big.T; ++j)
    for (Index i = 0; i < rows; ++i) rows_copy[rows * j + i] = big.s[big.n * j + i];
  const Matrix m{rows_copy.data(), rows, big.T};  // the first 64 rows of the big matrix
  std::vector<double> tau, probs;
  const int K = 10000;
  for (int k = 1; k <= K; ++k) {
    tau.push_back(6.0 * k / K);
    probs.push_back((k - 0.5) / K);
  }
  const RowBlocks sweep = plan_row_blocks(rows, 40.0 * rows * K);
  struct {
    const char* name;
    std::function<Problem(TestHost&)> run;
  } runs[] = {
      {"restricted_means", [&](TestHost& h) { return restricted_means(h, m, vec(big.times), vec(tau), const_haz); }},
      {"survival_quantiles", [&](TestHost& h) { return survival_quantiles(h, m, vec(big.times), vec(probs), const_haz); }},
  };
  for (const auto& r : runs) {
    TestHost h;
    const Problem p = r.run(h);
    CHECK(p.ok() && sweep.count >= 4 && h.asked + 1 >= sweep.count,
          std::string(r.name) + " of 64 rows at 10000 levels: as many blocks as a sweep to 10000 times, " +
              std::to_string(h.asked + 1) + " against " + std::to_string(sweep.count));
  }
  set_threads(saved);
}

// Every computation gives the same bits on 1 and on 2 threads.
void test_threads(const Big& big) {
#ifdef _OPENMP
  if (max_threads() < 2) {
    std::printf("threads: one processor, the comparison of thread counts is skipped\n");
    return;
  }
  set_threads(2);
  const bool split = set_threads(0) == 2 &&
                     plan_row_blocks(big.n, static_cast<double>(big.n) * big.T).threads == 2;
  CHECK(split, "threads: the big matrix is split over 2 threads");

  std::vector<double> nt;
  for (int k = 0; k < 40; ++k) nt.push_back(0.137 * k);
  nt.push_back(inf);
  const std::vector<double> probs = {0.1, 0.25, 0.5, 0.75, 0.9}, tau = {0.5, 2, 4.95, 6, inf};
  const struct {
    const char* name;
    std::function<Problem(TestHost&)> run;
  } runs[] = {
      {"survival_at_times const_haz",
       [&](TestHost& h) {
         return survival_at_times(h, big.surv(), vec(big.times), vec(nt), const_haz, true);
       }},
      {"survival_at_times const_dens",
       [&](TestHost& h) {
         return survival_at_times(h, big.surv(), vec(big.times), vec(nt), const_dens, false);
       }},
      {"hazard_at_times const_haz",
       [&](TestHost& h) {
         return hazard_at_times(h, big.surv(), vec(big.times), vec(nt), const_haz, true);
       }},
      {"density_at_times const_dens",
       [&](TestHost& h) {
         return density_at_times(h, big.surv(), vec(big.times), vec(nt), const_dens, true);
       }},
      {"cif_at_times",
       [&](TestHost& h) { return cif_at_times(h, big.surv(), vec(big.times), vec(nt), true); }},
      {"discrete_to_survival",
       [&](TestHost& h) { return discrete_to_survival(h, big.haz(), true); }},
      {"continuous_to_survival",
       [&](TestHost& h) {
         return continuous_to_survival(h, big.haz(), vec(big.times), true, true, true);
       }},
      {"survival_quantiles",
       [&](TestHost& h) {
         return survival_quantiles(h, big.surv(), vec(big.times), vec(probs), const_haz);
       }},
      {"restricted_means",
       [&](TestHost& h) {
         return restricted_means(h, big.surv(), vec(big.times), vec(tau), const_dens);
       }},
      {"sample_event_times",
       [&](TestHost& h) {
         return sample_event_times(h, big.surv(), vec(big.times), 4, const_haz);
       }},
      {"clamp_values",
       [&](TestHost& h) {
         bool v;
         double* out = h.result(big.n, big.T);
         return clamp_values(h, big.surv(), out, 0.01, 0, &v);
       }},
  };
  for (const auto& r : runs) {
    TestHost one, two;
    set_threads(1);
    const Problem p1 = r.run(one);
    set_threads(2);
    const Problem p2 = r.run(two);
    const bool same =
        p1.ok() && p2.ok() && one.nrow() == two.nrow() && one.ncol() == two.ncol() &&
        std::memcmp(one.data(), two.data(), sizeof(double) * one.nrow() * one.ncol()) == 0;
    CHECK(same, std::string("threads: same bits on 1 and 2 threads, ") + r.name);
  }
  bool v1 = false, v2 = true;
  TestHost h;
  set_threads(1);
  prob_matrix_valid(h, big.surv(), non_increasing, &v1);
  set_threads(2);
  prob_matrix_valid(h, big.surv(), non_increasing, &v2);
  CHECK(v1 && v2, "threads: prob_matrix_valid on 1 and 2 threads");
#else
  (void)big;
  std::printf("threads: built without OpenMP, the comparison of thread counts is skipped\n");
#endif
}

// A child forked after parallel regions of the parent, its own and another
// library's (OpenMP keeps their threads for the next region, and they do not
// survive the fork), computes on one thread and then on two, with the
// parent's bits, instead of waiting forever for the parent's threads. An
// alarm ends a child that hangs.
void test_fork(const Big& big) {
#if defined(_OPENMP) && !defined(_WIN32)
  if (max_threads() < 2) {
    std::printf("fork: one processor, the child's threads are not tried\n");
    return;
  }
  init_threads();
  std::vector<double> nt;
  for (int k = 0; k < 40; ++k) nt.push_back(0.137 * k);
  const int saved = set_threads(2);
  TestHost whole;
  const Problem p = survival_at_times(whole, big.surv(), vec(big.times), vec(nt), const_haz, true);
  int regions = 0;
#pragma omp parallel num_threads(2) reduction(+ : regions)
  regions += 1;  // another library's region, the last before the fork
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    int status = set_threads(0) == 1 ? 0 : 1;  // one thread at first
    for (int k = 1; k <= 2; ++k) {
      set_threads(k);
      TestHost h;
      const Problem q = survival_at_times(h, big.surv(), vec(big.times), vec(nt), const_haz, true);
      const bool same = q.ok() && std::memcmp(h.data(), whole.data(),
                                               sizeof(double) * whole.nrow() * whole.ncol()) == 0;
      if (!same || set_threads(0) != k) status |= 2 << k;
    }
    _exit(status);
  }
  int status = -1;
  const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
  CHECK(p.ok() && regions == 2 && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0,
        "fork: the child computes on 1 and 2 threads with the parent's bits (status " +
            std::to_string(status) + ")");
  set_threads(saved);
#else
  (void)big;
  std::printf("fork: built without OpenMP or fork(), not tried\n");
#endif
}

}  // namespace

int main() {
  const auto start = std::chrono::steady_clock::now();
  test_survival_at();
  test_hazard_density_at();
  test_cif_at();
  test_conversions();
  test_checks();
  test_summaries();
  test_problems();
  const Big big;
  test_range_check(big);
  test_row_major(big);
  test_interrupts(big);
  test_summary_blocks(big);
  test_threads(big);
  test_fork(big);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("core tests: ran in %.2f s\n", took.count());
  std::printf("core tests: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
