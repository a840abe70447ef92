#' lumevita: fast, exact operations on predicted survival matrices
#'
#' Matrices of predicted survival distributions hold one row per subject and
#' one column per time point. lumevita evaluates them at other time points
#' ([survival_at()], [hazard_at()], [density_at()], [cif_at()]), converts
#' hazards and densities to survival ([discrete_to_survival()],
#' [continuous_to_survival()]), validates ([is_prob_matrix()]) and clamps
#' ([clamp_survival()]) them, and summarises the curves they draw: quantiles
#' ([survival_quantile()]), restricted means ([restricted_mean()]) and event
#' times drawn from them ([sample_event_times()]). The work is done in compiled code that sweeps the
#' matrices in storage order.
#'
#' @section Interpolation methods:
#' Between grid times a curve is taken to have
#' * `"const_surv"`: constant survival, a right-continuous step function;
#' * `"const_dens"`: constant density, survival linear in time;
#' * `"const_haz"`: constant hazard, survival exponential in time.
#'
#' Every curve starts from survival 1 at time 0. After the last grid time the
#' last interval's line (`"const_dens"`, down to 0) or hazard (`"const_haz"`)
#' carries on; `"const_surv"` keeps the last value.
#'
#' @keywords internal
#' @useDynLib lumevita, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
