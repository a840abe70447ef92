# The curves class: predicted curves with their time grid and kind, and the
# methods that let every function on curves take them directly.

curve_kinds <- c("survival", "cif")

# The one constructor: checks what every curves object must be. Curves
# conditional on survival to a time run from that origin (R/conditional.R);
# confidence limits are curves of the same shape, and the numbers at risk and
# of events at each grid time those of a survfit (R/limits.R); `method` is the
# interpolation the curves' model implies, NULL where none is known. Curves
# from a survfit with a start time at an event time drop at their origin
# (`drop_at_origin`); other curves start from survival 1 there.
new_curves <- function(values, times, kind, call, origin = 0, lower = NULL, upper = NULL, followup = NULL,
                       method = NULL, counts = NULL, level = NULL, drop_at_origin = FALSE) {
  values <- as_value_matrix(values, "values", call = call)
  times <- check_grid_times(times, ncol(values), "times", call)
  if (!is.character(kind) || length(kind) != 1 || !(kind %in% curve_kinds)) {
    stop_argument(sprintf("`kind` must be \"survival\" or \"cif\", not %s.", describe(kind)), call)
  }
  origin <- check_origin(origin, values, times, kind, call, drop_at_origin)
  # Survival curves start from 1 at time 0: a survfit with events at time 0
  # would give curves that every function refuses.
  if (kind == "survival") stop_if_problem(.Call(`_lumevita_check_start_at_zero`, values, times, "x"), call)
  check_probabilities(values, "x", kind, call)
  if (is.null(rownames(values))) rownames(values) <- as.character(seq_len(nrow(values)))
  colnames(values) <- time_names(times)
  limits <- check_limits(lower, upper, values, times, origin, kind, call, drop_at_origin)
  followup <- check_followup(followup, nrow(values), call)
  method <- check_curve_method(method, kind, call)
  counts <- check_counts(counts, values, call)
  level <- if (length(limits) || length(counts)) check_level(level, call)
  structure(c(list(values = values, times = times, kind = kind, origin = origin), limits,
              if (!is.null(followup)) list(followup = followup),
              if (!is.null(method)) list(method = method), counts,
              if (!is.null(level)) list(level = level)),
            class = "lumevita_curves")
}

# Curves made again from curves, with some of their parts replaced: every
# field the curves hold comes along unless it is given.
remake_curves <- function(cv, call, values = cv$values, times = cv$times, lower = cv$lower, upper = cv$upper,
                          followup = cv$followup, method = cv$method, counts = curve_counts(cv),
                          origin = curve_origin(cv), level = cv$level) {
  new_curves(values, times, cv$kind, call, origin, lower, upper, followup, method, counts, level,
             drop_at_origin = TRUE)
}

# The interpolation methods of curves: the one their model implies, or NULL
# where none is known (curves from a matrix, unless it is given). Cumulative
# incidence is a step function.
check_curve_method <- function(method, kind, call) {
  if (is.null(method)) return(NULL)
  method <- check_choice(method, interp_methods, "method", call)
  if (kind == "cif" && method != "const_surv") {
    stop_argument(sprintf(paste("`method` must be \"const_surv\" for curves of kind \"cif\",",
                                "which are step functions, not \"%s\"."), method), call)
  }
  method
}

# The method a function on curves uses: the one asked for (checked before
# the curves are looked at), else the curves' own, else `otherwise` (NULL:
# the argument is missing, as for a matrix).
asked_method <- function(method, call) {
  if (is.null(method)) NULL else check_choice(method, interp_methods, "method", call)
}
curve_method <- function(cv, method, call, otherwise = NULL) {
  if (!is.null(method)) return(method)
  if (!is.null(cv$method)) return(cv$method)
  if (!is.null(otherwise)) return(otherwise)
  check_choice(arg = "method", choices = interp_methods, call = call)
}

# A named list of curves of one kind; `by` names what tells them apart.
new_curve_set <- function(members, by = "set", call) {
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
      !(x$kind %in% curve_kinds) || !valid_origin_and_limits(x) || !valid_method_and_counts(x)) {
    stop_argument(sprintf("`%s` must be curves made by as_curves().", arg), call)
  }
}

# Runs fun on curves, or on each member of a curve set and then combines the
# members' results.
on_curves <- function(x, kind, arg, call, fun, combine = stack_rows) {
  check_curves(x, arg, call)
  one <- function(cv) {
    if (!is.null(kind) && !identical(cv$kind, kind)) {
      stop_argument(sprintf("`%s` must be curves of kind \"%s\", not \"%s\".",
                            arg, kind, toString(cv$kind)), call)
    }
    fun(cv)
  }
  if (inherits(x, "lumevita_curve_set")) combine(lapply(x, one), x) else one(x)
}

