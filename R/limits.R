# Confidence limits: curves of the shape of the values, kept beside them
# (from a survfit, or given), and carried through the evaluations that make
# sense for them.

#' @param limits `TRUE` to evaluate the curves' confidence limits too (for
#'   curves that hold them, such as those of a `survfit`): the result is then a
#'   list of three matrices of the same shape, `estimate`, `lower` and `upper`.
#' @section Confidence limits:
#' Curves from a `survfit` keep its pointwise confidence limits, `lower` and
#' `upper`, as curves of their own on the same grid (see [as_curves()]).
#' `survival_at(curves, new_times, method, limits = TRUE)` evaluates the
#' estimate and both limit curves under the same method, each drawn from
#' survival 1 at the origin as any curve is: a list of `estimate`, `lower` and
#' `upper`, each a matrix like the result without limits. Between grid times
#' these are the limit curves interpolated, not confidence limits of the
#' interpolated curve in any stricter sense.
#' @examples
#'
#' # a survfit's confidence limits
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   km <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
#'   by_sex <- as_curves(km, events_only = TRUE)
#'   print(survival_at(by_sex, c(180, 365), "const_haz", limits = TRUE))
#'   print(survival_quantile(by_sex, 0.5, "const_haz", limits = TRUE))  # medians, intervals
#' }
#' @rdname survival_at
#' @name survival_at
NULL

#' @param lower,upper For a matrix, confidence limits of the curves: matrices
#'   (or data frames of numbers) of the shape of `x`, both or neither.
#' @section Confidence limits:
#' Curves from a `survfit` keep its pointwise confidence limits (its `lower`
#' and `upper`, where it has them: not with `conf.type = "none"`) as the
#' fields `lower` and `upper`, matrices like `values`, through `events_only`,
#' strata and `grid = "common"` (as step functions, like the values), with
#' their confidence `level` (the fit's `conf.int`). So do the curves of a
#' `coxph` fit, which asks `survfit()` for them. Multi-state fits keep those of
#' each state's probability; `probtrans` objects of mstate computed with their
#' variance (and `msfit` objects with theirs) keep the limits mstate's
#' `summary()` gives from its standard errors (on the log scale, at 0.95);
#' `flexsurvreg` fits, with `limits = TRUE`, flexsurv's `summary(ci = TRUE)`
#' limits, simulated from `B` draws of the parameters with R's random numbers
#' (`set.seed()` makes them reproducible); `stpm2` fits, with `limits =
#' TRUE`, those of rstpm2's `predict(se.fit = TRUE)`. survival gives none for
#' `survreg` curves. [survival_at()], [cif_at()],
#' [survival_quantile()] and [cif_quantile()] evaluate them with `limits =
#' TRUE`; [conditional_curves()] drops them.
#'
#' Survival curves from a `survfit` or a `coxph` fit also keep its numbers at
#' risk and of events at their time points (the fields `n.risk` and
#' `n.event`), from which [restricted_mean()] with `limits = TRUE` gives the
#' standard error survival reports for its restricted mean, through
#' `events_only`, `grid = "common"` (where a stratum gains a time point, no
#' events and the number at risk at its next time point), `[` and `rbind()`.
#' A subset of the times that leaves out a time with events drops them.
#' @rdname as_curves
#' @name as_curves
NULL

