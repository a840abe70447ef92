interp_methods <- c("const_surv", "const_dens", "const_haz")

# The checked arguments of survival_at(), hazard_at() and density_at().
interpolation_arguments <- function(surv, times, new_times, method, call) {
  surv <- as_value_matrix(surv, "surv", need_columns = TRUE, call = call)
  list(surv = surv, times = as_times(times, "times", call), new_times = as_new_times(new_times, call),
       method = check_choice(method, interp_methods, "method", call))
}

# A routine's result at new times, named: the rows of `x`, a column per time.
# A fresh result is named in place, without a copy. It comes in as an
# argument: byte-compiled code that binds a .Call's value to a local
# variable keeps a second reference to it, and naming it would copy it.
at_new_times <- function(r, x, new_times, call) {
  if (is.object(r)) stop_problem(r, call)
  dimnames(r) <- list(rownames(x), time_names(new_times))
  r
}

# A routine's result on the grid of `x`, named like it.
like_input <- function(r, x, call) {
  if (is.object(r)) stop_problem(r, call)
  dimnames(r) <- dimnames(x)
  r
}

# A routine's result with the rows of `x` and unnamed columns.
like_rows <- function(r, x, call) {
  if (is.object(r)) stop_problem(r, call)
  if (!is.null(rownames(x))) dimnames(r) <- list(rownames(x), NULL)
  r
}

#' Survival, hazard and density at new time points
#'
#' Evaluates survival curves given on a time grid at other times, under one of
#' three assumptions about the curve between grid times, and derives the
#' hazard and the density of the same interpolated curves. See
#' [lumevita-package] for what each method draws before, between and after the
#' grid times.
#'
#' @param surv Survival probabilities in `[0, 1]`: a numeric matrix, or a data
#'   frame of numbers, with one row per subject and one column per grid time.
#'   Missing values (`NA`, `NaN`) are allowed: every result that depends on one
#'   is missing too. Values outside `[0, 1]` (`Inf` among them) are refused:
#'   predictions that stray a little beyond the range go through
#'   [clamp_survival()] first.
#' @param times The grid: one time per column of `surv`, finite, non-negative
#'   and strictly increasing. Every curve starts from survival 1 at time 0; a
#'   grid time of 0 is allowed when its survival values are 1 (or missing).
#' @param new_times The times at which to evaluate: non-negative, in any order,
#'   repeats allowed. `NA` gives a column of `NA`.
#' @param method `"const_surv"`, `"const_dens"` or `"const_haz"`: constant
#'   survival (a step function), density (survival linear in time) or hazard
#'   (survival exponential in time) between grid times. Spelled out in full.
#'   On a matrix, `survival_at()` takes the step function by default;
#'   `hazard_at()` and `density_at()` have no default, since the step function
#'   has no hazard rate between grid times. On curves, the default is the
#'   curves' own method (see "Methods" in [as_curves()]).
#'
#' @return A matrix with a row per row of `surv`, with its row names, and a
#'   column per element of `new_times`, named by those times (so that
#'   `as.numeric(colnames(result))` gives `new_times` back exactly).
#'
#'   * `survival_at()`: survival probabilities. Between grid times they stay
#'     within `[0, 1]`; at a grid time the stored value is returned as it is.
#'   * `hazard_at()`: under `"const_dens"` and `"const_haz"`, hazard rates per
#'     unit of time; under `"const_surv"`, the discrete hazard of the step at a
#'     grid time (the fraction of survivors lost there) and 0 elsewhere.
#'   * `density_at()`: under `"const_dens"` and `"const_haz"`, densities per
#'     unit of time; under `"const_surv"`, the probability mass of the step at a
#'     grid time and 0 elsewhere.
#'
#'   At a grid time, hazards and densities are those of the interval that ends
#'   there (the limit from the left); at time 0, those of the first interval.
#'   Where the curve is at 0 the density is 0 and the hazard `Inf` (the
#'   discrete hazard 1); at `Inf` every value is the limit of the values at
#'   finite times (see [lumevita-package]).
#'
#' @seealso [lumevita-package] for the three methods and the rule on missing
#'   values; [cif_at()] for cumulative incidence.
#' @examples
#' surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
#' times <- c(1, 2, 4)
#' survival_at(surv, times, c(0.5, 3, 6), "const_dens")
#' hazard_at(surv, times, c(0.5, 3, 6), "const_haz")
#' density_at(surv, times, c(3, 0.5), "const_dens")
#'
#' # a missing value spoils only what depends on it
#' survival_at(rbind(c(0.9, NA, 0.4)), c(1, 2, 3), c(0.5, 1.5, 2.5, 3.5), "const_haz")
#' @export
survival_at <- function(surv, ...) UseMethod("survival_at")

