# The summaries' routines on their own, as the tests (and bench/compare-builds.R)
# reach them: the checks in R left out, numbers of every atomic type taken as
# doubles (as R coerces them), results named like the exported functions' ones.
# Everything of the package is reached through lumevita:::, so that the file
# can be sourced outside the package's namespace.
as_doubles <- function(x) {
  if (is.atomic(x) && !is.object(x) && typeof(x) %in% c("logical", "integer", "complex", "raw")) storage.mode(x) <- "double"
  x
}
survival_quantile_routine <- function(mat, times, probs, method) {
  mat <- as_doubles(mat)
  probs <- as_doubles(probs)
  lumevita:::at_new_times(.Call(lumevita:::`_lumevita_survival_quantile`, mat, as_doubles(times), probs, method),
                          mat, probs, sys.call())
}
restricted_mean_routine <- function(mat, times, tau, method) {
  mat <- as_doubles(mat)
  tau <- as_doubles(tau)
  lumevita:::at_new_times(.Call(lumevita:::`_lumevita_restricted_mean`, mat, as_doubles(times), tau, method),
                          mat, tau, sys.call())
}
sample_event_times_routine <- function(mat, times, size, method) {
  mat <- as_doubles(mat)
  lumevita:::like_rows(.Call(lumevita:::`_lumevita_sample_event_times`, mat, as_doubles(times), as_doubles(size), method),
                       mat, sys.call())
}
cif_quantile_routine <- function(mat, times, probs) {
  mat <- as_doubles(mat)
  probs <- as_doubles(probs)
  lumevita:::at_new_times(.Call(lumevita:::`_lumevita_cif_quantile`, mat, as_doubles(times), probs),
                          mat, probs, sys.call())
}