# How the members' results combine where they are not rows: curves into a
# curve set like the one they came from, validity into one answer.
as_set_of <- function(members, set) {
  structure(members, names = names(set), class = class(set), by = attr(set, "by"))
}
all_valid <- function(members, set) all(unlist(members))

# The methods for curves of the functions on matrices check `method`, `limits`
# and missing arguments before they look at the curves, as the functions on
# matrices do, then run the function's worker on the values and grid of the
# curves, or of each member of a curve set, under the method asked for or
# else the curves' own. Once the results are computed, the cells that depend
# on the curves past their last time point or the end of follow-up are
# marked, with a warning (mark_extrapolated()).

#' @param ... For curves, `new_times` and `method`. Other arguments are refused.
#' @section Curves:
#' On curves made by [as_curves()], the grid is the curves' own: call
#' `survival_at(curves, new_times)`, or `survival_at(curves, new_times,
#' method)` for another method than the curves' own (the one their model
#' implies, see "Methods" in [as_curves()]); curves that have none take
#' `"const_surv"` in `survival_at()` and need `method` in `hazard_at()` and
#' `density_at()`, as a matrix does. The curves must be survival
#' curves. A curve set gives the rows of its members one under the other, named
#' `"set: subject"`. A new time past the curves' last time point, or past the
#' end of follow-up of a subject where the curves know it, gives the
#' extrapolated value, marked in the attribute `"extrapolated"` of the result
#' and with a warning of class `lumevita_extrapolation_warning` (see
#' "Extrapolation" in [as_curves()]).
#' @rdname survival_at
#' @export
survival_at.lumevita_curves <- function(surv, new_times, method = NULL, ..., limits = FALSE) {
  call <- called_as("survival_at", sys.call())
  check_dots(..., call = call)
  method <- asked_method(method, call)
  limits <- check_flag(limits, "limits", call)
  if (missing(new_times)) check_new_times(call = call)
  res <- on_curves(surv, "survival", "surv", call, function(cv) {
    m <- curve_method(cv, method, call, "const_surv")
    at_times(cv, new_times, function(v, t, nt) survival_values(v, t, nt, m, call), call, limits, method = m)
  }, stack_limits(limits))
  mark_extrapolated(res, surv, method, new_times, "new_times", call)
}

#' @rdname survival_at
#' @export
survival_at.lumevita_curve_set <- survival_at.lumevita_curves

#' @rdname survival_at
#' @export
hazard_at.lumevita_curves <- function(surv, new_times, method = NULL, ...) {
  call <- called_as("hazard_at", sys.call())
  check_dots(..., call = call)
  method <- asked_method(method, call)
  if (missing(new_times)) check_new_times(call = call)
  res <- on_curves(surv, "survival", "surv", call, function(cv) {
    m <- curve_method(cv, method, call)
    at_times(cv, new_times, function(v, t, nt) hazard_values(v, t, nt, m, call), call, quantity = "hazard",
             method = m)
  })
  mark_extrapolated(res, surv, method, new_times, "new_times", call)
}

#' @rdname survival_at
#' @export
hazard_at.lumevita_curve_set <- hazard_at.lumevita_curves

#' @rdname survival_at
#' @export
density_at.lumevita_curves <- function(surv, new_times, method = NULL, ...) {
  call <- called_as("density_at", sys.call())
  check_dots(..., call = call)
  method <- asked_method(method, call)
  if (missing(new_times)) check_new_times(call = call)
  res <- on_curves(surv, "survival", "surv", call, function(cv) {
    m <- curve_method(cv, method, call)
    at_times(cv, new_times, function(v, t, nt) density_values(v, t, nt, m, call), call, quantity = "density",
             method = m)
  })
  mark_extrapolated(res, surv, method, new_times, "new_times", call)
}

#' @rdname survival_at
#' @export
density_at.lumevita_curve_set <- density_at.lumevita_curves

