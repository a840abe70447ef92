# The curves class: predicted curves with their time grid and kind, and the
# methods that let every function on curves take them directly.

curve_kinds <- c("survival", "cif")

# The one constructor: checks what every curves object must be. Curves
# conditional on survival to a time run from that origin (R/conditional.R);
# confidence limits are curves of the same shape (R/limits.R).
new_curves <- function(values, times, kind, call = sys.call(sys.parent()),
                       origin = 0, lower = NULL, upper = NULL) {
  values <- as_value_matrix(values, "values", call = call)
  times <- check_grid_times(times, ncol(values), call = call)
  if (!is.character(kind) || length(kind) != 1 || !(kind %in% curve_kinds)) {
    stop_argument(sprintf("`kind` must be \"survival\" or \"cif\", not %s.", describe(kind)), call)
  }
  origin <- check_origin(origin, values, times, kind, call)
  # Survival curves start from 1 at time 0: a survfit with events at time 0
  # would give curves that every function refuses.
  if (kind == "survival" && length(times) && times[1] == 0) {
    k <- which(values[, 1] != 1)[1]
    if (!is.na(k)) {
      stop_argument(sprintf("`x` must hold survival 1 at time 0 (its first time), but row %d holds %s.",
                            k, format(values[k, 1], digits = 15)), call)
    }
  }
  check_probabilities(values, "x", kind, call)
  if (is.null(rownames(values))) rownames(values) <- as.character(seq_len(nrow(values)))
  colnames(values) <- time_names(times)
  limits <- check_limits(lower, upper, values, times, origin, kind, call)
  structure(c(list(values = values, times = times, kind = kind, origin = origin), limits),
            class = "lumevita_curves")
}

# The shortest text that reads back as each time, as the results name their
# columns: as.character() keeps 15 digits, and 0.1 + 0.2 would read back as 0.3.
time_names <- function(times) {
  names <- sprintf("%.15g", times)
  for (digits in 16:17) {
    inexact <- as.numeric(names) != times
    if (!any(inexact)) break
    names[inexact] <- sprintf("%.*g", digits, times[inexact])
  }
  names
}

# A named list of curves of one kind; `by` names what tells them apart.
new_curve_set <- function(members, by = "set", call = sys.call(sys.parent())) {
  ok <- vapply(members, inherits, logical(1), "lumevita_curves")
  kinds <- unique(vapply(members[ok], `[[`, character(1), "kind"))
  if (length(members) == 0 || !all(ok) || length(kinds) != 1 ||
      is.null(names(members)) || anyNA(names(members)) || any(names(members) == "") ||
      anyDuplicated(names(members))) {
    stop_argument("a curve set must be a nonempty list of curves of one kind, with unique names.", call)
  }
  structure(members, class = "lumevita_curve_set", by = by)
}

# The rows of the members' results one under the other, named "set: subject"
# (only "set" where a member's single subject is the set itself).
stack_rows <- function(results, set) {
  names <- unlist(Map(function(res, name) {
    rn <- rownames(res)
    ifelse(rn == name, name, paste0(name, ": ", rn))
  }, results, names(set)), use.names = FALSE)
  res <- do.call(rbind, unname(results))
  rownames(res) <- names
  res
}

# Objects of the class made otherwise than by as_curves() get an error, not a
# crash in the middle of a method. A curve set is checked as new_curve_set()
# makes it, and each of its members.
check_curves <- function(x, arg, call) {
  if (inherits(x, "lumevita_curve_set")) {
    made <- sprintf("`%s` must be curves made by as_curves().", arg)
    if (!is.list(x)) stop_argument(made, call)
    if (length(x) == 0) {
      stop_argument(sprintf("`%s` must be curves made by as_curves(), not an empty curve set.", arg), call)
    }
    for (member in x) {
      if (!inherits(member, "lumevita_curves") || inherits(member, "lumevita_curve_set")) {
        stop_argument(made, call)
      }
      check_curves(member, arg, call)
    }
    if (length(unique(vapply(x, `[[`, "", "kind"))) != 1 || is.null(names(x)) || anyNA(names(x)) ||
        any(names(x) == "") || anyDuplicated(names(x))) {
      stop_argument(made, call)
    }
    return(invisible())
  }
  if (!is.list(x) || !is.matrix(x$values) || !is.double(x$values) || !is.double(x$times) ||
      length(x$times) != ncol(x$values) || !is.character(x$kind) || length(x$kind) != 1 ||
      !(x$kind %in% curve_kinds) || !valid_origin_and_limits(x)) {
    stop_argument(sprintf("`%s` must be curves made by as_curves().", arg), call)
  }
}

