# Interpolation at new times against R's column gather `mat[, idx, drop = FALSE]`,
# which builds a matrix of the same n x M size: the memory-bound floor.
# Prints ratios of median times measured in this one process, for n = 100,000
# and n = 20,000 rows, T = 200 grid times, M = 400 sorted evaluation times
# spread over and beyond the grid.
# Run: Rscript bench/interp.R   (with lumevita and bench installed)
suppressPackageStartupMessages(library(bench))
ns <- asNamespace("lumevita")
T <- 200
M <- 400
set.seed(1)
times <- cumsum(runif(T, 0.5, 1.5))
new_times <- sort(c(0, runif(M - 1, 0, max(times) * 1.1)))
idx <- sort(sample.int(T, M, replace = TRUE))

run <- function(n) {
  surv <- t(apply(matrix(runif(n * T, 0, 0.02), n), 1, function(h) cumprod(1 - h)))
  cif <- 1 - surv
  exprs <- list(gather = quote(surv[, idx, drop = FALSE]))
  for (fun in c("surv", "hazard", "density")) {
    for (method in c("const_surv", "const_dens", "const_haz")) {
      exprs[[paste(fun, method)]] <- bquote(
        ns[[.(paste0("c_interp_", fun, "_mat"))]](surv, times, new_times, .(method)))
    }
  }
  exprs[["cif"]] <- quote(ns$c_interp_cif_mat(cif, times, new_times))
  res <- bench::mark(exprs = exprs, check = FALSE, min_iterations = 8, max_iterations = 30,
                     filter_gc = FALSE)
  data.frame(
    n = n,
    expression = names(exprs),
    vs_gather = round(as.numeric(res$median) / as.numeric(res$median[1]), 3),
    extra_bytes = as.numeric(res$mem_alloc) - (8 * n * M + 48)
  )
}
print(rbind(run(1e5), run(2e4)), row.names = FALSE)