#' @param ... For curves, `new_times`. Other arguments are refused.
#' @section Curves:
#' On curves of kind `"cif"` made by [as_curves()], the grid is the curves' own:
#' call `cif_at(curves, new_times)`. A curve set gives the rows of its members
#' one under the other, named `"set: subject"`. Past the curves' last time
#' point, and past the end of follow-up of a subject where the curves know it
#' (see "End of follow-up" in [as_curves()]), the last value is carried on,
#' where a model may give `NA` (riskRegression's `predictRisk()`, cmprsk's
#' `timepoints()`): such cells are marked in the attribute `"extrapolated"`
#' of the result, with a warning of class `lumevita_extrapolation_warning`.
#' @rdname cif_at
#' @export
cif_at.lumevita_curves <- function(cif, new_times, ..., limits = FALSE) {
  call <- called_as("cif_at", sys.call())
  check_dots(..., call = call)
  limits <- check_flag(limits, "limits", call)
  if (missing(new_times)) check_new_times(call = call)
  res <- on_curves(cif, "cif", "cif", call, function(cv) {
    at_times(cv, new_times, function(v, t, nt) cif_values(v, t, nt, call), call, limits, quantity = "cif")
  }, stack_limits(limits))
  mark_extrapolated(res, cif, "const_surv", new_times, "new_times", call)
}

#' @rdname cif_at
#' @export
cif_at.lumevita_curve_set <- cif_at.lumevita_curves

#' @rdname cif_quantile
#' @export
cif_quantile.lumevita_curves <- function(cif, probs = 0.5, ..., limits = FALSE) {
  call <- called_as("cif_quantile", sys.call())
  check_dots(..., call = call)
  limits <- check_flag(limits, "limits", call)
  res <- on_curves(cif, "cif", "cif", call, function(cv) {
    q <- from_origin(cv, function(v, t) cif_quantiles(v, t, probs, call), call, limits)
    # the upper limit curve gets up to a level first
    if (limits) q[c("lower", "upper")] <- q[c("upper", "lower")]
    q
  }, stack_limits(limits))
  mark_extrapolated(res, cif, "const_surv", NULL, "probs", call)
}

#' @rdname cif_quantile
#' @export
cif_quantile.lumevita_curve_set <- cif_quantile.lumevita_curves

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curves <- function(surv, probs = 0.5, method = NULL, ..., limits = FALSE) {
  call <- called_as("survival_quantile", sys.call())
  check_dots(..., call = call)
  method <- asked_method(method, call)
  limits <- check_flag(limits, "limits", call)
  res <- on_curves(surv, "survival", "surv", call, function(cv) {
    m <- curve_method(cv, method, call)
    from_origin(cv, function(v, t) survival_quantiles(v, t, probs, m, call), call, limits, times_out = TRUE)
  }, stack_limits(limits))
  mark_extrapolated(res, surv, method, NULL, "probs", call)
}

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curve_set <- survival_quantile.lumevita_curves

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curves <- function(surv, tau, method = NULL, ..., limits = FALSE) {
  call <- called_as("restricted_mean", sys.call())
  check_dots(..., call = call)
  method <- asked_method(method, call)
  limits <- check_flag(limits, "limits", call)
  if (missing(tau)) stop_missing_tau(call)
  res <- on_curves(surv, "survival", "surv", call, function(cv) {
    m <- curve_method(cv, method, call)
    if (limits) return(restricted_mean_limits(cv, tau, m, call))
    at_times(cv, tau, function(v, t, tau) restricted_means(v, t, tau, m, call), call, arg = "tau",
             quantity = "mean", method = m)
  }, stack_limits(limits, mean_parts))
  mark_extrapolated(res, surv, method, tau, "tau", call)
}

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curve_set <- restricted_mean.lumevita_curves

#' @rdname survival_quantile
#' @export
sample_event_times.lumevita_curves <- function(surv, method = NULL, size = 1, ...) {
  call <- called_as("sample_event_times", sys.call())
  check_dots(..., call = call)
  method <- asked_method(method, call)
  on_curves(surv, "survival", "surv", call, function(cv) {
    m <- curve_method(cv, method, call)
    after_origin(cv, from_origin(cv, function(v, t) sampled_times(v, t, m, size, call), call, times_out = TRUE))
  })
}

#' @rdname survival_quantile
#' @export
sample_event_times.lumevita_curve_set <- sample_event_times.lumevita_curves

#' @param ... Nothing: other arguments are refused.
#' @section Curves:
#' Curves made by [as_curves()] are checked as their kind says: `"surv"` for
#' survival curves, `"cif"` for cumulative incidence, their confidence limits
#' as their values. A curve set is valid when each of its members is.
#' @rdname is_prob_matrix
#' @export
is_prob_matrix.lumevita_curves <- function(x, ...) {
  call <- called_as("is_prob_matrix", sys.call())
  check_dots(..., call = call)
  on_curves(x, NULL, "x", call, function(cv) {
    all(vapply(list(cv$values, cv$lower, cv$upper), function(m) {
      is.null(m) || valid_probabilities(m, if (cv$kind == "cif") "cif" else "surv", call)
    }, NA))
  }, all_valid)
}

