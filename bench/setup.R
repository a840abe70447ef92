# What the benchmarks share: the package, bench, and curves like a model's.
# Sourced by the scripts in this folder.
suppressPackageStartupMessages({ library(bench); library(lumevita) })

# n survival curves on T grid times (monotone, from discrete hazards up to
# 0.02), discrete hazards of the same size, and M sorted new times over and
# beyond the grid (0 among them).
bench_data <- function(n = 30000, T = 200, M = 400, seed = 1) {
  set.seed(seed)
  times <- cumsum(runif(T, 0.5, 1.5))
  list(times = times,
       new_times = sort(c(0, runif(M - 1, 0, max(times) * 1.1))),
       surv = t(apply(matrix(runif(n * T, 0, 0.02), n), 1, function(h) cumprod(1 - h))),
       haz = matrix(runif(n * T, 0, 0.02), n))
}

# The folder of the script being run, for its companions (floor.cpp).
bench_dir <- function() {
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(file)) dirname(file[1]) else "bench"
}

# Median milliseconds of each expression. The expressions take turns, one
# evaluation each per round, each round starting with the next one: how fast
# the system maps fresh pages drifts as memory fragments, and the first
# evaluation after a large one that freed its memory may or may not get that
# memory back; every expression should meet every state alike. BENCH_ROUNDS
# in the environment sets another default number of rounds (for quick runs).
median_ms <- function(exprs, env = parent.frame(),
                      rounds = as.integer(Sys.getenv("BENCH_ROUNDS", "25"))) {
  exprs <- lapply(exprs, function(e) eval(call("function", NULL, e), env))
  for (f in exprs) f()   # warm up
  times <- matrix(NA_real_, rounds, length(exprs), dimnames = list(NULL, names(exprs)))
  for (r in seq_len(rounds)) {
    for (k in (seq_along(exprs) + r - 2) %% length(exprs) + 1) {
      invisible(gc())   # a collection is not what is measured
      t0 <- bench::hires_time()
      invisible(exprs[[k]]())
      times[r, k] <- bench::hires_time() - t0
    }
  }
  apply(times, 2, median) * 1000
}

# Bytes R allocates while evaluating `expr` once: vectors by their size, and
# each new page of small vectors as the page (Rprofmem's own accounting).
bytes_allocated <- function(expr, env = parent.frame()) {
  file <- tempfile()
  on.exit(unlink(file))
  Rprofmem(file, threshold = 0)
  eval(expr, env)
  Rprofmem(NULL)
  lines <- readLines(file)
  sizes <- suppressWarnings(as.numeric(sub(" :.*", "", lines)))
  sum(sizes, na.rm = TRUE) + 2000 * sum(grepl("^new page", lines))
}
