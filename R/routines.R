# The ten low-level routines, one R function each with the routine's own
# argument names. They convert nothing themselves: the routines convert their
# arguments and raise their failures through routine_failure(). The
# registered symbol is looked up when the function is called: it exists only
# once the package's library is loaded.
c_assert_prob_matrix <- function(mat, type) .Call(`_lumevita_c_assert_prob_matrix`, mat, type)
c_clamp_surv <- function(mat, eps, tol) .Call(`_lumevita_c_clamp_surv`, mat, eps, tol)
c_interp_cif_mat <- function(mat, times, new_times) .Call(`_lumevita_c_interp_cif_mat`, mat, times, new_times)
c_interp_density_mat <- function(mat, times, new_times, method) {
  .Call(`_lumevita_c_interp_density_mat`, mat, times, new_times, method)
}
c_interp_hazard_mat <- function(mat, times, new_times, method) {
  .Call(`_lumevita_c_interp_hazard_mat`, mat, times, new_times, method)
}
c_interp_surv_mat <- function(mat, times, new_times, method) {
  .Call(`_lumevita_c_interp_surv_mat`, mat, times, new_times, method)
}
c_disc_dens_to_surv_mat <- function(mat) .Call(`_lumevita_c_disc_dens_to_surv_mat`, mat)
c_disc_haz_to_surv_mat <- function(mat) .Call(`_lumevita_c_disc_haz_to_surv_mat`, mat)
c_cont_dens_to_surv_mat <- function(mat, times, trapezoid) {
  .Call(`_lumevita_c_cont_dens_to_surv_mat`, mat, times, trapezoid)
}
c_cont_haz_to_surv_mat <- function(mat, times, trapezoid) {
  .Call(`_lumevita_c_cont_haz_to_surv_mat`, mat, times, trapezoid)
}

# What the compiled code reports, in words. `p` is a problem object: its code
# and the numbers its message needs.
problem_message <- function(p) {
  whole <- function(x) sprintf("%.0f", x)
  switch(p$code,
    unknown_method = "Unknown interpolation method.",
    unknown_type = "Unknown type.",
    unknown_quantity = "Unknown quantity: from must be \"hazard\" or \"density\".",
    times_outrun_columns = sprintf("times has length %s but mat has only %s columns: each grid time needs its column.",
                                   whole(p$count), whole(p$limit)),
    too_many_columns = sprintf("%s has %s elements; at most %s are supported.", p$what, whole(p$count), whole(p$limit)),
    empty_grid = "times is empty: values at these new_times need at least one grid time.",
    empty_summary_grid = "times is empty: a summary of a curve needs at least one grid time.",
    times_short = sprintf("times has length %s but mat has %s columns: each column needs its time.",
                          whole(p$count), whole(p$limit)),
    start_not_one = sprintf("`surv` must hold survival 1 at time 0 (its first grid time), but row %s holds %.15g.",
                            whole(p$count), p$value),
    bad_size = sprintf("size must be a whole number from 0 to %s.", whole(p$limit)),
    bad_huge_pages_option = sprintf("option `lumevita.huge_pages` must be TRUE, FALSE or unset, not %s.",
                                    describe(getOption("lumevita.huge_pages"))),
    bad_argument = sprintf("`%s` is not what the R functions pass to this routine.", attr(p, "argument")),
    exception = p$message
  )
}

# Problems about the data or the settings; the others are about how a
# low-level routine was called.
argument_problems <- c("start_not_one", "bad_huge_pages_option", "bad_argument")

# A low-level routine's failure: called by the routine itself, so that the
# call one frame up is the R call that made the .Call (none at top level).
# Errors of the routine's own carry the classes its callers have always seen.
routine_failure <- function(p) {
  call <- sys.call(-1)
  stop_problem(p, call)
}

routine_condition <- function(p, call) {
  cls <- if (p$code == "exception") p$class else "Rcpp::exception"
  structure(class = c(cls, "C++Error", "error", "condition"), list(message = problem_message(p), call = call))
}

# An exported function's routine gives its value, or a problem object: raised
# here with the user's call, the data's and the settings' problems as
# argument errors, the others (which the checks in R leave to direct calls)
# as the low-level routines raise them.
stop_problem <- function(p, call) {
  if (p$code %in% argument_problems) stop_argument(problem_message(p), call)
  stop(routine_condition(p, call))
}

# The names the results give the columns of `times`: the shortest text that
# reads back as each time (as.character() keeps 15 digits, and 0.1 + 0.2 would
# read back as 0.3). The text is made when a name is first read.
time_names <- function(times) .Call(`_lumevita_time_names`, as.double(times))