#' @rdname is_prob_matrix
#' @export
is_prob_matrix.lumevita_curve_set <- is_prob_matrix.lumevita_curves

#' @param ... Nothing: other arguments are refused.
#' @section Curves:
#' Survival curves made by [as_curves()] come back as curves on the same grid
#' with their values clamped, and their confidence limits by the same rule,
#' which keeps `lower <= estimate <= upper` wherever it held (one warning for
#' the three); a curve set as a curve set.
#' @rdname clamp_survival
#' @export
clamp_survival.lumevita_curves <- function(surv, eps = 1e-12, tol = 1e-6, ...) {
  call <- called_as("clamp_survival", sys.call())
  check_dots(..., call = call)
  on_curves(surv, "survival", "surv", call, function(cv) clamp_curves(cv, eps, tol, call), as_set_of)
}

#' @rdname clamp_survival
#' @export
clamp_survival.lumevita_curve_set <- clamp_survival.lumevita_curves

#' Curves as a matrix: subsets, bindings, summaries
#'
#' Curves made by [as_curves()] (class `lumevita_curves`) behave as the matrix
#' of subjects by times they hold: `cv[i, j]`, `dim()`, `nrow()`, `ncol()`,
#' `dimnames()`, `rownames()`, `head()`, `as.matrix()`, `rbind()` and `c()`
#' work on them. A curve set (class `lumevita_curve_set`, as [as_curves()]
#' gives for strata or states) behaves as the named list of curves it is:
#' `set[i]` selects members, `set[[k]]` gives one, `length()`, `names()`,
#' `lapply()` and `for` go over the members. `length()` of curves is that of
#' the list they are made of (values, times, kind), not a count of subjects.
#'
#' @section Subsets:
#' `cv[i, j]` keeps the subjects `i` (rows) and the times `j` (columns), each
#' given as numbers, negative numbers (to leave out), names (row names; the
#' column names, which are the times as the curves show them) or logicals (one
#' for each); `cv[i]` is `cv[i, ]`, as `[` of a `survfit` selects its curves.
#' The result is curves, whatever `drop` says: the selected times become the
#' grid, which the functions on curves then interpolate between, so they must
#' keep their order, each once. A subject may come twice. Numbers out of
#' range, unknown names, `NA` and logicals of another length are refused, and
#' so are indices named otherwise than `i` and `j`, and `j` alone (`cv[j = 2]`,
#' which R's matrices read as `cv[2]`): write `cv[, 2]`. Curves with no
#' subjects (`cv[0, ]`) are curves too. The selected parts of the limits, the
#' end of follow-up and the counts come along, and the method; the numbers at
#' risk and of events go where a time with events before the last one kept
#' is left out (the step function on the times kept is another estimator).
#' `set[i]` keeps the members `i` (numbers, names or logicals), each once, as a
#' curve set of the same `by`.
#'
#' @section Bindings:
#' `rbind()` and `c()` stack the subjects of curves of one kind on one grid
#' (the same times to the last bit), in the order given; row names that come
#' twice are made unique by [make.unique()]. Curves of another kind, grid or
#' origin are refused; put them on a common grid first, with [survival_at()]
#' (or [cif_at()]) and [as_curves()]. Confidence limits are bound with the
#' values: curves that hold them and curves that hold none are refused
#' together, and so are limits of different levels. The end of follow-up of
#' each subject comes along (`NA` for curves that know none), and so do the
#' numbers at risk and of events where every part holds them. Curves of
#' different methods are refused (`as_curves(x, method = )` gives curves
#' another one); curves without a method take that of the others.
#'
#' @section Summaries:
#' `summary()` gives, for curves, a data frame of one row, and for a curve set
#' one row per member (named in a first column as the set's `by` says): the
#' `kind`, the number of `subjects`, the number of `times`, the `first` and
#' `last` time, the smallest and largest value (`min`, `max`, missing values
#' left out), the number of `missing` values (`NA` or `NaN`) and the curves'
#' interpolation `method` (`NA` for curves that have none, see "Methods" in
#' [as_curves()]). `print()` shows the curves' kind, size, grid and method
#' (and their origin, limits), then the first `n` subjects and as many of the
#' first times as the console's width holds; a curve set, each member so.
#'
#' @param x,object A `lumevita_curves` object or a `lumevita_curve_set`.
#' @param i Subjects (rows) of curves; members of a curve set.
#' @param j Times (columns) of curves.
#' @param drop Unused: a subset of curves is curves.
#' @param value Row names: one per subject, or `NULL` for their numbers. The
#'   column names are the times and stay.
#' @param n The number of subjects shown (of each member of a set).
#' @param digits The number of significant digits shown.
#' @param deparse.level Unused, for the generic's sake.
#' @param ... For `rbind()` and `c()`, the curves; for `print()`, unused;
#'   otherwise nothing: other arguments are refused.
#' @return `[` gives curves (a curve set); `as.matrix()` the values, a double
#'   matrix of subjects by times with its names; `rbind()` and `c()` curves;
#'   `summary()` a data frame of class `lumevita_curves_summary` (or
#'   `lumevita_curve_set_summary`); `print()` its argument, invisibly.
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8), c = c(1, 0.6, 0.5)),
#'                 times = c(1, 2, 4))
#' cv[c("a", "c"), ]
#' cv[-1, 2:3]
#' dim(cv)
#' as.matrix(cv[1])
#' rbind(cv[1:2], cv[1])
#' summary(cv)
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   km <- survival::survfit(survival::Surv(time, status) ~ ph.ecog, data = survival::lung)
#'   set <- as_curves(km)
#'   print(set[c("ph.ecog=0", "ph.ecog=1")])
#'   print(summary(set))
#' }
#' @name lumevita_curves
NULL

