#' Quantiles, restricted means and sampled times of survival curves
#'
#' Summaries of the curve that each row of `surv` draws under an interpolation
#' method (see [lumevita-package]): the same curve that [survival_at()]
#' evaluates, computed exactly, piece by piece, with no evaluation grid.
#'
#' @section The curve:
#' Every curve starts from survival 1 at time 0 and runs to the first grid
#' point as it does between grid points: a step (`"const_surv"`, right-continuous:
#' the value at a grid time is that grid point's value), a line
#' (`"const_dens"`) or an exponential (`"const_haz"`; 0 inside an interval
#' that starts or ends at 0, so that an interval that ends at 0 puts a point
#' mass on the previous grid time). After the last grid time the last interval goes on: flat
#' under `"const_surv"`, the line down to its zero crossing and then 0 under
#' `"const_dens"` (0 at once after a rising end), the same hazard under
#' `"const_haz"` (held at 1 after a rising end); 0 everywhere when the last
#' value is 0. With one grid time, the last interval is the one from the
#' origin. Rows need not be monotone. [hazard_at()] and [density_at()] give the
#' hazard and the density of the same curve: see [lumevita-package] for their
#' values where survival is 0 (density 0, hazard `Inf`) and at `Inf`.
#'
#' @section Quantiles:
#' The quantile for a probability `p` is the first time at which the curve
#' gets down to `1 - p`: `inf{t >= 0 : S(t) <= 1 - p}`. It is 0 for `p = 0`
#' and `Inf` where the curve never gets there (a last value above `1 - p`
#' under `"const_surv"`, a level of 0 under `"const_haz"`, ...). Where a
#' `"const_haz"` interval ends at 0 the curve drops to 0 right after the
#' interval's start, and every quantile that falls in it is that start: its
#' point mass.
#'
#' No tolerance is applied: the level is `1 - p` as the computer rounds it,
#' compared exactly with the stored values. A value stored one unit in the
#' last place above the level does not reach it, and moves the quantile to the
#' next time: `1 - 0.55` is `0.44999999999999996`, so on a step curve that
#' holds `0.45` the quantile for `p = 0.55` is the time of the next step. Round
#' the values, or the probabilities, beforehand where that matters.
#'
#' This differs from the survival package's `quantile()` of a `survfit` (and
#' the median that `print()` shows) in two places: where a step curve is flat
#' exactly at `1 - p` (within `sqrt(.Machine$double.eps)`), survival takes the
#' midpoint between the time the curve gets there and the time it leaves, and
#' where the curve never gets there it gives `NA` instead of `Inf`.
#' Everywhere else the two agree on Kaplan-Meier curves given on their own
#' event and censoring times under `"const_surv"`.
#'
#' @section Restricted means:
#' The restricted mean survival time up to `tau` is the area under the curve
#' from 0 to `tau`: rectangles, trapezoids or the exact integral of the
#' exponential pieces. `tau = Inf` gives the mean, `Inf` where the curve does
#' not reach 0 fast enough (a last value above 0 under `"const_surv"`, a flat
#' or rising end). Under `"const_surv"`, on Kaplan-Meier curves, this is the
#' restricted mean that survival's `print(fit, rmean = tau)` reports.
#'
#' @section Missing values:
#' A quantile is `NA` when an `NA` (or `NaN`) value comes before the curve gets
#' down to the level, the grid point where it gets there included; later
#' values do not matter. A restricted mean is `NA` when an `NA` value ends an
#' interval that starts before `tau` (and so any `NA` when `tau` lies past the
#' last grid time).
#'
#' @section Conditional curves:
#' On curves conditional on survival to a time `t0` (made by
#' [conditional_curves()], or from a `survfit` with `start.time`), the
#' summaries are those of the time left at `t0`: `survival_quantile()` gives
#' the residual quantiles (the time at which the curve gets down to `1 - p`,
#' minus `t0`: the remaining median life for `probs = 0.5`), and
#' `restricted_mean()` the restricted mean residual life, the area under the
#' conditional curve from `t0` to each horizon `tau`, which is an absolute
#' time of at least `t0` (`Inf`: the mean residual life). `sample_event_times()`
#' gives event times in absolute time, all at least `t0`. Curves from a
#' `survfit` whose start time is an event time drop at `t0` itself (they are
#' conditional on being at risk at `t0`): quantiles whose level the drop
#' reaches are 0, and draws at or above the survival after the drop are `t0`.
#'
#' @section Confidence limits of quantiles:
#' `survival_quantile(curves, probs, method, limits = TRUE)`, on curves that
#' hold confidence limits (those of a `survfit`, see [as_curves()]), gives the
#' quantiles of the estimate (`estimate`) and of the two limit curves, each
#' drawn under `method`: `lower` is the quantile of the lower limit curve and
#' `upper` that of the upper one. The lower curve gets down to a level first,
#' so `lower <= estimate <= upper` wherever the limit curves lie on either
#' side of the estimate. This is the survival package's convention: its
#' `quantile()` of a `survfit` gives, as `lower`, the quantile of the curve
#' `lower` and, as `upper`, that of `upper`. Under `"const_surv"` the two
#' agree on Kaplan-Meier curves but for the differences told under Quantiles:
#' survival's midpoint where a curve is flat exactly at the level, and its
#' `NA` where `Inf` is given here (an upper limit curve that never gets down
#' to the level).
#'
#' @section Standard errors of restricted means:
#' `restricted_mean(curves, tau, limits = TRUE)`, on curves that hold the
#' numbers at risk and of events at their grid times (those of a `survfit`,
#' Kaplan-Meier or Cox, with or without strata and `start.time`, and of a
#' `coxph` fit: see "Confidence limits" in [as_curves()]), gives with each
#' restricted mean the standard error the survival package reports for it
#' (`print(fit, rmean = tau)`'s `se(rmean)`): the square root of the sum, over
#' the grid times `t_k` up to `tau`, of `A_k^2 d_k / (n_k (n_k - d_k))`, where
#' `A_k` is the area under the curve from `t_k` to `tau`, `d_k` the events and
#' `n_k` the number at risk at `t_k` (times where every subject at risk has the
#' event left out); and the interval `estimate -/+ z se`, `z` the normal
#' quantile of the curves' confidence level (the `survfit`'s `conf.int`, 0.95
#' by default). This is the variance of the step function of the estimator:
#' only under `"const_surv"`, the curves' own method. Curves on a subset of
#' their times that leaves out a time with events no longer hold the counts.
#' For a `survfit` with `start.time` the areas run from the start time; survival
#' reports the same standard error in every version (its restricted mean
#' itself depends on the version, see [conditional_curves()]).
#'
#' @section Extrapolation:
#' On curves, a quantile that lies past the curves' last time point (or past
#' the end of follow-up, where the curves know it), `Inf` included, and a
#' restricted mean up to a horizon past it depend on the curve where it is
#' only carried on by the method's rule: the result marks such cells in its
#' attribute `"extrapolated"` (their rows and columns, as `which(arr.ind =
#' TRUE)` gives them), and the function warns with a warning of class
#' `lumevita_extrapolation_warning` (see "Extrapolation" in [as_curves()]).
#' Results of matrices are not marked.
#'
#' @param surv Survival probabilities in `[0, 1]` (or `NA`): a numeric matrix,
#'   or a data frame of numbers, with one row per subject and one column per
#'   grid time.
#' @param times The grid: one time per column of `surv`, strictly increasing,
#'   finite and not negative.
#' @param method `"const_surv"`, `"const_dens"` or `"const_haz"`: constant
#'   survival, density or hazard between grid times. On a matrix there is no
#'   default; on curves, the curves' own method (see "Methods" in
#'   [as_curves()]), which curves from a matrix need to be given.
#' @param probs Probabilities in `[0, 1]`, in any order.
#' @param tau Horizons, not negative, in any order; `Inf` for the mean.
#' @param size The number of times to draw for each row.
#' @param ... For curves made by [as_curves()], the arguments after `times`
#'   (whose grid is the curves' own): `survival_quantile(curves, probs,
#'   method)`, `restricted_mean(curves, tau, method)`,
#'   `sample_event_times(curves, method, size)`, `method` left out for the
#'   curves' own. A curve set gives the rows of
#'   its members one under the other. Other arguments are refused.
#' @param limits For curves, `TRUE` to give the quantiles of the curves'
#'   confidence limits too: a list of three matrices of the same shape,
#'   `estimate`, `lower` and `upper`; for restricted means, the standard
#'   error and the interval of each (see "Standard errors of restricted
#'   means"): a list of four, `estimate`, `se`, `lower` and `upper`.
#'
#' @return A matrix with a row per row of `surv` (and its row names):
#'   `survival_quantile()` has a column per element of `probs` and
#'   `restricted_mean()` one per element of `tau`, named by these numbers
#'   (`as.numeric(colnames(x))` gives them back); `sample_event_times()` has
#'   `size` columns of event times.
#'
#' `sample_event_times()` draws `runif(nrow(surv) * size)` with R's random
#' number generator (so `set.seed()` makes it reproducible), fills the result
#' with these numbers column by column and turns each `u` into the first time
#' at which the row's curve gets down to `u`: the quantile for `p = 1 - u`,
#' where `1 - (1 - u)` gives `u` back.
#'
#' @examples
#' surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
#' times <- c(1, 2, 4)
#' survival_quantile(surv, times, c(0.25, 0.5), "const_dens")
#' restricted_mean(surv, times, c(3, 6, Inf), "const_haz")
#' set.seed(1)
#' sample_event_times(surv, times, "const_surv", size = 3)
#'
#' # curves with confidence limits: the quantiles of the three curves; those
#' # past the last time point, 4, are extrapolated, and say so
#' cv <- as_curves(surv, times, lower = surv * 0.9, upper = pmin(surv * 1.1, 1))
#' q <- survival_quantile(cv, c(0.25, 0.5), "const_dens", limits = TRUE)
#' q$estimate
#' attr(q$estimate, "extrapolated")    # the cells: row b, column 1
#' @export
survival_quantile <- function(surv, ...) UseMethod("survival_quantile")

