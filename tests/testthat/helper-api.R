# What the exported functions promise beyond the plain routines.

# The grid columns a value at time t depends on, by the documented rule for
# missing values: the interval the value is computed from (the one holding t,
# the one ending at a grid time t, the first one at time 0, the last one after
# the grid), or no column at all where the value is fixed.
na_dependencies <- function(t, times, method, quantity) {
  T <- length(times)
  rate <- quantity != "survival"
  if (t == 0) {
    if (!rate || method == "const_surv") return(integer(0))
    return(if (times[1] > 0) 1L else if (T >= 2) 2L else integer(0))
  }
  k <- findInterval(t, times)           # grid times at or before t
  if (k >= 1 && times[k] == t) {        # at a grid time
    return(if (rate) max(k - 1, 1):k else k)
  }
  if (rate && method == "const_surv") return(integer(0))
  if (k == 0) return(if (method == "const_surv") integer(0) else 1L)
  if (k == T) return(if (method == "const_surv") T else max(T - 1, 1):T)
  if (method == "const_surv") k else c(k, k + 1)
}

exported_values <- list(survival = survival_at, hazard = hazard_at, density = density_at)
plain_values <- list(survival = c_interp_surv_mat, hazard = c_interp_hazard_mat,
                     density = c_interp_density_mat)

# Runs `code` with `k` threads, then restores the setting.
with_threads <- function(k, code) {
  old <- lumevita_threads(k)
  on.exit(lumevita_threads(old))
  code
}

# Each case is a call and the message of the argument error it must raise,
# shown with that very call (the user's, not an internal one).
expect_argument_errors <- function(cases, env = parent.frame()) {
  for (case in cases) {
    cnd <- condition_of(eval(case[[1]], env))
    label <- deparse(case[[1]])
    expect_s3_class(cnd, "lumevita_argument_error")
    expect_identical(conditionMessage(cnd), case[[2]], label = label)
    expect_identical(conditionCall(cnd), case[[1]], label = label)
  }
}