# Runs fun on curves, or on each member of a curve set and then combines the
# members' results, with the user's call in the errors and warnings raised.
on_curves <- function(x, kind, arg, fun, combine = stack_rows, call = user_call(sys.call(-1L))) {
  one <- function(cv) {
    if (!is.null(kind) && !identical(cv$kind, kind)) {
      stop_argument(sprintf("`%s` must be curves of kind \"%s\", not \"%s\".",
                            arg, kind, toString(cv$kind)), call)
    }
    withCallingHandlers(
      fun(cv),
      lumevita_argument_error = function(e) stop_argument(conditionMessage(e), call),
      warning = function(w) {
        warning(simpleWarning(conditionMessage(w), call))
        invokeRestart("muffleWarning")
      }
    )
  }
  check_curves(x, arg, call)
  if (inherits(x, "lumevita_curve_set")) combine(lapply(x, one), x) else one(x)
}

#' @param ... For curves, `new_times` and `method`. Other arguments are refused.
#' @section Curves:
#' On curves made by [as_curves()], the grid is the curves' own: call
#' `survival_at(curves, new_times, method)`. The curves must be survival
#' curves. A curve set gives the rows of its members one under the other, named
#' `"set: subject"`.
#' @rdname survival_at
#' @export
survival_at.lumevita_curves <- function(surv, new_times, method = "const_surv", ..., limits = FALSE) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  limits <- check_flag(limits, "limits", sys.call())
  if (missing(new_times)) check_new_times(call = sys.call())
  on_curves(surv, "survival", "surv", function(cv) {
    at_times(cv, new_times, function(v, t, nt) survival_at.default(v, t, nt, method), limits)
  }, combine = stack_limits(limits))
}

#' @rdname survival_at
#' @export
survival_at.lumevita_curve_set <- survival_at.lumevita_curves

#' @rdname survival_at
#' @export
hazard_at.lumevita_curves <- function(surv, new_times, method, ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  if (missing(new_times)) check_new_times(call = sys.call())
  on_curves(surv, "survival", "surv", function(cv) {
    at_times(cv, new_times, function(v, t, nt) hazard_at.default(v, t, nt, method))
  })
}

#' @rdname survival_at
#' @export
hazard_at.lumevita_curve_set <- hazard_at.lumevita_curves

#' @rdname survival_at
#' @export
density_at.lumevita_curves <- function(surv, new_times, method, ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  if (missing(new_times)) check_new_times(call = sys.call())
  on_curves(surv, "survival", "surv", function(cv) {
    at_times(cv, new_times, function(v, t, nt) density_at.default(v, t, nt, method))
  })
}

#' @rdname survival_at
#' @export
density_at.lumevita_curve_set <- density_at.lumevita_curves

#' @param ... For curves, `new_times`. Other arguments are refused.
#' @section Curves:
#' On curves of kind `"cif"` made by [as_curves()], the grid is the curves' own:
#' call `cif_at(curves, new_times)`. A curve set gives the rows of its members
#' one under the other, named `"set: subject"`.
#' @rdname cif_at
#' @export
cif_at.lumevita_curves <- function(cif, new_times, ...) {
  check_dots(..., call = sys.call())
  if (missing(new_times)) check_new_times(call = sys.call())
  on_curves(cif, "cif", "cif", function(cv) at_times(cv, new_times, function(v, t, nt) cif_at.default(v, t, nt)))
}

