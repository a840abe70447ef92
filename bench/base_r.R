# Each exported function against the ways an R user would otherwise compute
# it: the obvious one (mostly apply() over rows with stepfun(), approx(),
# cumprod(), cumsum()) and the vectorised one a careful user would write
# (column gathers with findInterval(), exp() and log() on whole matrices,
# loops over columns). They are not always the same function (approx() has no
# origin or extrapolation rules, the vectorised idioms stop at the grid's
# end): they are what a user would otherwise run. Ratios of median times
# measured in this one process (taking turns, collections left out), printed
# as a Markdown table.
# Run: Rscript bench/base_r.R [threads]   (with lumevita and bench installed)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
threads <- as.integer(commandArgs(TRUE)[1])
lumevita_threads(if (is.na(threads)) 1L else threads)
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
# the interval of each new time on the grid with its origin, and where in it
grid0 <- c(0, times)
k <- findInterval(new_times, grid0, rightmost.closed = TRUE)
u <- rep((new_times - grid0[k]) / (grid0[k + 1] - grid0[k]), each = n)
S0 <- cbind(1, surv)
lerp <- function(x) x[, k, drop = FALSE] + (x[, k + 1, drop = FALSE] - x[, k, drop = FALSE]) * u
running <- function(x, op) {
  for (j in seq_len(ncol(x))[-1]) x[, j] <- op(x[, j - 1], x[, j])
  x
}

cases <- list(
  "survival_at const_surv" = list(
    quote(survival_at(surv, times, new_times, "const_surv")),
    quote(by_row(surv, function(s) stepfun(times, c(1, s))(new_times))),
    quote(S0[, findInterval(new_times, times) + 1, drop = FALSE])),
  "survival_at const_dens" = list(
    quote(survival_at(surv, times, new_times, "const_dens")),
    quote(by_row(surv, function(s) approx(grid0, c(1, s), new_times, rule = 2)$y)),
    quote(lerp(S0))),
  "survival_at const_haz" = list(
    quote(survival_at(surv, times, new_times, "const_haz")),
    quote(by_row(surv, function(s) exp(approx(grid0, log(c(1, s)), new_times, rule = 2)$y))),
    quote(exp(lerp(log(S0))))),
  "hazard_at const_haz" = list(
    quote(hazard_at(surv, times, new_times, "const_haz")),
    quote(by_row(surv, function(s) {
      h <- -diff(log(c(1, s))) / diff(grid0)
      h[findInterval(new_times, grid0, left.open = TRUE)]
    })),
    quote({
      lg <- log(S0)
      (-(lg[, -1] - lg[, -(T + 1)]) / rep(d, each = n))[, findInterval(new_times, grid0, left.open = TRUE), drop = FALSE]
    })),
  "density_at const_dens" = list(
    quote(density_at(surv, times, new_times, "const_dens")),
    quote(by_row(surv, function(s) {
      f <- -diff(c(1, s)) / diff(grid0)
      f[findInterval(new_times, grid0, left.open = TRUE)]
    })),
    quote((-(S0[, -1] - S0[, -(T + 1)]) / rep(d, each = n))[, findInterval(new_times, grid0, left.open = TRUE), drop = FALSE])),
  "cif_at" = list(
    quote(cif_at(1 - surv, times, new_times)),
    quote(by_row(1 - surv, function(s) stepfun(times, c(0, s))(new_times))),
    quote(cbind(0, 1 - surv)[, findInterval(new_times, times) + 1, drop = FALSE])),
  "discrete_to_survival hazard" = list(
    quote(discrete_to_survival(haz, "hazard")), quote(by_row(1 - haz, cumprod)),
    quote(running(1 - haz, `*`))),
  "discrete_to_survival density" = list(
    quote(discrete_to_survival(dens, "density")), quote(1 - by_row(dens, cumsum)),
    quote(1 - running(dens, `+`))),
  "continuous_to_survival hazard" = list(
    quote(continuous_to_survival(haz, times, "hazard")),
    quote(exp(-by_row(sweep(haz, 2, d, `*`), cumsum))),
    quote(exp(-running(haz * rep(d, each = n), `+`)))),
  "is_prob_matrix surv" = list(
    quote(is_prob_matrix(surv, "surv")), NULL,
    quote(all(surv >= 0 & surv <= 1) && all(surv[, -1] <= surv[, -T]))),
  "clamp_survival" = list(
    quote(clamp_survival(surv, 1e-12, 1e-6)), NULL, quote(pmin(pmax(surv, 1e-12), 1)))
)

rows <- lapply(names(cases), function(name) {
  cs <- cases[[name]]
  # the apply() loops churn through memory for a second or more: timed apart,
  # so that they do not decide which of the others meets fresh pages
  t <- median_ms(list(lumevita = cs[[1]], vectorised = cs[[3]]), rounds = 15)
  if (!is.null(cs[[2]])) t["apply"] <- median_ms(list(apply = cs[[2]]), rounds = 3)
  data.frame(operation = name, apply = if (is.null(cs[[2]])) NA else t[["apply"]] / t[["lumevita"]],
             vectorised = t[["vectorised"]] / t[["lumevita"]])
})
tab <- do.call(rbind, rows)
cat(sprintf("n = %d rows, T = %d grid times, M = %d new times, %d lumevita thread(s)\n\n",
            n, T, M, lumevita_threads()))
cat("| operation | apply() time / lumevita time | vectorised time / lumevita time |\n|---|---:|---:|\n")
cat(sprintf("| %s | %s | %.1f |\n", tab$operation,
            ifelse(is.na(tab$apply), "", sprintf("%.1f", tab$apply)), tab$vectorised), sep = "")
