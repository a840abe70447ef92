# Plants one wrong formula at a time in the kernels of src/ and tells which
# test files catch it. Each mutant is a file, the exact text it replaces and
# the replacement; a text that is not found exactly once stops the run, so
# that the list stays in step with the code. The checkout is copied once
# (copy-source.sh) and built into a private library; each mutant is then
# written into the copy, only the objects it touches are rebuilt
# (R CMD INSTALL), the test files that exercise that source run against the
# build, and the file is put back. The unmutated build must pass those files
# first. Ends with one line per mutant, "caught by" and the test files, or
# "NOT CAUGHT"; fails when a mutant is not caught.
#
# Run: Rscript tools/mutate.R [pattern]   (only the mutants whose ids match)
#      Rscript tools/mutate.R --check     (only look for each text, build nothing)
# The model packages' tests are never run; the slow tests of threads, the
# bridge and the fuzzer check no formula and are left out too.

args <- commandArgs(trailingOnly = TRUE)
check_only <- identical(args[1], "--check")
only <- if (length(args) && !check_only) args[1] else ""
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
root <- dirname(dirname(script))

# The test files that exercise each source file (patterns on their names).
tests_of <- list(
  "interp_surv.cpp" = "interp_surv|api",
  "interp_hazard.cpp" = "interp_hazard|api",
  "interp_density.cpp" = "interp_density|api",
  "interp_cif.cpp" = "interp_cif|api",
  "grid.h" = "interp_|api|summaries",
  "convert.cpp" = "convert|api",
  "checks.cpp" = "checks|api",
  "summaries.cpp" = "summaries|conditional"
)