#' @rdname lumevita_curves
#' @export
`[.lumevita_curves` <- function(x, i, j, ..., drop = TRUE) {
  call <- called_as("[", sys.call())
  check_curves(x, "x", call)
  if (...length()) {
    named <- setdiff(names(list(...)), "")
    stop_argument(if (length(named)) {
      sprintf("curves take the indices `i` (subjects) and `j` (times), not `%s`: `x[i, j]`.", named[1])
    } else {
      "curves take two indices, subjects and times: `x[i, j]`."
    }, call)
  }
  rows <- seq_len(nrow(x$values))
  cols <- seq_along(x$times)
  # cv[i] selects subjects, as a survfit's `[` does; cv[j = 2] gives a single
  # index by its name, which R's matrices would read as `i`.
  indices <- if (missing(drop)) nargs() - 1 else nargs() - 2
  if (indices == 1 && !missing(j)) {
    stop_argument("`j` (times) needs the subjects too: `x[, j]` keeps all subjects; a single index is `i`.",
                  call)
  }
  if (!missing(i)) rows <- pick(i, rownames(x$values), "i", "subject", call)
  if (indices == 2 && !missing(j)) cols <- pick(j, colnames(x$values), "j", "time", call)
  if (is.unsorted(cols, strictly = TRUE)) {
    k <- which(diff(cols) <= 0)[1]
    labels <- colnames(x$values)
    stop_argument(sprintf("`j` must keep the times in their order, each once; it gives time %s %s.",
                          labels[cols[k + 1]], if (cols[k + 1] == cols[k]) "twice"
                                               else paste("after time", labels[cols[k]])), call)
  }
  part <- function(m) if (!is.null(m)) m[rows, cols, drop = FALSE]
  # The counts describe the estimator on the grid of all its event times:
  # they go when a time with events before the last one kept is left out.
  counts <- curve_counts(x)
  if (!is.null(counts)) {
    left_out <- setdiff(seq_along(x$times), cols)
    left_out <- left_out[left_out < max(cols, 0)]
    if (length(left_out) && any(counts$n.event[rows, left_out] > 0, na.rm = TRUE)) counts <- NULL
    else counts <- lapply(counts, part)
  }
  remake_curves(x, call, part(x$values), x$times[cols], part(x$lower), part(x$upper), x$followup[rows],
                counts = counts)
}

#' @rdname lumevita_curves
#' @export
`[.lumevita_curve_set` <- function(x, i, ...) {
  call <- called_as("[", sys.call())
  check_curves(x, "x", call)
  if (nargs() > 2 || ...length()) {
    stop_argument(paste("a curve set takes one index, its members: `x[i]`; subjects and times of a",
                        "member are `x[[k]][i, j]`."), call)
  }
  members <- if (missing(i)) seq_along(x) else pick(i, names(x), "i", "member", call)
  if (anyDuplicated(members)) {
    stop_argument(sprintf("`i` must select each member once; it selects \"%s\" twice.",
                          names(x)[members[anyDuplicated(members)]]), call)
  }
  new_curve_set(unclass(x)[members], attr(x, "by"), call)
}