#' @rdname survival_at
#' @export
survival_at.default <- function(surv, times, new_times, method = "const_surv", ...) {
  call <- called_as("survival_at", sys.call())
  check_dots(..., call = call)
  survival_values(surv, times, new_times, method, call)
}

survival_values <- function(surv, times, new_times, method, call) {
  a <- interpolation_arguments(surv, times, new_times, method, call)
  at_new_times(.Call(`_lumevita_survival_at`, a$surv, a$times, a$new_times, a$method), a$surv, a$new_times, call)
}

#' @rdname survival_at
#' @export
hazard_at <- function(surv, ...) UseMethod("hazard_at")

#' @rdname survival_at
#' @export
hazard_at.default <- function(surv, times, new_times, method, ...) {
  call <- called_as("hazard_at", sys.call())
  check_dots(..., call = call)
  hazard_values(surv, times, new_times, method, call)
}

hazard_values <- function(surv, times, new_times, method, call) {
  a <- interpolation_arguments(surv, times, new_times, method, call)
  at_new_times(.Call(`_lumevita_hazard_at`, a$surv, a$times, a$new_times, a$method), a$surv, a$new_times, call)
}

#' @rdname survival_at
#' @export
density_at <- function(surv, ...) UseMethod("density_at")

#' @rdname survival_at
#' @export
density_at.default <- function(surv, times, new_times, method, ...) {
  call <- called_as("density_at", sys.call())
  check_dots(..., call = call)
  density_values(surv, times, new_times, method, call)
}

density_values <- function(surv, times, new_times, method, call) {
  a <- interpolation_arguments(surv, times, new_times, method, call)
  at_new_times(.Call(`_lumevita_density_at`, a$surv, a$times, a$new_times, a$method), a$surv, a$new_times, call)
}

#' Cumulative incidence at new time points
#'
#' Evaluates cumulative incidence curves, such as those of one cause of a
#' competing-risks model, as right-continuous step functions: 0 before the
#' first grid time, the value at the last grid time at or before each new
#' time, and the last value from the last grid time on.
#'
#' @param cif Cumulative incidences: a numeric matrix, or a data frame of
#'   numbers, with one row per subject and one column per grid time. Missing
#'   values are copied as they are.
#' @param times The grid: one time per column of `cif`, finite, non-negative
#'   and strictly increasing. A grid time of 0 holds the incidence at time 0
#'   (events at time 0), which is returned for new times from 0 on.
#' @param new_times The times at which to evaluate: non-negative, in any order.
#'   `NA` gives a column of `NA`.
#' @param limits For curves that hold confidence limits (those of an
#'   Aalen-Johansen `survfit`, a `probtrans` with its variance: see
#'   [as_curves()]), `TRUE` to evaluate the limit curves too, each as a step
#'   function: a list of `estimate`, `lower` and `upper`, each a matrix like
#'   the result without limits; at times as `summary(fit, times = )` gives
#'   them.
#' @return A matrix with a row per row of `cif`, with its row names, and a
#'   column per element of `new_times`, named by those times. Values are copied
#'   from `cif` as they are.
#' @examples
#' cif <- rbind(relapse = c(0.1, 0.3, 0.6), death = c(0, 0.05, 0.2))
#' cif_at(cif, times = c(1, 2, 3), new_times = c(0.5, 1, 2.5, 10))
#' @export
cif_at <- function(cif, ...) UseMethod("cif_at")

#' @rdname cif_at
#' @export
cif_at.default <- function(cif, times, new_times, ...) {
  call <- called_as("cif_at", sys.call())
  check_dots(..., call = call)
  cif_values(cif, times, new_times, call)
}

cif_values <- function(cif, times, new_times, call) {
  cif <- as_value_matrix(cif, "cif", need_columns = TRUE, call = call)
  times <- as_times(times, "times", call)
  new_times <- as_new_times(new_times, call)
  at_new_times(.Call(`_lumevita_cif_at`, cif, times, new_times), cif, new_times, call)
}

#' Survival from discrete hazards or densities
#'
#' In discrete time, survival after the j-th time point is the product of
#' `1 - h` over the hazards up to and including it, or `1` minus the sum of the
#' probability masses up to and including it.
#'
#' @param x Discrete hazards or probability masses: a numeric matrix, or a data
#'   frame of numbers, with one row per subject and one column per time point,
#'   in time order. A missing value makes the rest of its row missing.
#' @param from `"hazard"` (the default) or `"density"`: what `x` holds, spelled
#'   out in full.
#' @return A matrix of survival probabilities of the same shape and names as
#'   `x`. Nothing is clamped: hazards above 1 or masses summing above 1 give
#'   negative values.
#' @examples
#' h <- rbind(c(0.1, 0.2, 0.5), c(0, 0.1, 0.1))
#' discrete_to_survival(h, "hazard")
#' discrete_to_survival(h / 2, "density")
#' @export
discrete_to_survival <- function(x, from = "hazard") {
  call <- sys.call()
  x <- as_value_matrix(x, "x", call = call)
  from <- check_choice(from, c("hazard", "density"), "from", call)
  like_input(.Call(`_lumevita_discrete_to_survival`, x, from), x, call)
}