m <- function(id, file, from, to) list(id = id, file = file, from = from, to = to)
mutants <- list(
  # survival
  m("surv-dens-sign", "interp_surv.cpp", "unit_clamp(a(i) + (b[i] - a(i)) * u)", "unit_clamp(a(i) + (a(i) - b[i]) * u)"),
  m("surv-haz-ratio", "interp_surv.cpp", "unit_clamp(exp_curve(a(i), b[i] / a(i), u))", "unit_clamp(exp_curve(a(i), a(i) / b[i], u))"),
  m("surv-plain-zero-left", "interp_surv.cpp", ": a(i) == 0;", ": a(i) < 0;"),
  m("surv-after-last-index", "interp_surv.cpp", "out[i] = s1(i) <= 0 ? 0.0 : s1(i);", "out[i] = s1(i) <= 0 ? 0.0 : s0(i);"),
  m("surv-after-haz-exponent", "interp_surv.cpp",
    "const double e = (t - T1) / len;\n      for (Index i = 0; i < n; ++i) {\n        const double S = s1(i), P = s0(i);\n        const double v",
    "const double e = (t - T0) / len;\n      for (Index i = 0; i < n; ++i) {\n        const double S = s1(i), P = s0(i);\n        const double v"),
  # hazard
  m("haz-surv-grid-ratio", "interp_hazard.cpp", "const double h = 1 - a[i] / p(i);", "const double h = 1 - p(i) / a[i];"),
  m("haz-surv-grid-zero", "interp_hazard.cpp", "const double at_zero = Rules::one_curve ? 1.0 : 0.0;", "const double at_zero = 0.0;"),
  m("haz-dens-grid-index", "interp_hazard.cpp", "const double h = ((p(i) - a[i]) / delta) / a[i];", "const double h = ((p(i) - a[i]) / delta) / p(i);"),
  m("haz-dens-between-sign", "interp_hazard.cpp", "const double height = a(i) - f * since;", "const double height = a(i) + f * since;"),
  m("haz-haz-grid-sign", "interp_hazard.cpp", ": piece_hazard(p(i), a[i], delta);", ": piece_hazard(a[i], p(i), delta);"),
  m("haz-plain-haz-between", "interp_hazard.cpp", "-std::log(floored_ratio(a(i), b[i])) / delta;", "-std::log(floored_ratio(b[i], a(i))) / delta;"),
  m("haz-after-haz-length", "interp_hazard.cpp", "held ? 0.0 : piece_hazard(P, S, len);", "held ? 0.0 : piece_hazard(P, S, T1);"),
  m("haz-after-dens-height", "interp_hazard.cpp", "? infinity : e.r / height;", "? infinity : e.r / e.S;"),
  m("haz-plain-after-haz", "interp_hazard.cpp", "h = S <= 0 ? 0.0 : -std::log(S / P) / len;", "h = S <= 0 ? 0.0 : -std::log(S / P) / (t - T0);"),
  # density
  m("dens-surv-grid-sign", "interp_density.cpp", "missing_or<Rules::na_rule>(p(i) - a[i], p(i), a[i]);", "missing_or<Rules::na_rule>(a[i] - p(i), p(i), a[i]);"),
  m("dens-dens-between-length", "interp_density.cpp", "missing_or<Rules::na_rule>((a(i) - b[i]) / delta, a(i), b[i]);", "missing_or<Rules::na_rule>((a(i) - b[i]) / right, a(i), b[i]);"),
  m("dens-haz-between-u", "interp_density.cpp", "f = exp_curve(a(i), b[i] / a(i), u) * piece_hazard", "f = exp_curve(a(i), b[i] / a(i), 1 - u) * piece_hazard"),
  m("dens-haz-grid-left", "interp_density.cpp", ": a[i] * piece_hazard(p(i), a[i], delta);", ": p(i) * piece_hazard(p(i), a[i], delta);"),
  m("dens-after-dens-crossing", "interp_density.cpp", "(e.r >= 0) & (t <= e.z);", "(e.r >= 0) & (t < e.z);"),
  m("dens-plain-after-haz", "interp_density.cpp", "f = S <= 0 ? 0.0 : exp_curve(S, q, e)", "f = S <= 0 ? 0.0 : exp_curve(P, q, e)"),
  m("dens-after-haz-held", "interp_density.cpp", "f = (S <= 0) | !(v < 1) ? 0.0", "f = (S <= 0) ? 0.0"),
  # cumulative incidence
  m("cif-first-boundary", "interp_cif.cpp", "if (first > t) {", "if (first >= t) {"),
  m("cif-last-nan", "interp_cif.cpp", "if (!(t >= last)) {", "if (t < last) {"),
  m("cif-before-value", "interp_cif.cpp", "fill_column(out, b.len, 0.0);", "copy_column(out, b.in(0), b.len);"),
  # the grid
  m("grid-cursor-ties", "grid.h", "while (c < T - 1 && times[c + 1] <= t) ++c;", "while (c < T - 1 && times[c + 1] < t) ++c;"),
  m("grid-origin-interval", "grid.h", "if (times[0] > 0) return OriginInterval{times[0], 0};", "if (times[0] >= 0) return OriginInterval{times[0], 0};"),
  m("grid-unit-clamp-nan", "grid.h", "std::max(0.0, std::min(1.0, x))", "std::max(0.0, std::min(x, 1.0))"),
  m("grid-log-ratio", "grid.h", "return std::log1p((num - den) / den);", "return std::log1p((num - den) / num);"),
  m("grid-end-line-zero", "grid.h", "z(T1_ + S_ / r)", "z(T0 + S_ / r)"),
  m("grid-floored-ratio", "grid.h", "(L < survival_floor ? L : survival_floor) / L", "(L < survival_floor ? survival_floor : L) / L"),
  m("grid-delta-index", "grid.h", "f.grid_time(out, b.in(c), times[c] - times[c - 1],", "f.grid_time(out, b.in(c), times[c] - times[0],"),
  m("grid-origin-rate", "grid.h", "missing_or<Rules::na_rule>((1 - v[i]) / w, v[i]);", "missing_or<Rules::na_rule>((1 - v[i]) * w, v[i]);"),
  m("grid-na-second", "grid.h", "return missing_or<na_rule>(missing_or<na_rule>(value, y), x);", "return missing_or<na_rule>(value, x);"),
  # conversions
  m("conv-disc-haz-sign", "convert.cpp", "sj[i] = prev[i] * (1 - hj[i]);", "sj[i] = prev[i] * (1 + hj[i]);"),
  m("conv-disc-dens-sum", "convert.cpp", "sj[i] = 1 - sum[i];", "sj[i] = 1 - fj[i];"),
  m("conv-trapezoid-grouping", "convert.cpp", ": (prev[i] + vj[i]) * 0.5;", ": prev[i] + vj[i] * 0.5;"),
  m("conv-interval-index", "convert.cpp", "d[j] = times[j] - times[j - 1];", "d[j] = times[j] - times[0];"),
  m("conv-zero-start-na", "convert.cpp", "area[i] = from_zero && std::isinf(vj[i]) ? 0.0 : vj[i] * dj;", "area[i] = from_zero ? 0.0 : vj[i] * dj;"),
  m("conv-zero-start-right-end", "convert.cpp", "const double mean = right_end ? vj[i] :", "const double mean = right_end ? prev[i] :"),
  # checks and clamping
  m("check-surv-ties", "checks.cpp", "(v[i] > 1) | (v[i] > p[i])", "(v[i] > 1) | (v[i] >= p[i])"),
  m("check-upper-bound", "checks.cpp", "bad += ((v[i] < 0) | (v[i] > 1)) ? 1.0 : 0.0;", "bad += ((v[i] < 0) | (v[i] >= 1)) ? 1.0 : 0.0;"),
  m("check-cdf-index", "checks.cpp", "(v[i] > 1) | (v[i] < p[i])", "(v[i] > 1) | (v[i] < p[0])"),
  m("clamp-upper-tolerance", "checks.cpp", "upper = tol + 1;", "upper = tol;"),
  m("clamp-lower-boundary", "checks.cpp", "((v < lower) | (v > upper))", "((v <= lower) | (v > upper))"),
  m("clamp-order", "checks.cpp", "out[k] = above ? 1.0 : (below ? eps : v);", "out[k] = below ? eps : (above ? 1.0 : v);"),
  # summaries
  m("sum-dens-crossing", "summaries.cpp", "x0 + (x1 - x0) * ((a - level) / (a - b));", "x0 + (x1 - x0) * ((a - level) / (a + b));"),
  m("sum-haz-zero-end", "summaries.cpp", "if (how == const_haz && b == 0) return x0;", "if (how == const_haz && b == 0) return x1;"),
  m("sum-tail-crossing", "summaries.cpp", "if (a > b) return x1 + len * ((b - level) / (a - b));", "if (a > b) return x0 + len * ((b - level) / (a - b));"),
  m("sum-piece-area", "summaries.cpp", "return d * (0.5 * (a + b));", "return d * (0.5 * (a + a));"),
  m("sum-part-area-haz", "summaries.cpp", "return a * h * expm1_ratio(log_ratio(b, a) * (h / d));", "return a * h * expm1_ratio(log_ratio(a, b) * (h / d));"),
  m("sum-tail-held", "summaries.cpp", "return hs * ((1 - b) / l1) + (h - hs);", "return hs * ((1 - b) / l1) + h;"),
  m("sum-level-one", "summaries.cpp", "at_origin(double level) { return level >= 1; }", "at_origin(double level) { return level > 1; }")
)
mutants <- Filter(function(x) grepl(only, x$id), mutants)
if (!length(mutants)) stop("no mutant matches ", only)