#' @rdname cif_at
#' @export
cif_at.lumevita_curve_set <- cif_at.lumevita_curves

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curves <- function(surv, probs = 0.5, method, ..., limits = FALSE) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  limits <- check_flag(limits, "limits", sys.call())
  on_curves(surv, "survival", "surv", function(cv) {
    from_origin(cv, function(v, t) survival_quantile.default(v, t, probs, method), limits)
  }, combine = stack_limits(limits))
}

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curve_set <- survival_quantile.lumevita_curves

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curves <- function(surv, tau, method, ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  if (missing(tau)) stop_argument("`tau` is missing: give the horizons, Inf for the mean.", sys.call())
  on_curves(surv, "survival", "surv", function(cv) {
    at_times(cv, tau, function(v, t, tau) restricted_mean.default(v, t, tau, method), arg = "tau")
  })
}

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curve_set <- restricted_mean.lumevita_curves

#' @rdname survival_quantile
#' @export
sample_event_times.lumevita_curves <- function(surv, method, size = 1, ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  on_curves(surv, "survival", "surv", function(cv) {
    after_origin(cv, from_origin(cv, function(v, t) sample_event_times.default(v, t, method, size)))
  })
}

#' @rdname survival_quantile
#' @export
sample_event_times.lumevita_curve_set <- sample_event_times.lumevita_curves

#' @param ... Nothing: other arguments are refused.
#' @section Curves:
#' Curves made by [as_curves()] are checked as their kind says: `"surv"` for
#' survival curves, `"cif"` for cumulative incidence. A curve set is valid when
#' each of its members is.
#' @rdname is_prob_matrix
#' @export
is_prob_matrix.lumevita_curves <- function(x, ...) {
  check_dots(..., call = sys.call())
  on_curves(x, NULL, "x", function(cv) is_prob_matrix.default(cv$values, if (cv$kind == "cif") "cif" else "surv"),
            combine = function(res, set) all(unlist(res)))
}

#' @rdname is_prob_matrix
#' @export
is_prob_matrix.lumevita_curve_set <- is_prob_matrix.lumevita_curves

#' @param ... Nothing: other arguments are refused.
#' @section Curves:
#' Survival curves made by [as_curves()] come back as curves on the same grid
#' with their values clamped, and a curve set as a curve set.
#' @rdname clamp_survival
#' @export
clamp_survival.lumevita_curves <- function(surv, eps = 1e-12, tol = 1e-6, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  on_curves(surv, "survival", "surv", function(cv) {
    new_curves(clamp_survival.default(cv$values, eps, tol), cv$times, cv$kind, call,
               curve_origin(cv), cv$lower, cv$upper)
  }, combine = function(res, set) structure(res, names = names(set), class = class(set), by = attr(set, "by")))
}

#' @rdname clamp_survival
#' @export
clamp_survival.lumevita_curve_set <- clamp_survival.lumevita_curves



#' @export
print.lumevita_curves <- function(x, ...) {
  check_curves(x, "x", sys.call())
  cat(describe_curves(x), "\n", sep = "")
  invisible(x)
}

#' @export
print.lumevita_curve_set <- function(x, ...) {
  check_curves(x, "x", sys.call())
  cat(sprintf("%d set%s of %s curves by %s:\n", length(x), if (length(x) == 1) "" else "s",
              x[[1]]$kind, attr(x, "by")))
  for (name in names(x)) cat(sprintf("  %s: %s\n", name, describe_curves(x[[name]])))
  invisible(x)
}

describe_curves <- function(x) {
  n <- nrow(x$values)
  m <- length(x$times)
  sprintf("%s curves of %d subject%s on %d time%s%s%s%s", x$kind, n, if (n == 1) "" else "s",
          m, if (m == 1) "" else "s",
          if (m > 0) sprintf(" from %s to %s", format(x$times[1]), format(x$times[m])) else "",
          if (curve_origin(x) > 0) sprintf(", given survival to %s", format(curve_origin(x))) else "",
          if (!is.null(x$lower)) ", with confidence limits" else "")
}
