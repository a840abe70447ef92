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

# A low-level routine's failure: called by the routine itself, so that the
# call one frame up is the R call that made the .Call (none at top level).
# Errors of the routine's own carry the classes its callers have always seen.
routine_failure <- function(p) {
  call <- sys.call(-1)
  stop_problem(p, call)
}

# A failure the compiled code hands back, in its words: raised with the
# user's call, the data's and the settings' problems as argument errors, the
# others (which the checks in R leave to direct calls) as the low-level
# routines raise them, and a C++ exception with its own class.
stop_problem <- function(p, call) {
  if (isTRUE(p$argument)) stop_argument(p$message, call)
  cls <- if (is.null(p$class)) "Rcpp::exception" else p$class
  stop(structure(class = c(cls, "C++Error", "error", "condition"), list(message = p$message, call = call)))
}

# The names the results give the columns of `times`: the shortest text that
# reads back as each time (as.character() keeps 15 digits, and 0.1 + 0.2 would
# read back as 0.3). The text is made when a name is first read.
time_names <- function(times) .Call(`_lumevita_time_names`, as.double(times))
