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
#' and `upper`, where it has them: not with `conf.type = "none"`, nor from
#' the `coxph` method, which asks for no standard errors) as the fields
#' `lower` and `upper`, matrices like `values`, through `events_only`, strata
#' and `grid = "common"` (as step functions, like the values). Multi-state
#' fits keep those of each state's probability. [survival_at()] and
#' [survival_quantile()] evaluate them with `limits = TRUE`;
#' [conditional_curves()] drops them.
#' @rdname as_curves
#' @name as_curves
NULL

# Limits given to new_curves(): both or neither, each of the values' shape and
# names; survival limits hold 1 (or NA) at a grid time at the origin.
check_limits <- function(lower, upper, values, times, origin, kind, call) {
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
    if (kind == "survival" && length(times) && times[1] == origin) {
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
  new_curves(values$values, cv$times, cv$kind, call, curve_origin(cv), lower$values, upper$values, cv$followup)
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

# The members' results one under the other, for each part when they hold
# limits.
stack_limits <- function(limits) {
  if (!limits) return(stack_rows)
  function(results, set) {
    stats::setNames(lapply(limit_parts, function(part) stack_rows(lapply(results, `[[`, part), set)),
                    limit_parts)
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