# Limits given to new_curves(): both or neither, each of the values' shape and
# names; survival limits hold 1 (or NA) at a grid time at the origin.
check_limits <- function(lower, upper, values, times, origin, kind, call, drop_at_origin = FALSE) {
  if (is.null(lower) && is.null(upper)) return(list())
  if (is.null(lower) || is.null(upper)) {
    stop_argument("`lower` and `upper` must be given together, or neither.", call)
  }
  limits <- list(lower = lower, upper = upper)
  for (arg in names(limits)) {
    lim <- as_value_matrix(limits[[arg]], arg, call = call)
    if (!identical(dim(lim), dim(values))) {
      stop_argument(sprintf("`%s` must have the shape of `x`, %d x %d, not %d x %d.", arg,
                            nrow(values), ncol(values), nrow(lim), ncol(lim)), call)
    }
    if (kind == "survival" && length(times) && times[1] == origin && !(drop_at_origin && origin > 0)) {
      k <- which(lim[, 1] != 1)[1]
      if (!is.na(k)) {
        stop_argument(sprintf("`%s` must hold 1 at the origin, time %s (its first time), but row %d holds %s.",
                              arg, format(origin, digits = 15), k, format(lim[k, 1], digits = 15)), call)
      }
    }
    # the same range as the values, the first value outside it named
    check_probabilities(lim, arg, kind, call)
    dimnames(lim) <- dimnames(values)
    limits[[arg]] <- lim
  }
  limits
}

# Survival curves clamped, their limits with them by the same rule, which
# keeps lower <= estimate <= upper wherever it held: one warning for the
# three.
clamp_curves <- function(cv, eps, tol, call) {
  values <- clamp_values(cv$values, eps, tol, call)
  lower <- if (!is.null(cv$lower)) clamp_values(cv$lower, eps, tol, call)
  upper <- if (!is.null(cv$upper)) clamp_values(cv$upper, eps, tol, call)
  if (values$beyond || isTRUE(lower$beyond) || isTRUE(upper$beyond)) {
    warning(warningCondition(clamp_warning, call = call))
  }
  remake_curves(cv, call, values$values, lower = lower$values, upper = upper$values)
}

# fun(values) of the curves, or with `limits` a list of it on the estimate and
# on both limit curves, named alike.
on_limits <- function(cv, limits, fun, call) {
  if (!limits) return(fun(cv$values))
  if (is.null(cv$lower) || is.null(cv$upper)) {
    stop_argument("`limits` is TRUE, but the curves hold no confidence limits.", call)
  }
  # limits of curves built otherwise than by as_curves() are named as such
  check_probabilities(cv$lower, "lower", cv$kind, call)
  check_probabilities(cv$upper, "upper", cv$kind, call)
  estimate <- fun(cv$values)
  res <- list(estimate = estimate, lower = fun(cv$lower), upper = fun(cv$upper))
  dimnames(res$lower) <- dimnames(res$upper) <- dimnames(estimate)
  res
}

limit_parts <- c("estimate", "lower", "upper")
mean_parts <- c("estimate", "se", "lower", "upper")

# The members' results one under the other, for each part when they hold
# limits.
stack_limits <- function(limits, parts = limit_parts) {
  if (!limits) return(stack_rows)
  function(results, set) {
    stats::setNames(lapply(parts, function(part) stack_rows(lapply(results, `[[`, part), set)), parts)
  }
}

# A survfit's limits (its `lower` or `upper`, laid out as its values), or NULL
# where it has none; rounding errors beyond [0, 1] put on the bound, as for
# its values.
survfit_limit <- function(lim, values) {
  if (is.null(lim) || length(lim) != length(values)) return(NULL)
  lim <- matrix(as.double(lim), nrow = nrow(values))
  lim[lim > 1 & lim <= 1 + rounding_slack] <- 1
  lim[lim < 0 & lim >= -rounding_slack] <- 0
  lim
}

# The numbers at risk and of events of curves at their grid times, as a
# survfit counts them (what the standard error of a restricted mean needs):
# NULL, or a list of `n.risk` and `n.event`, matrices of the values' shape and
# names, not negative (or NA).
check_counts <- function(counts, values, call) {
  if (is.null(counts)) return(list())
  ok <- is.list(counts) && identical(sort(names(counts)), c("n.event", "n.risk"))
  if (ok) {
    for (part in names(counts)) {
      m <- counts[[part]]
      ok <- ok && is.matrix(m) && is.numeric(m) && identical(dim(m), dim(values)) && !any(m < 0, na.rm = TRUE)
    }
  }
  if (!ok) {
    stop_argument(sprintf("`counts` must be the numbers at risk and of events at the grid times, matrices of %d x %d.",
                          nrow(values), ncol(values)), call)
  }
  lapply(counts[c("n.risk", "n.event")], function(m) {
    storage.mode(m) <- "double"
    dimnames(m) <- dimnames(values)
    m
  })
}

