// What each problem says: its message, written once, for every binding. The
// numbers in a message are written as R's format(x, digits = 15) writes them
// (values that belong to a matrix as the shortest text that reads back as
// them), so that the R package's messages read as R's own.
#include "core.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lumevita {

namespace {

// R marks its missing value, NA, as a NaN whose low word is 1954; any other
// NaN is written NaN.
bool is_r_missing(double x) {
  if (!std::isnan(x)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0xffffffffu) == 1954;
}

std::string non_finite_text(double x) {
  if (std::isnan(x)) return is_r_missing(x) ? "NA" : "NaN";
  return x > 0 ? "Inf" : "-Inf";
}

// 10^k as the double closest to it, the way a decimal literal gives it: exact
// up to 1e22.
double power_of_ten(int k) {
  char text[8];
  std::snprintf(text, sizeof text, "1e%d", k);
  return std::strtod(text, nullptr);
}

std::string printed(const char* format, int digits, double x) {
  char out[400];
  std::snprintf(out, sizeof out, format, digits, x);
  return out;
}

std::string whole(long long k) { return std::to_string(k); }

std::string plural(long long k, const char* one, const char* many) {
  return whole(k) + " " + (k == 1 ? one : many);
}

}  // namespace

// The significant digits are those of x rounded to 15, less the zeros at
// their end; the rounding scales x by a power of ten in extended precision,
// as R does (its table of powers holds doubles up to 1e27, which differ from
// the exact powers beyond 1e22, and a decimal digit here or there in a
// message depends on that). Fixed notation unless scientific is narrower.
std::string number_text(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  if (x == 0) return "0";
  const int digits = 15, table_limit = 27;
  const bool negative = x < 0;
  const double r = std::fabs(x);
  int kp = static_cast<int>(std::floor(std::log10(r))) - digits + 1;
  long double scaled = r;
  if (kp > table_limit || kp < -table_limit) {
    scaled /= std::pow(10.0L, static_cast<long double>(kp));
  } else if (kp > 0) {
    scaled /= static_cast<long double>(power_of_ten(kp));
  } else if (kp < 0) {
    scaled *= static_cast<long double>(power_of_ten(-kp));
  }
  if (scaled < std::pow(10.0L, digits - 1)) {
    scaled *= 10;
    --kp;
  }
  double alpha = static_cast<double>(std::nearbyint(scaled));
  int significant = digits;
  for (int k = 1; k <= digits; ++k) {
    alpha /= 10.0;
    if (alpha != std::floor(alpha)) break;
    --significant;
  }
  if (significant == 0) {
    significant = 1;
    ++kp;
  }
  const int exponent = kp + digits - 1;
  // 9.99999999999999e14 rounded to 15 digits has one digit more before the point
  const bool widens = exponent > 0 && exponent <= 22 && r < power_of_ten(exponent);
  const int left = exponent + 1 - (widens ? 1 : 0);
  const int right = std::max(0, significant - left);
  const int fixed_width = negative + (left <= 0 ? 1 : left) + right + (right != 0);
  const int exponent_digits = (exponent >= 100 || exponent <= -100) ? 3 : 2;
  const int scientific_width = negative + significant + (significant > 1) + 2 + exponent_digits;
  if (fixed_width <= scientific_width) return printed("%.*f", right, x);
  return printed("%.*e", significant - 1, x);
}

// The shortest of 15, 16 or 17 significant digits that reads back as x.
std::string exact_number_text(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  std::string text;
  for (int digits = 15; digits <= 17; ++digits) {
    text = printed("%.*g", digits, x);
    if (std::strtod(text.c_str(), nullptr) == x) break;
  }
  return text;
}