# Positions given as R's matrices take them: numbers (negative ones to leave
# out, zeros ignored), names, or logicals; but strictly: every number in
# range, every name known, a logical for each, no NA.
pick <- function(index, names, arg, what, call) {
  n <- length(names)
  if (is.null(index)) return(integer(0))
  if (is.logical(index) && is.null(dim(index)) && !is.object(index)) {
    if (anyNA(index) || !(length(index) %in% c(1, n))) {
      stop_argument(sprintf("`%s` must be TRUE or FALSE for each of the %d %ss, not %s.",
                            arg, n, what, if (anyNA(index)) "NA" else describe(index)), call)
    }
    return(which(rep_len(index, n)))
  }
  if (is.character(index) && is.null(dim(index)) && !is.object(index)) {
    k <- match(index, names)
    if (anyNA(k)) {
      stop_argument(sprintf("`%s` must name %ss; %s is not one.", arg, what,
                            describe(index[is.na(k)][1])), call)
    }
    return(k)
  }
  if (is.numeric(index) && is.null(dim(index)) && !is.object(index)) {
    bad <- is.na(index) | abs(index) > n | index != trunc(index)
    if (any(bad)) {
      k <- which(bad)[1]
      expected <- sprintf("%s numbers from 1 to %d, or their negatives to leave out", what, n)
      stop_argument(sprintf("`%s` must hold %s; %s[%d] is %s.", arg, expected, arg, k,
                            format(index[k], digits = 15)), call)
    }
    if (any(index < 0) && any(index > 0)) {
      stop_argument(sprintf("`%s` must not mix positive and negative numbers.", arg), call)
    }
    return(seq_len(n)[index])
  }
  stop_argument(sprintf("`%s` must give %ss by number, name or logical, not %s.", arg, what,
                        describe(index)), call)
}

#' @rdname lumevita_curves
#' @export
dim.lumevita_curves <- function(x) dim(x$values)

#' @rdname lumevita_curves
#' @export
dimnames.lumevita_curves <- function(x) dimnames(x$values)

#' @rdname lumevita_curves
#' @export
`dimnames<-.lumevita_curves` <- function(x, value) {
  call <- called_as("dimnames<-", sys.call())
  check_curves(x, "x", call)
  times_kept <- is.list(value) && length(value) == 2 &&
    (is.null(value[[2]]) || identical(as.character(value[[2]]), colnames(x$values)))
  if (!is.null(value) && !times_kept) {
    stop_argument("`value` must name the subjects only: the columns of curves are named by their times.",
                  call)
  }
  rows <- value[[1]]
  if (!is.null(rows) && (!is.atomic(rows) || length(rows) != nrow(x$values))) {
    stop_argument(sprintf("`value` must give one name per subject: %d subjects, not %s.",
                          nrow(x$values), describe(rows)), call)
  }
  values <- x$values
  rownames(values) <- rows
  remake_curves(x, call, values)
}

#' @rdname lumevita_curves
#' @export
as.matrix.lumevita_curves <- function(x, ...) {
  call <- called_as("as.matrix", sys.call())
  check_dots(..., call = call)
  check_curves(x, "x", call)
  x$values
}

#' @rdname lumevita_curves
#' @export
rbind.lumevita_curves <- function(..., deparse.level = 1) {
  # R dispatches here from within rbind(), with the call rbind(deparse.level,
  # ...): the user's call is made again of the arguments as written.
  call <- as.call(c(as.name("rbind"), as.list(substitute(list(...)))[-1]))
  bind_curves(list(...), call)
}

#' @rdname lumevita_curves
#' @export
c.lumevita_curves <- function(...) bind_curves(list(...), called_as("c", sys.call()))