# The counts of curves, or NULL where they hold none.
curve_counts <- function(cv) {
  if (!is.null(cv$n.risk) && !is.null(cv$n.event)) list(n.risk = cv$n.risk, n.event = cv$n.event)
}

# The confidence level of the limits: a survfit's `conf.int`, 0.95 where
# none is given.
check_level <- function(level, call) {
  if (is.null(level)) return(0.95)
  if (!is.numeric(level) || length(level) != 1 || is.na(level) || level <= 0 || level >= 1) {
    stop_argument(sprintf("`level` must be a single number between 0 and 1, not %s.", describe(level)), call)
  }
  as.double(level)
}

# What check_curves() asks of the method, the counts and the level of curves.
valid_method_and_counts <- function(x) {
  ok_method <- is.null(x$method) ||
    (is.character(x$method) && length(x$method) == 1 && x$method %in% interp_methods)
  count_ok <- function(m) is.matrix(m) && is.double(m) && identical(dim(m), dim(x$values))
  ok_counts <- (is.null(x$n.risk) && is.null(x$n.event)) || (count_ok(x$n.risk) && count_ok(x$n.event))
  ok_level <- is.null(x$level) || (is.double(x$level) && length(x$level) == 1 && isTRUE(x$level > 0 && x$level < 1))
  ok_method && ok_counts && ok_level
}

# Restricted means of curves with their numbers at risk and of events, with
# the standard error the survival package reports for its restricted mean
# (survmean(), print(fit, rmean = tau)): the sum over the grid times t_k up
# to tau of A_k^2 d_k / (n_k (n_k - d_k)), A_k the area under the curve from
# t_k to tau, terms where everyone at risk has the event left out; and the
# interval estimate -/+ z se at the curves' level. The areas are differences
# of the restricted means up to tau and up to each grid time, all from the
# one routine. The formula is that of the step function: under const_surv
# only.
restricted_mean_limits <- function(cv, tau, method, call) {
  counts <- curve_counts(cv)
  if (is.null(counts)) {
    stop_argument(paste("`limits` is TRUE, but the curves hold no numbers at risk and of events, which the",
                        "standard error needs (curves of a survfit or a coxph fit hold them)."), call)
  }
  if (method != "const_surv") {
    stop_argument(sprintf(paste("`method` must be \"const_surv\" with `limits = TRUE`, not \"%s\": the standard",
                                "error is that of the step function the curves' model estimates."), method), call)
  }
  means <- function(at) {
    at_times(cv, at, function(v, t, tau) restricted_means(v, t, tau, method, call), call, arg = "tau",
             quantity = "mean", method = method)
  }
  estimate <- means(tau)
  tau <- as.double(tau)
  areas <- means(cv$times)                # from the origin to each grid time
  n <- counts$n.risk
  d <- counts$n.event
  h <- d / (n * (n - d))
  h[!is.na(n) & !is.na(d) & n == d] <- 0
  variance <- vapply(seq_along(tau), function(j) {
    upto <- which(cv$times <= tau[j])
    after <- estimate[, j] - areas[, upto, drop = FALSE]
    rowSums(after^2 * h[, upto, drop = FALSE])
  }, numeric(nrow(estimate)))
  se <- estimate
  se[] <- sqrt(variance)
  se[is.infinite(estimate)] <- Inf
  z <- stats::qnorm(1 - (1 - cv$level) / 2)
  lower <- estimate - z * se
  upper <- estimate + z * se
  list(estimate = estimate, se = se, lower = lower, upper = upper)
}