#' Survival from continuous hazard rates or densities
#'
#' Integrates hazard rates (survival is `exp(-cumulative hazard)`) or densities
#' (survival is `1 - cumulative distribution`) over the time grid from time 0.
#' Each interval takes the value at its right end or, with `trapezoid = TRUE`,
#' the mean of its two ends; the first interval, from 0 to the first time,
#' always takes the first value.
#'
#' A first time of 0 gives survival 1, whatever the value there: a hazard or
#' density may be infinite at 0 (a Weibull's with shape below 1) and still
#' have a finite integral. The trapezoid leaves such an infinite value out:
#' the interval from 0 to the second time then takes its right end, as the
#' first interval from 0 does when no time is 0. The integral over that
#' interval is then too small by what the rule of right ends misses there
#' (for the Weibull hazard with shape `a` and scale `b`,
#' `(1 - a) * (t / b)^a` for an interval from 0 to `t`).
#'
#' @param x Hazard rates or densities: a numeric matrix, or a data frame of
#'   numbers, with one row per subject and one column per time. A missing value
#'   makes the rest of its row missing.
#' @param times The time of each column of `x`: finite, non-negative and
#'   strictly increasing. A first time of 0 gives survival 1 in the first
#'   column (`NA` for a missing value there).
#' @param from `"hazard"` (the default) or `"density"`: what `x` holds, spelled
#'   out in full.
#' @param trapezoid `TRUE` for the trapezoidal rule, `FALSE` for right ends.
#' @return A matrix of survival probabilities of the same shape and names as
#'   `x`. Nothing is clamped.
#' @examples
#' rate <- matrix(0.3, nrow = 2, ncol = 4)
#' continuous_to_survival(rate, times = 1:4)          # exp(-0.3 * t)
#' continuous_to_survival(rate / 10, times = 1:4, from = "density", trapezoid = TRUE)
#' @export
continuous_to_survival <- function(x, times, from = "hazard", trapezoid = FALSE) {
  call <- sys.call()
  x <- as_value_matrix(x, "x", call = call)
  times <- as_times(times, "times", call)
  from <- check_choice(from, c("hazard", "density"), "from", call)
  trapezoid <- check_flag(trapezoid, "trapezoid", call)
  like_input(.Call(`_lumevita_continuous_to_survival`, x, times, from, trapezoid), x, call)
}

#' Is this a valid probability matrix of a kind?
#'
#' Every value must lie in `[0, 1]`; rows of survival curves must not increase
#' and rows of cumulative distributions or incidences must not decrease from
#' one column to the next. Missing values are accepted and interrupt the order
#' requirement.
#'
#' @param x A numeric matrix, or a data frame of numbers.
#' @param type The kind, spelled out in full: `"survival"` (the default),
#'   `"probability"`, `"density"` (discrete densities), `"cdf"` (cumulative
#'   distribution), `"cif"` (cumulative incidence) or `"hazard"` (discrete
#'   hazards). The short keys `"surv"`, `"prob"`, `"dens"` and `"haz"` are
#'   accepted too.
#' @return `TRUE` or `FALSE`.
#' @examples
#' is_prob_matrix(rbind(c(1, 0.8, 0.5)), "survival")
#' is_prob_matrix(rbind(c(0.5, 0.8)), "survival")
#' is_prob_matrix(rbind(c(0.5, 0.8)), "cdf")
#' @export
is_prob_matrix <- function(x, ...) UseMethod("is_prob_matrix")

#' @rdname is_prob_matrix
#' @export
is_prob_matrix.default <- function(x, type = "survival", ...) {
  call <- called_as("is_prob_matrix", sys.call())
  check_dots(..., call = call)
  valid_probabilities(x, type, call)
}

valid_probabilities <- function(x, type, call) {
  x <- as_value_matrix(x, "x", call = call)
  if (is.character(type) && length(type) == 1 && type %in% prob_kinds) {
    type <- names(prob_kinds)[match(type, prob_kinds)]
  }
  type <- check_choice(type, names(prob_kinds), "type", call)
  .Call(`_lumevita_c_assert_prob_matrix`, x, prob_kinds[[type]])
}

# The kinds of probability matrices by name, with the routine's short keys.
prob_kinds <- c(survival = "surv", probability = "prob", density = "dens", cdf = "cdf",
                cif = "cif", hazard = "haz")