#' @rdname survival_quantile
#' @export
survival_quantile.default <- function(surv, times, probs = 0.5, method, ...) {
  call <- called_as("survival_quantile", sys.call())
  check_dots(..., call = call)
  survival_quantiles(surv, times, probs, method, call)
}

survival_quantiles <- function(surv, times, probs, method, call) {
  surv <- as_value_matrix(surv, "surv", need_columns = TRUE, call = call)
  times <- as_times(times, "times", call)
  probs <- as_numbers(probs, "probs", call)
  method <- check_choice(method, interp_methods, "method", call)
  at_new_times(.Call(`_lumevita_survival_quantile`, surv, times, probs, method), surv, probs, call)
}

#' @rdname survival_quantile
#' @export
restricted_mean <- function(surv, ...) UseMethod("restricted_mean")

#' @rdname survival_quantile
#' @export
restricted_mean.default <- function(surv, times, tau, method, ...) {
  call <- called_as("restricted_mean", sys.call())
  check_dots(..., call = call)
  restricted_means(surv, times, tau, method, call)
}

restricted_means <- function(surv, times, tau, method, call) {
  surv <- as_value_matrix(surv, "surv", need_columns = TRUE, call = call)
  times <- as_times(times, "times", call)
  if (missing(tau)) stop_missing_tau(call)
  tau <- as_numbers(tau, "tau", call)
  method <- check_choice(method, interp_methods, "method", call)
  at_new_times(.Call(`_lumevita_restricted_mean`, surv, times, tau, method), surv, tau, call)
}

