# Quantiles, restricted means and sampled times against survival_at() of the
# same matrix to 400 new times, under each method: 30,000 rows, 200 grid
# times. Prints median times, their ratios to survival_at() (measured in this
# one process) and the memory each call allocates beyond its result.
# Run: Rscript bench/summaries.R [threads]   (with lumevita and bench installed; 2 threads by default)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
threads <- as.integer(commandArgs(TRUE)[1])
lumevita_threads(if (is.na(threads)) 2L else threads)
n <- 30000
T <- 200
d <- bench_data(n, T, 400)
times <- d$times
surv <- d$surv
new_times <- d$new_times
probs <- c(0.25, 0.5, 0.75)
tau <- c(max(times) / 2, max(times), Inf)

rows <- list()
for (method in c("const_surv", "const_dens", "const_haz")) {
  exprs <- list(
    survival_at = bquote(survival_at(surv, times, new_times, .(method))),
    quantile = bquote(survival_quantile(surv, times, probs, .(method))),
    restricted_mean = bquote(restricted_mean(surv, times, tau, .(method))),
    sample = bquote(sample_event_times(surv, times, .(method)))
  )
  t <- median_ms(exprs)
  cells <- c(n * length(new_times), n * length(probs), n * length(tau), n)
  rows[[method]] <- data.frame(
    method = method,
    expression = names(exprs),
    median_ms = round(t, 1),
    vs_survival_at = round(t / t[1], 3),
    bytes_beyond_result = vapply(exprs, bytes_allocated, 0) - 8 * cells
  )
}
print(do.call(rbind, rows), row.names = FALSE)