// A switch over every code, without a default, so that the compiler names a
// code without its message.
std::string problem_message(const Problem& p, int first) {
  // positions are counted from 1 in the problem, from `first` in the words
  const long long shift = first - 1;
  const std::string what = p.what, i = whole(p.i + shift), j = whole(p.j + shift);
  const std::string count = whole(p.i), limit = whole(p.j);
  const std::string arg = "`" + what + "`";
  switch (p.code) {
    case no_problem:
      return "";
    case interrupted:
      return "The computation was interrupted.";
    case unknown_method:
      return "Unknown interpolation method.";
    case unknown_type:
      return "Unknown type.";
    case unknown_quantity:
      return "Unknown quantity: from must be \"hazard\" or \"density\".";
    case times_outrun_columns:
      return "times has length " + count + " but mat has only " + limit +
             " columns: each grid time needs its column.";
    case too_many_columns:
      return what + " has " + count + " elements; at most " + limit + " are supported.";
    case empty_grid:
      return "times is empty: values at these new_times need at least one grid time.";
    case empty_summary_grid:
      return "times is empty: a summary of a curve needs at least one grid time.";
    case times_short:
      return "times has length " + count + " but mat has " + limit + " columns: each column needs its time.";
    case bad_size:
      return "size must be a whole number from 0 to " + limit + ".";
    case bad_argument:
      return arg + " is not what the R functions pass to this routine.";
    case bad_huge_pages_option:
      return "option `lumevita.huge_pages` must be TRUE, FALSE or unset, not " + what + ".";
    case grid_length:
      return arg + " must give one time per column: " + plural(p.i, "column", "columns") + " but " +
             plural(p.j, "time", "times") + ".";
    case grid_not_finite:
      return arg + " must hold finite numbers; " + what + "[" + i + "] is " + number_text(p.x) + ".";
    case grid_negative:
      return arg + " must not be negative; " + what + "[" + i + "] is " + number_text(p.x) + ".";
    case grid_tie:
      return arg + " must be strictly increasing; " + what + "[" + i + "] and " + what + "[" +
             whole(p.i + 1 + shift) + "] are both " + number_text(p.x) + ".";
    case grid_decreasing:
      return arg + " must be strictly increasing; " + what + "[" + i + "] = " + number_text(p.x) +
             " comes after " + what + "[" + whole(p.i - 1 + shift) + "] = " + number_text(p.y) + ".";
    case new_time_negative:
      return "`new_times` must not be negative (curves start at time 0); new_times[" + i + "] is " +
             number_text(p.x) + ".";
    case numbers_missing:
      return arg + " must not contain NA or NaN.";
    case probability_outside:
      return arg + " must hold numbers in [0, 1]; " + what + "[" + i + "] is " + number_text(p.x) + ".";
    case horizon_negative:
      return arg + " must hold numbers of at least 0; " + what + "[" + i + "] is " + number_text(p.x) + ".";
    case survival_outside:
      return arg + " must hold survival probabilities in [0, 1] (or NA), but row " + i + ", column " + j +
             " holds " + exact_number_text(p.x) + "; clamp_survival() brings values into range.";
    case incidence_outside:
      return arg + " must hold cumulative incidences in [0, 1] (or NA), but row " + i + ", column " + j +
             " holds " + exact_number_text(p.x) + "; clamp_survival(eps = 0) brings values into range.";
    case start_not_one:
      return arg + " must hold survival 1 at time 0 (its first grid time), but row " + i + " holds " +
             number_text(p.x) + ".";
  }
  return "";
}

// Problems of the data or the settings, which the R package raises as
// argument errors; the others are about how a low-level routine was called.
bool about_arguments(ProblemCode code) {
  switch (code) {
    case no_problem:
    case interrupted:
    case unknown_method:
    case unknown_type:
    case unknown_quantity:
    case times_outrun_columns:
    case too_many_columns:
    case empty_grid:
    case empty_summary_grid:
    case times_short:
    case bad_size:
      return false;
    case bad_argument:
    case bad_huge_pages_option:
    case grid_length:
    case grid_not_finite:
    case grid_negative:
    case grid_tie:
    case grid_decreasing:
    case new_time_negative:
    case numbers_missing:
    case probability_outside:
    case horizon_negative:
    case survival_outside:
    case incidence_outside:
    case start_not_one:
      return true;
  }
  return false;
}

}  // namespace lumevita