stop_missing_tau <- function(call) stop_argument("`tau` is missing: give the horizons, Inf for the mean.", call)

#' Quantiles of cumulative incidence
#'
#' The time at which the cumulative incidence of each row, a right-continuous
#' step function as [cif_at()] evaluates it, gets up to each probability:
#' `inf{t >= 0 : F(t) >= p}`. It is 0 for `p = 0` (and for levels that a
#' value at a grid time 0 holds already), the first grid time whose
#' incidence is at least `p` otherwise, and `Inf` where the incidence never
#' gets there (it stays at its last value after the last grid time).
#'
#' The stored incidences are compared with `p` itself, exactly, with no
#' tolerance and never through `1 - F`: a curve that holds `0.3` reaches the
#' level `0.3` at that time, whatever `1 - 0.3` rounds to.
#'
#' A quantile is `NA` when an `NA` (or `NaN`) value comes before the curve
#' gets up to the level, the grid point where it gets there included.
#'
#' @section Curves:
#' On curves of kind `"cif"` made by [as_curves()] (competing-risk and
#' multi-state models), the grid is the curves' own: `cif_quantile(curves,
#' probs)`. A curve set gives the rows of its members one under the other.
#' Curves that run from a later origin (a multi-state `survfit` with
#' `start.time`, a `probtrans` at a later prediction time) give the time
#' from their origin, as [survival_quantile()] does. With `limits = TRUE`, on
#' curves that hold confidence limits, the result is a list of `estimate`,
#' `lower` and `upper`: `lower` is the time at which the upper limit curve
#' gets up to the level, the earliest, and `upper` that of the lower limit
#' curve, so that `lower <= estimate <= upper`. A quantile that lies past the
#' curves' last time point (or the end of follow-up), `Inf` included, is
#' marked in the attribute `"extrapolated"`, with a warning of class
#' `lumevita_extrapolation_warning` (see [as_curves()]).
#'
#' @param cif Cumulative incidences in `[0, 1]` (or `NA`): a numeric matrix,
#'   or a data frame of numbers, with one row per subject and one column per
#'   grid time; or curves of kind `"cif"`.
#' @param times The grid: one time per column of `cif`, strictly increasing,
#'   finite and not negative.
#' @param probs Probabilities in `[0, 1]`, in any order: the levels of
#'   incidence.
#' @param ... For curves, `probs`. Other arguments are refused.
#' @param limits For curves, `TRUE` to give the quantiles of the confidence
#'   limits too.
#' @return A matrix with a row per row of `cif` (and its row names) and a
#'   column per element of `probs`, named by them; with `limits = TRUE`, a
#'   list of three such matrices.
#' @seealso [survival_quantile()] for survival curves.
#' @examples
#' cif <- rbind(relapse = c(0.1, 0.3, 0.6), death = c(0, 0.05, 0.2))
#' cif_quantile(cif, times = c(1, 2, 3), probs = c(0.1, 0.3, 0.5))
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   mg <- survival::mgus2
#'   mg$etime <- with(mg, ifelse(pstat == 0, futime, ptime))
#'   mg$event <- factor(with(mg, ifelse(pstat == 0, 2 * death, 1)), 0:2, c("censor", "pcm", "death"))
#'   aj <- survival::survfit(survival::Surv(etime, event) ~ 1, data = mg)
#'   # months until 5% and 10% have progressed (or died), with limits
#'   print(cif_quantile(as_curves(aj), c(0.05, 0.1), limits = TRUE))
#' }
#' @export
cif_quantile <- function(cif, ...) UseMethod("cif_quantile")

