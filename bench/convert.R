# Conversions and checks on a 100,000 x 200 matrix against one pass over the
# same memory in R (`mat * 1`, which allocates a result of the same size) and,
# for the continuous hazards, against `exp(-mat)`. Prints ratios of median
# times measured in this one process, and the memory each allocates.
# Run: Rscript bench/convert.R   (with lumevita and bench installed)
suppressPackageStartupMessages(library(bench))
ns <- asNamespace("lumevita")
n <- 1e5
m <- 200
set.seed(1)
mat <- matrix(runif(n * m) / m, n, m)
times <- cumsum(runif(m))

res <- bench::mark(
  baseline_mat_x_1 = mat * 1,
  baseline_exp_neg = exp(-mat),
  disc_haz = ns$c_disc_haz_to_surv_mat(mat),
  disc_dens = ns$c_disc_dens_to_surv_mat(mat),
  cont_haz = ns$c_cont_haz_to_surv_mat(mat, times, FALSE),
  cont_haz_trap = ns$c_cont_haz_to_surv_mat(mat, times, TRUE),
  cont_dens = ns$c_cont_dens_to_surv_mat(mat, times, FALSE),
  cont_dens_trap = ns$c_cont_dens_to_surv_mat(mat, times, TRUE),
  assert_surv = ns$c_assert_prob_matrix(mat, "prob"),
  check = FALSE, min_iterations = 15, max_iterations = 40, filter_gc = FALSE
)
base <- as.numeric(res$median[1])
base_exp <- as.numeric(res$median[2])
out <- data.frame(
  expression = as.character(res$expression),
  vs_mat_x_1 = round(as.numeric(res$median) / base, 3),
  vs_exp_neg = round(as.numeric(res$median) / base_exp, 3),
  mem_alloc_bytes = as.numeric(res$mem_alloc),
  result_bytes = 8 * n * m
)
print(out, row.names = FALSE)