#' Clamp survival values into range
#'
#' Values above 1 become 1 and values below `eps` become `eps`. A warning says
#' when some value lay outside `[0, 1]` by more than `tol`; smaller excursions
#' are corrected silently. Missing values stay missing.
#'
#' @param surv A numeric matrix, or a data frame of numbers, of survival values.
#' @param eps The smallest value kept, in `[0, 1]`.
#' @param tol How far outside `[0, 1]` a value may lie without a warning: a
#'   non-negative number.
#' @return A new matrix of the clamped values, with the names of `surv`.
#'   `surv` itself is not changed.
#' @examples
#' clamp_survival(rbind(c(1.0000001, 0.5, -1e-9)))
#' clamp_survival(rbind(c(1.2, 0.5, 0)), eps = 0.01)   # warns
#' @export
clamp_survival <- function(surv, ...) UseMethod("clamp_survival")
clamp_warning <- "Survival values outside [0,1] beyond tolerance; values were clamped."

#' @rdname clamp_survival
#' @export
clamp_survival.default <- function(surv, eps = 1e-12, tol = 1e-6, ...) {
  call <- called_as("clamp_survival", sys.call())
  check_dots(..., call = call)
  clamp <- clamp_values(surv, eps, tol, call)
  if (clamp$beyond) warning(warningCondition(clamp_warning, call = call))
  clamp$values
}

# The clamped values, and whether a value lay beyond the tolerance: the
# callers warn, curves once for their values and limits together.
clamp_values <- function(surv, eps, tol, call) {
  surv <- as_value_matrix(surv, "surv", call = call)
  eps <- check_number(eps, "eps", 0, 1, call)
  tol <- check_number(tol, "tol", 0, call = call)
  clamped(.Call(`_lumevita_clamp_survival`, surv, eps, tol), surv, call)
}

# The routine marks a result in which a value lay beyond the tolerance.
clamped <- function(r, x, call) {
  if (is.object(r)) stop_problem(r, call)
  beyond <- !is.null(attr(r, "clamped"))
  if (beyond) attr(r, "clamped") <- NULL
  dimnames(r) <- dimnames(x)
  list(values = r, beyond = beyond)
}

#' Threads of the compiled computations
#'
#' The computations split the rows of large matrices across threads; small
#' ones run on one thread. Results are the same, bit for bit, for any number of
#' threads. The default is half the processors (at least 1), within
#' `OMP_THREAD_LIMIT` and `OMP_NUM_THREADS`, and at most 2 under `R CMD check`.
#'
#' A child process forked after the package is loaded (by
#' [parallel::mclapply()], or future's `plan(multicore)`) computes on one
#' thread, so that several children do not crowd the processors, and may set
#' a number itself. OpenMP's threads do not survive a fork, and a child that
#' started threads while OpenMP still counted its parent's would wait for them
#' forever; so right before every fork the package has OpenMP release the
#' threads it keeps for the forking thread (`omp_pause_resource_all()`), those
#' of any package that uses OpenMP (data.table among them), and the child
#' starts its own. Where they cannot be released (an OpenMP other than GCC's,
#' a fork from inside a parallel region), a forked child accepts only 1. Load
#' the package before forking: loaded in the child alone, it cannot know what
#' the parent's OpenMP did. Separate R processes ([parallel::makeCluster()],
#' future's `plan(multisession)`) keep the default.
#'
#' A long computation stops within a few milliseconds of a user interrupt
#' (Ctrl-C, or `Esc` in a GUI) and returns nothing. A time limit of
#' [setTimeLimit()] (or `R.utils::withTimeout()`) reached meanwhile stops it
#' as soon, with the error it is.
#'
#' @param n The number of threads to use from now on: a whole number from 1 to
#'   the number of processors, taken within OpenMP's thread limit
#'   (`OMP_THREAD_LIMIT`). Omit it to ask for the current number.
#' @return Without `n`, the current number of threads. With `n`, the number
#'   before the call, invisibly. Without OpenMP the number is always 1.
#' @examples
#' old <- lumevita_threads(1)
#' lumevita_threads()
#' lumevita_threads(old)
#' @export
lumevita_threads <- function(n) {
  if (missing(n)) return(.Call(`_lumevita_threads`, 0))
  most <- .Call(`_lumevita_max_threads`)
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 1 || n > most || n != round(n)) {
    stop_argument(sprintf(if (names(most) == "forked") {
      "`n` must be 1 in a forked process whose parent's OpenMP threads could not be released before the fork, not %2$s."
    } else {
      "`n` must be a whole number from 1 to %d (the processors), not %s."
    }, most, describe(n)), sys.call())
  }
  invisible(.Call(`_lumevita_threads`, n))
}