#' @rdname cif_quantile
#' @export
cif_quantile.default <- function(cif, times, probs = 0.5, ...) {
  call <- called_as("cif_quantile", sys.call())
  check_dots(..., call = call)
  cif_quantiles(cif, times, probs, call)
}

cif_quantiles <- function(cif, times, probs, call) {
  cif <- as_value_matrix(cif, "cif", need_columns = TRUE, call = call)
  times <- as_times(times, "times", call)
  probs <- as_numbers(probs, "probs", call)
  at_new_times(.Call(`_lumevita_cif_quantile`, cif, times, probs), cif, probs, call)
}

#' @rdname survival_quantile
#' @export
sample_event_times <- function(surv, ...) UseMethod("sample_event_times")

#' @rdname survival_quantile
#' @export
sample_event_times.default <- function(surv, times, method, size = 1, ...) {
  call <- called_as("sample_event_times", sys.call())
  check_dots(..., call = call)
  sampled_times(surv, times, method, size, call)
}

sampled_times <- function(surv, times, method, size, call) {
  surv <- as_value_matrix(surv, "surv", need_columns = TRUE, call = call)
  times <- as_times(times, "times", call)
  method <- check_choice(method, interp_methods, "method", call)
  size <- check_count(size, "size", call)
  like_rows(.Call(`_lumevita_sample_event_times`, surv, times, size, method), surv, call)
}
