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
