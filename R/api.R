interp_methods <- c("const_surv", "const_dens", "const_haz")

#' Survival, hazard and density at new time points
#'
#' Evaluates survival curves given on a time grid at other times, under one of
#' three assumptions about the curve between grid times (see
#' [lumevita-package]), and derives the hazard and the density of the same
#' interpolated curves.
#'
#' @param surv Survival probabilities: a numeric matrix, or a data frame of
#'   numbers, with one row per subject and one column per grid time.
#' @param times The grid: one time per column of `surv`, ascending, without NA.
#'   Time 0, with survival 1, is the implicit start of every curve.
#' @param new_times The times at which to evaluate, in any order.
#' @param method `"const_surv"`, `"const_dens"` or `"const_haz"`: constant
#'   survival, density or hazard between grid times.
#'
#' @return A matrix with a row per row of `surv` (and its row names) and a
#'   column per element of `new_times`, named by those times. `survival_at()`
#'   gives survival probabilities, kept within `[0, 1]` between grid times.
#'   `hazard_at()` gives hazard rates per unit of time under `"const_dens"` and
#'   `"const_haz"`, and under `"const_surv"` the discrete hazard of the step at
#'   a grid time (0 elsewhere). `density_at()` gives densities under
#'   `"const_dens"` and `"const_haz"`, and under `"const_surv"` the probability
#'   mass of the step at a grid time (0 elsewhere). At a grid time, hazards and
#'   densities are those of the interval that ends there.
#'
#' @examples
#' surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
#' times <- c(1, 2, 4)
#' survival_at(surv, times, c(0.5, 3, 6), "const_dens")
#' hazard_at(surv, times, c(0.5, 3, 6), "const_haz")
#' density_at(surv, times, c(3, 0.5), "const_dens")
#' @export
survival_at <- function(surv, ...) UseMethod("survival_at")

#' @rdname survival_at
#' @export
survival_at.default <- function(surv, times, new_times, method = c("const_surv", "const_dens", "const_haz"), ...) {
  check_dots(..., call = sys.call())
  method <- match.arg(method)
  surv <- as_value_matrix(surv, "surv")
  times <- check_times(times, ncol(surv))
  at_new_times(c_interp_surv_mat, surv, times, check_new_times(new_times), method)
}

#' @rdname survival_at
#' @export
hazard_at <- function(surv, ...) UseMethod("hazard_at")

#' @rdname survival_at
#' @export
hazard_at.default <- function(surv, times, new_times, method = c("const_surv", "const_dens", "const_haz"), ...) {
  check_dots(..., call = sys.call())
  method <- match.arg(method)
  surv <- as_value_matrix(surv, "surv")
  times <- check_times(times, ncol(surv))
  at_new_times(c_interp_hazard_mat, surv, times, check_new_times(new_times), method)
}

#' @rdname survival_at
#' @export
density_at <- function(surv, ...) UseMethod("density_at")

#' @rdname survival_at
#' @export
density_at.default <- function(surv, times, new_times, method = c("const_surv", "const_dens", "const_haz"), ...) {
  check_dots(..., call = sys.call())
  method <- match.arg(method)
  surv <- as_value_matrix(surv, "surv")
  times <- check_times(times, ncol(surv))
  at_new_times(c_interp_density_mat, surv, times, check_new_times(new_times), method)
}

#' Cumulative incidence at new time points
#'
#' Evaluates cumulative incidence curves as right-continuous step functions:
#' 0 before the first grid time, the value at the last grid time at or before
#' each new time, and the last value from the last grid time on.
#'
#' @param cif Cumulative incidences: a numeric matrix, or a data frame of
#'   numbers, with one row per subject and one column per grid time.
#' @inheritParams survival_at
#' @return A matrix with a row per row of `cif` and a column per element of
#'   `new_times`, named by those times. Values are copied as they are.
#' @examples
#' cif <- rbind(c(0.1, 0.3, 0.6), c(0, 0.05, 0.2))
#' cif_at(cif, times = c(1, 2, 3), new_times = c(0.5, 1, 2.5, 10))
#' @export
cif_at <- function(cif, ...) UseMethod("cif_at")

#' @rdname cif_at
#' @export
cif_at.default <- function(cif, times, new_times, ...) {
  check_dots(..., call = sys.call())
  cif <- as_value_matrix(cif, "cif")
  times <- check_times(times, ncol(cif))
  at_new_times(c_interp_cif_mat, cif, times, check_new_times(new_times))
}

#' Survival from discrete hazards or densities
#'
#' In discrete time, survival after the j-th time point is the product of
#' `1 - h` over the hazards up to and including it, or `1` minus the sum of the
#' probability masses up to and including it.
#'
#' @param x Discrete hazards or probability masses: a numeric matrix, or a data
#'   frame of numbers, with one row per subject and one column per time point,
#'   in time order.
#' @param from `"hazard"` or `"density"`: what `x` holds.
#' @return A matrix of survival probabilities of the same shape and names as
#'   `x`. Nothing is clamped: hazards above 1 or masses summing above 1 give
#'   negative values.
#' @examples
#' h <- rbind(c(0.1, 0.2, 0.5), c(0, 0.1, 0.1))
#' discrete_to_survival(h, "hazard")
#' discrete_to_survival(h / 2, "density")
#' @export
discrete_to_survival <- function(x, from = c("hazard", "density")) {
  from <- match.arg(from)
  x <- as_value_matrix(x, "x")
  res <- if (from == "hazard") c_disc_haz_to_surv_mat(x) else c_disc_dens_to_surv_mat(x)
  dimnames(res) <- dimnames(x)
  res
}

