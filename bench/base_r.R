# Each exported function against the obvious base-R way a user would write it
# (mostly apply() over rows). Ratios of median times measured in this one
# process, printed as a Markdown table; bench/convert.R and bench/interp.R
# compare the routines with the memory-bound floor. The base-R versions are not always the same function
# (approx() has no origin or extrapolation rules); they are what a user would
# otherwise run.
# Run: Rscript bench/base_r.R   (with lumevita and bench installed)
suppressPackageStartupMessages({ library(bench); library(lumevita) })
set.seed(1)
n <- 10000
T <- 200
M <- 400
times <- cumsum(runif(T, 0.5, 1.5))
new_times <- sort(runif(M, 0, max(times)))
haz <- matrix(runif(n * T, 0, 0.02), n)
surv <- discrete_to_survival(haz)
dens <- haz / T
d <- diff(c(0, times))

by_row <- function(x, f) t(apply(x, 1, f))
cases <- list(
  "survival_at const_surv" = list(
    quote(survival_at(surv, times, new_times, "const_surv")),
    quote(by_row(surv, function(s) stepfun(times, c(1, s))(new_times)))),
  "survival_at const_dens" = list(
    quote(survival_at(surv, times, new_times, "const_dens")),
    quote(by_row(surv, function(s) approx(c(0, times), c(1, s), new_times, rule = 2)$y))),
  "survival_at const_haz" = list(
    quote(survival_at(surv, times, new_times, "const_haz")),
    quote(by_row(surv, function(s) exp(approx(c(0, times), log(c(1, s)), new_times, rule = 2)$y)))),
  "hazard_at const_haz" = list(
    quote(hazard_at(surv, times, new_times, "const_haz")),
    quote(by_row(surv, function(s) {
      h <- -diff(log(c(1, s))) / diff(c(0, times))
      h[findInterval(new_times, c(0, times), left.open = TRUE)]
    }))),
  "density_at const_dens" = list(
    quote(density_at(surv, times, new_times, "const_dens")),
    quote(by_row(surv, function(s) {
      f <- -diff(c(1, s)) / diff(c(0, times))
      f[findInterval(new_times, c(0, times), left.open = TRUE)]
    }))),
  "cif_at" = list(
    quote(cif_at(1 - surv, times, new_times)),
    quote(by_row(1 - surv, function(s) stepfun(times, c(0, s))(new_times)))),
  "discrete_to_survival hazard" = list(
    quote(discrete_to_survival(haz, "hazard")), quote(by_row(1 - haz, cumprod))),
  "discrete_to_survival density" = list(
    quote(discrete_to_survival(dens, "density")), quote(1 - by_row(dens, cumsum))),
  "continuous_to_survival hazard" = list(
    quote(continuous_to_survival(haz, times, "hazard")),
    quote(exp(-by_row(sweep(haz, 2, d, `*`), cumsum)))),
  "is_prob_matrix surv" = list(
    quote(is_prob_matrix(surv, "surv")),
    quote(all(surv >= 0 & surv <= 1) && all(surv[, -1] <= surv[, -T]))),
  "clamp_survival" = list(
    quote(clamp_survival(surv, 1e-12, 1e-6)), quote(pmin(pmax(surv, 1e-12), 1)))
)

rows <- lapply(names(cases), function(name) {
  cs <- cases[[name]]
  res <- bench::mark(exprs = list(lumevita = cs[[1]], base = cs[[2]]), min_iterations = 5,
                     max_iterations = 20, check = FALSE, filter_gc = FALSE)
  t <- as.numeric(res$median)
  data.frame(operation = name, base_r_vs_lumevita = t[2] / t[1])
})
tab <- do.call(rbind, rows)
cat(sprintf("n = %d rows, T = %d grid times, M = %d new times\n\n", n, T, M))
cat("| operation | base R time / lumevita time |\n|---|---:|\n")
cat(sprintf("| %s | %.1f |\n", tab$operation, tab$base_r_vs_lumevita), sep = "")
