# Internal entry points to the compiled routines, one per routine, with the
# routines' own argument names: c_interp_surv_mat(mat, times, new_times,
# method) is .Call(`_lumevita_c_interp_surv_mat`, mat, times, new_times,
# method). They convert nothing themselves: the routines check and convert
# their arguments and raise R errors.
routine_arguments <- list(
  c_assert_prob_matrix = c("mat", "type"),
  c_clamp_surv = c("mat", "eps", "tol"),
  c_interp_cif_mat = c("mat", "times", "new_times"),
  c_interp_density_mat = c("mat", "times", "new_times", "method"),
  c_interp_hazard_mat = c("mat", "times", "new_times", "method"),
  c_interp_surv_mat = c("mat", "times", "new_times", "method"),
  c_disc_dens_to_surv_mat = "mat",
  c_disc_haz_to_surv_mat = "mat",
  c_cont_dens_to_surv_mat = c("mat", "times", "trapezoid"),
  c_cont_haz_to_surv_mat = c("mat", "times", "trapezoid"),
  c_surv_quantile_mat = c("mat", "times", "probs", "method"),
  c_surv_rmst_mat = c("mat", "times", "tau", "method"),
  c_surv_sample_mat = c("mat", "times", "size", "method")
)

# The routine's registered symbol is looked up when the function is called:
# it exists only once the package's library is loaded.
for (name in names(routine_arguments)) {
  args <- routine_arguments[[name]]
  assign(name, eval(call("function", as.pairlist(stats::setNames(rep(list(quote(expr = )), length(args)), args)),
                         as.call(c(as.name(".Call"), as.name(paste0("_lumevita_", name)), lapply(args, as.name))))))
}
rm(name, args)