# The text of src/FILE (in the folder `src`) with the mutant planted; an
# error unless the text to replace is there exactly once.
planted <- function(x, src) {
  text <- paste(readLines(file.path(src, x$file)), collapse = "\n")
  hits <- gregexpr(x$from, text, fixed = TRUE)[[1]]
  if (sum(hits > 0) != 1) {
    stop(sprintf("mutant %s: the text to replace is found %d times in src/%s:\n%s",
                 x$id, sum(hits > 0), x$file, x$from), call. = FALSE)
  }
  sub(x$from, x$to, text, fixed = TRUE)
}
if (check_only) {
  for (x in mutants) planted(x, file.path(root, "src"))
  cat(sprintf("mutate: the %d mutants' texts are each found once\n", length(mutants)))
  quit(status = 0)
}

run <- function(cmd, args, log, env = character()) {
  status <- system2(cmd, args, stdout = log, stderr = log, env = env)
  if (!is.null(attr(status, "status"))) status <- attr(status, "status")
  status
}

work <- tempfile("mutate-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
pkg <- file.path(work, "pkg")
lib <- file.path(work, "lib")
dir.create(lib)
if (run("bash", c(file.path(root, "tools", "copy-source.sh"), pkg), file.path(work, "copy.log")) != 0) {
  stop("copy-source.sh failed: ", paste(readLines(file.path(work, "copy.log")), collapse = "\n"))
}
src <- file.path(pkg, "src")

# The objects to rebuild when a file changes: its own, or those of every
# source that includes it (through other headers too).
objects_of <- function(file) {
  if (grepl("\\.cpp$", file)) return(sub("\\.cpp$", ".o", file))
  users <- character()
  heads <- file
  while (length(heads)) {
    h <- heads[1]
    heads <- heads[-1]
    for (f in list.files(src, pattern = "\\.(cpp|h)$")) {
      if (any(grepl(sprintf('#include "%s"', h), readLines(file.path(src, f)), fixed = TRUE)) && !f %in% users) {
        users <- c(users, f)
        if (grepl("\\.h$", f)) heads <- c(heads, f)
      }
    }
  }
  sub("\\.cpp$", ".o", grep("\\.cpp$", users, value = TRUE))
}

install <- function(label) {
  log <- file.path(work, "install.log")
  status <- run("R", c("CMD", "INSTALL", "--no-multiarch", "--no-docs", "--no-html", "--no-byte-compile",
                       "--no-test-load", paste0("--library=", lib), pkg), log)
  if (status != 0) {
    cat(readLines(log), sep = "\n")
    stop("the build failed: ", label)
  }
}

# Runs the matching test files against the private library in a fresh R and
# gives the files in which an expectation failed or an error was raised
# (NA when the run itself died or took too long).
runner <- file.path(work, "runner.R")
writeLines(c(
  "args <- commandArgs(TRUE)",
  "Sys.setenv(NOT_CRAN = 'true')",
  "res <- testthat::test_dir(args[1], filter = args[2], package = 'lumevita', load_package = 'installed',",
  "  stop_on_failure = FALSE, reporter = testthat::SilentReporter$new())",
  "df <- as.data.frame(res)",
  "bad <- unique(df$file[df$failed > 0 | df$error])",
  "saveRDS(list(files = unique(df$file), caught = bad), args[3])"
), runner)
test_files <- function(pattern, label) {
  out <- file.path(work, "result.rds")
  unlink(out)
  log <- file.path(work, "tests.log")
  run("timeout", c("900", file.path(R.home("bin"), "Rscript"), runner, file.path(pkg, "tests", "testthat"),
                   shQuote(pattern), out), log,
      env = c(paste0("R_LIBS=", lib), "R_NSIZE=10M", "R_VSIZE=512M"))
  if (!file.exists(out)) {
    cat(tail(readLines(log), 20), sep = "\n")
    return(NULL)
  }
  readRDS(out)
}

started <- Sys.time()
install("unmutated")
patterns <- unique(vapply(mutants, function(x) tests_of[[x$file]], ""))
base <- test_files(paste(patterns, collapse = "|"), "unmutated")
if (is.null(base) || length(base$caught)) {
  stop("the unmutated build does not pass its tests: ", toString(base$caught))
}
cat(sprintf("mutate: the unmutated build passes %s\n", toString(base$files)))

results <- character()
for (x in mutants) {
  path <- file.path(src, x$file)
  original <- readLines(path)
  stale <- file.path(src, objects_of(x$file))
  writeLines(planted(x, src), path)
  unlink(stale)
  install(x$id)
  got <- test_files(tests_of[[x$file]], x$id)
  writeLines(original, path)
  unlink(stale)
  verdict <- if (is.null(got)) {
    "caught: the test run died or took too long"
  } else if (length(got$caught)) {
    paste("caught by", paste(got$caught, collapse = ", "))
  } else {
    "NOT CAUGHT"
  }
  line <- sprintf("%-26s %-18s %s", x$id, x$file, verdict)
  cat(line, "\n", sep = "")
  results <- c(results, line)
}
cat(sprintf("\nmutate: %d mutants in %.0f s\n", length(results), as.numeric(Sys.time() - started, units = "secs")))
cat(results, sep = "\n")
missed <- grepl("NOT CAUGHT", results)
if (any(missed)) {
  cat(sprintf("mutate: %d mutants not caught\n", sum(missed)))
  quit(status = 1)
}
cat("mutate: every mutant caught\n")