bind_curves <- function(parts, call) {
  given <- which(!vapply(parts, is.null, logical(1)))
  for (k in given) {
    arg <- sprintf("..%d", k)
    cv <- parts[[k]]
    if (!inherits(cv, "lumevita_curves")) {
      stop_argument(sprintf("`%s` must be curves made by as_curves(), not %s.", arg, describe(cv)),
                    call)
    }
    check_curves(cv, arg, call)
    first <- parts[[given[1]]]
    if (!identical(cv$kind, first$kind)) {
      stop_argument(sprintf("`%s` must be curves of kind \"%s\", as `..%d` is, not \"%s\".",
                            arg, first$kind, given[1], cv$kind), call)
    }
    if (!identical(cv$times, first$times)) {
      how <- if (length(cv$times) != length(first$times)) {
        sprintf("which has %d times, not %d", length(first$times), length(cv$times))
      } else {
        m <- which(cv$times != first$times)[1]
        sprintf("whose times[%d] is %s, not %s", m, format(first$times[m], digits = 17),
                format(cv$times[m], digits = 17))
      }
      stop_argument(sprintf("`%s` must be curves on the grid of `..%d`, %s.", arg, given[1], how),
                    call)
    }
  }
  first <- parts[[given[1]]]
  origins <- vapply(parts[given], curve_origin, 0)
  if (any(origins != origins[1])) {
    k <- given[which(origins != origins[1])[1]]
    stop_argument(sprintf("`..%d` must be curves with the origin of `..%d`, %s, not %s.", k, given[1],
                          format(origins[1]), format(curve_origin(parts[[k]]))), call)
  }
  # the limits too: every part has them, or none does
  limited <- vapply(parts[given], function(cv) !is.null(cv$lower), NA)
  if (any(limited) && !all(limited)) {
    k <- given[which(limited != limited[1])[1]]
    stop_argument(sprintf(paste("`..%d` must hold %s, as `..%d` %s: curves are bound with their limits or",
                                "without them (`x$lower <- x$upper <- NULL` removes them)."),
                          k, if (limited[1]) "confidence limits" else "no confidence limits", given[1],
                          if (limited[1]) "does" else "holds none"), call)
  }
  # one method: the parts that name one agree, the others take it
  named <- given[!vapply(parts[given], function(cv) is.null(cv$method), NA)]
  method <- if (length(named)) parts[[named[1]]]$method
  for (k in named) {
    if (!identical(parts[[k]]$method, method)) {
      stop_argument(sprintf(paste("`..%d` must be curves of the method of `..%d`, \"%s\", not \"%s\":",
                                  "as_curves(x, method = ) gives curves another method."),
                            k, named[1], method, parts[[k]]$method), call)
    }
  }
  stack <- function(part) {
    if (!is.null(first[[part]])) do.call(rbind, lapply(parts[given], `[[`, part))
  }
  # the counts and the level of the limits where every part holds them alike
  counts <- if (all(vapply(parts[given], function(cv) !is.null(curve_counts(cv)), NA))) {
    list(n.risk = stack("n.risk"), n.event = stack("n.event"))
  }
  levels <- vapply(parts[given], function(cv) if (is.null(cv$level)) NA_real_ else cv$level, 0)
  differ <- which(!is.na(levels) & levels != levels[!is.na(levels)][1])
  if (length(differ)) {
    first_level <- which(!is.na(levels))[1]
    stop_argument(sprintf("`..%d` must hold limits of the level of `..%d`, %s, not %s.", given[differ[1]],
                          given[first_level], format(levels[first_level]), format(levels[differ[1]])), call)
  }
  level <- if (any(!is.na(levels))) levels[!is.na(levels)][1]
  values <- stack("values")
  if (!is.null(rownames(values))) rownames(values) <- make.unique(rownames(values))
  # the end of follow-up of each subject, missing where a part does not know it
  followup <- if (!all(vapply(parts[given], function(cv) is.null(cv$followup), NA))) {
    unlist(lapply(parts[given], function(cv) {
      if (is.null(cv$followup)) rep(NA_real_, nrow(cv$values)) else cv$followup
    }), use.names = FALSE)
  }
  new_curves(values, first$times, first$kind, call, origins[1], stack("lower"), stack("upper"), followup,
             method, counts, level, drop_at_origin = TRUE)
}

#' @rdname lumevita_curves
#' @export
summary.lumevita_curves <- function(object, ...) {
  call <- called_as("summary", sys.call())
  check_dots(..., call = call)
  check_curves(object, "object", call)
  structure(summarise_curves(object), class = c("lumevita_curves_summary", "data.frame"))
}

#' @rdname lumevita_curves
#' @export
summary.lumevita_curve_set <- function(object, ...) {
  call <- called_as("summary", sys.call())
  check_dots(..., call = call)
  check_curves(object, "object", call)
  rows <- do.call(rbind, lapply(object, summarise_curves))
  res <- cbind(stats::setNames(data.frame(as.character(names(object)), stringsAsFactors = FALSE),
                                 attr(object, "by")), rows)
  rownames(res) <- NULL
  structure(res, class = c("lumevita_curve_set_summary", "data.frame"), by = attr(object, "by"))
}

# The row of a summary.
summarise_curves <- function(cv) {
  v <- cv$values
  m <- length(cv$times)
  missing <- sum(is.na(v))
  bounds <- if (missing < length(v)) range(v, na.rm = TRUE) else c(NA_real_, NA_real_)
  data.frame(kind = cv$kind, subjects = nrow(v), times = m,
             first = if (m) cv$times[1] else NA_real_, last = if (m) cv$times[m] else NA_real_,
             min = bounds[1], max = bounds[2], missing = missing,
             method = if (is.null(cv$method)) NA_character_ else cv$method, stringsAsFactors = FALSE)
}

