# One call of each interpolation routine and key, for counting instructions
# under callgrind (see bench/callgrind.sh). Sizes from the environment:
# LUMEVITA_N rows, LUMEVITA_T grid times, LUMEVITA_M evaluation times;
# LUMEVITA_ROUTINE: surv, hazard, density or cif.
ns <- asNamespace("lumevita")
size <- function(var, default) as.integer(Sys.getenv(var, default))
n <- size("LUMEVITA_N", "20000")
T <- size("LUMEVITA_T", "200")
M <- size("LUMEVITA_M", "200")
set.seed(1)
times <- cumsum(runif(T, 0.5, 1.5))
new_times <- sort(c(0, runif(M - 1, 0, max(times) * 1.1)))
surv <- exp(-outer(runif(n, 0.001, 0.02), times))
fun <- Sys.getenv("LUMEVITA_ROUTINE", "surv")
if (fun == "cif") {
  invisible(ns$c_interp_cif_mat(1 - surv, times, new_times))
} else {
  for (method in c("const_surv", "const_dens", "const_haz")) {
    invisible(ns[[paste0("c_interp_", fun, "_mat")]](surv, times, new_times, method))
  }
}