#' Survival from continuous hazard rates or densities
#'
#' Integrates hazard rates (survival is `exp(-cumulative hazard)`) or densities
#' (survival is `1 - cumulative distribution`) over the time grid from time 0.
#' Each interval takes the value at its right end or, with `trapezoid = TRUE`,
#' the mean of its two ends; the first interval, from 0 to the first time,
#' always takes the first value.
#'
#' @param x Hazard rates or densities: a numeric matrix, or a data frame of
#'   numbers, with one row per subject and one column per time.
#' @param times The time of each column of `x`, ascending, without NA.
#' @param from `"hazard"` or `"density"`: what `x` holds.
#' @param trapezoid `TRUE` for the trapezoidal rule, `FALSE` for right ends.
#' @return A matrix of survival probabilities of the same shape and names as
#'   `x`. Nothing is clamped.
#' @examples
#' rate <- matrix(0.3, nrow = 2, ncol = 4)
#' continuous_to_survival(rate, times = 1:4)          # exp(-0.3 * t)
#' continuous_to_survival(rate / 10, times = 1:4, from = "density", trapezoid = TRUE)
#' @export
continuous_to_survival <- function(x, times, from = c("hazard", "density"), trapezoid = FALSE) {
  from <- match.arg(from)
  x <- as_value_matrix(x, "x")
  times <- check_times(times, ncol(x))
  trapezoid <- check_flag(trapezoid, "trapezoid")
  res <- if (from == "hazard") {
    c_cont_haz_to_surv_mat(x, times, trapezoid)
  } else {
    c_cont_dens_to_surv_mat(x, times, trapezoid)
  }
  dimnames(res) <- dimnames(x)
  res
}

#' Is this a valid probability matrix of a kind?
#'
#' Every value must lie in `[0, 1]`; rows of survival curves must not increase
#' and rows of cumulative distributions or incidences must not decrease from
#' one column to the next. NaN and NA values are accepted and interrupt the
#' order requirement.
#'
#' @param x A numeric matrix, or a data frame of numbers.
#' @param type The kind: `"surv"` (survival), `"prob"` (probabilities),
#'   `"dens"` (discrete densities), `"cdf"` (cumulative distribution), `"cif"`
#'   (cumulative incidence) or `"haz"` (discrete hazards).
#' @return `TRUE` or `FALSE`.
#' @examples
#' is_prob_matrix(rbind(c(1, 0.8, 0.5)), "surv")
#' is_prob_matrix(rbind(c(0.5, 0.8)), "surv")
#' is_prob_matrix(rbind(c(0.5, 0.8)), "cdf")
#' @export
is_prob_matrix <- function(x, ...) UseMethod("is_prob_matrix")

#' @rdname is_prob_matrix
#' @export
is_prob_matrix.default <- function(x, type = c("surv", "prob", "dens", "cdf", "cif", "haz"), ...) {
  check_dots(..., call = sys.call())
  type <- match.arg(type)
  c_assert_prob_matrix(as_value_matrix(x, "x"), type)
}

#' Clamp survival values into range
#'
#' Values above 1 become 1 and values below `eps` become `eps`. A warning says
#' when some value lay outside `[0, 1]` by more than `tol`; smaller excursions
#' are corrected silently. NaN values stay as they are.
#'
#' @param surv A numeric matrix, or a data frame of numbers, of survival values.
#' @param eps The smallest value kept.
#' @param tol How far outside `[0, 1]` a value may lie without a warning.
#' @return The clamped matrix, with the names of `surv`. `surv` itself is not
#'   changed.
#' @examples
#' clamp_survival(rbind(c(1.0000001, 0.5, -1e-9)))
#' clamp_survival(rbind(c(1.2, 0.5, 0)), eps = 0.01)   # warns
#' @export
clamp_survival <- function(surv, ...) UseMethod("clamp_survival")

#' @rdname clamp_survival
#' @export
clamp_survival.default <- function(surv, eps = 1e-12, tol = 1e-6, ...) {
  call <- user_call(sys.call())
  check_dots(..., call = call)
  x <- as_value_matrix(surv, "surv")
  eps <- check_number(eps, "eps")
  tol <- check_number(tol, "tol")
  # The routine writes into its argument: give it a copy of its own.
  x <- x * 1
  withCallingHandlers(
    c_clamp_surv(x, eps, tol),
    warning = function(w) {
      warning(simpleWarning(conditionMessage(w), call))
      invokeRestart("muffleWarning")
    }
  )
}