#' @export
print.lumevita_curves_summary <- function(x, digits = 3, ...) {
  number <- function(v) format(v, digits = digits)
  cat(sprintf("%s curves\n", x$kind))
  cat(sprintf("  subjects %d\n", x$subjects))
  cat(sprintf("  times    %d%s\n", x$times,
              if (x$times) sprintf(", from %s to %s", format(x$first), format(x$last)) else ""))
  cat(sprintf("  values   %s\n",
              if (as.double(x$subjects) * x$times == 0) "none"
              else if (is.na(x$min)) sprintf("all %s missing", x$missing)
              else sprintf("from %s to %s, %s missing", number(x$min), number(x$max),
                           if (x$missing) x$missing else "none")))
  cat(sprintf("  method   %s\n", if (is.na(x$method)) "none (give it to the functions)" else x$method))
  invisible(x)
}

#' @export
print.lumevita_curve_set_summary <- function(x, digits = 3, ...) {
  cat(describe_set(nrow(x), x$kind[1], attr(x, "by")))
  table <- x
  class(table) <- "data.frame"
  table$kind <- NULL
  print(table, digits = digits, row.names = FALSE)
  invisible(x)
}

#' @rdname lumevita_curves
#' @export
print.lumevita_curves <- function(x, n = 6, digits = 3, ...) {
  call <- called_as("print", sys.call())
  check_curves(x, "x", call)
  n <- check_count(n, "n", call)
  digits <- check_number(digits, "digits", 1, 15, call)
  cat(describe_curves(x), "\n", sep = "")
  writeLines(preview(x$values, n, digits, ""))
  invisible(x)
}

#' @rdname lumevita_curves
#' @export
print.lumevita_curve_set <- function(x, n = 3, digits = 3, ...) {
  call <- called_as("print", sys.call())
  check_curves(x, "x", call)
  n <- check_count(n, "n", call)
  digits <- check_number(digits, "digits", 1, 15, call)
  cat(describe_set(length(x), x[[1]]$kind, attr(x, "by")))
  for (name in names(x)) {
    cat(sprintf("  %s: %s\n", name, describe_curves(x[[name]])))
    writeLines(preview(x[[name]]$values, n, digits, "    "))
  }
  invisible(x)
}

describe_set <- function(n, kind, by) {
  sprintf("%d set%s of %s curves by %s:\n", n, if (n == 1) "" else "s", kind, by)
}

describe_curves <- function(x) {
  n <- nrow(x$values)
  m <- length(x$times)
  sprintf("%s curves of %d subject%s on %d time%s%s%s%s%s", x$kind, n, if (n == 1) "" else "s",
          m, if (m == 1) "" else "s",
          if (m > 0) sprintf(" from %s to %s", format(x$times[1]), format(x$times[m])) else "",
          if (!is.null(x$method)) sprintf(", %s", x$method) else "",
          if (drops_at_origin(x)) sprintf(", at risk at %s", format(curve_origin(x)))
          else if (curve_origin(x) > 0) sprintf(", given survival to %s", format(curve_origin(x))) else "",
          if (!is.null(x$lower)) ", with confidence limits" else "")
}

# The lines that show the first n rows of values and as many of the first
# columns as the console's width holds, then what is left out.
preview <- function(values, n, digits, indent) {
  rows <- seq_len(min(n, nrow(values)))
  room <- getOption("width") - nchar(indent)
  # no more columns formatted than could fit: a long grid costs nothing
  cols <- seq_len(min(ncol(values), max(1, room %/% 2)))
  if (!length(rows) || !length(cols)) return(character(0))
  cells <- format(values[rows, cols, drop = FALSE], digits = digits)
  labels <- format(rownames(values)[rows])
  width <- pmax(nchar(colnames(cells)), nchar(cells[1, ]))
  cols <- seq_len(max(1, sum(cumsum(width + 1) <= room - nchar(labels[1]))))
  line <- function(label, text) {
    paste0(indent, label, paste0(" ", strrep(" ", width[cols] - nchar(text)), text, collapse = ""))
  }
  lines <- c(line(strrep(" ", nchar(labels[1])), colnames(cells)[cols]),
             vapply(rows, function(r) line(labels[r], cells[r, cols]), ""))
  more <- c(subject = nrow(values) - length(rows), time = ncol(values) - length(cols))
  more <- more[more > 0]
  if (length(more)) {
    lines <- c(lines, paste0(indent, "# ... with ", paste(sprintf("%d more %s%s", more, names(more),
                                                                  ifelse(more == 1, "", "s")),
                                                          collapse = " and ")))
  }
  lines
}
