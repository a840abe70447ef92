# Internal entry points to the compiled routines, one per routine, with the
# routines' own argument names. They convert nothing themselves: the routines
# check and convert their arguments and raise R errors.

c_assert_prob_matrix <- function(mat, type) {
  .Call(`_lumevita_c_assert_prob_matrix`, mat, type)
}

c_clamp_surv <- function(mat, eps, tol) {
  .Call(`_lumevita_c_clamp_surv`, mat, eps, tol)
}

c_interp_cif_mat <- function(mat, times, new_times) {
  .Call(`_lumevita_c_interp_cif_mat`, mat, times, new_times)
}

c_interp_density_mat <- function(mat, times, new_times, method) {
  .Call(`_lumevita_c_interp_density_mat`, mat, times, new_times, method)
}

c_interp_hazard_mat <- function(mat, times, new_times, method) {
  .Call(`_lumevita_c_interp_hazard_mat`, mat, times, new_times, method)
}

c_interp_surv_mat <- function(mat, times, new_times, method) {
  .Call(`_lumevita_c_interp_surv_mat`, mat, times, new_times, method)
}

c_disc_dens_to_surv_mat <- function(mat) {
  .Call(`_lumevita_c_disc_dens_to_surv_mat`, mat)
}

c_disc_haz_to_surv_mat <- function(mat) {
  .Call(`_lumevita_c_disc_haz_to_surv_mat`, mat)
}

c_cont_dens_to_surv_mat <- function(mat, times, trapezoid) {
  .Call(`_lumevita_c_cont_dens_to_surv_mat`, mat, times, trapezoid)
}

c_cont_haz_to_surv_mat <- function(mat, times, trapezoid) {
  .Call(`_lumevita_c_cont_haz_to_surv_mat`, mat, times, trapezoid)
}

c_surv_quantile_mat <- function(mat, times, probs, method) {
  .Call(`_lumevita_c_surv_quantile_mat`, mat, times, probs, method)
}

c_surv_rmst_mat <- function(mat, times, tau, method) {
  .Call(`_lumevita_c_surv_rmst_mat`, mat, times, tau, method)
}

c_surv_sample_mat <- function(mat, times, size, method) {
  .Call(`_lumevita_c_surv_sample_mat`, mat, times, size, method)
}
