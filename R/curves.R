# The curves class: predicted curves with their time grid and kind, and the
# methods that let every function on curves take them directly.

curve_kinds <- c("survival", "cif")

# The one constructor: checks what every curves object must be.
new_curves <- function(values, times, kind, call = sys.call(sys.parent())) {
  values <- as_value_matrix(values, "values", call = call)
  times <- check_grid_times(times, ncol(values), call = call)
  if (!is.character(kind) || length(kind) != 1 || !(kind %in% curve_kinds)) {
    stop_argument(sprintf("`kind` must be \"survival\" or \"cif\", not %s.", describe(kind)), call)
  }
  # Survival curves start from 1 at time 0: a survfit with events at time 0
  # would give curves that every function refuses.
  if (kind == "survival" && length(times) && times[1] == 0) {
    k <- which(values[, 1] != 1)[1]
    if (!is.na(k)) {
      stop_argument(sprintf("`x` must hold survival 1 at time 0 (its first time), but row %d holds %s.",
                            k, format(values[k, 1], digits = 15)), call)
    }
  }
  if (is.null(rownames(values))) rownames(values) <- as.character(seq_len(nrow(values)))
  colnames(values) <- time_names(times)
  structure(list(values = values, times = times, kind = kind), class = "lumevita_curves")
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
# crash in the middle of a method.
check_curves <- function(x, arg, call) {
  if (!is.list(x) || !is.matrix(x$values) || !is.double(x$values) || !is.double(x$times) ||
      length(x$times) != ncol(x$values) || !is.character(x$kind) || length(x$kind) != 1 ||
      !(x$kind %in% curve_kinds)) {
    stop_argument(sprintf("`%s` must be curves made by as_curves().", arg), call)
  }
}

# Runs fun on curves, or on each member of a curve set and then combines the
# members' results, with the user's call in the errors and warnings raised.
on_curves <- function(x, kind, arg, fun, combine = stack_rows, call = user_call(sys.call(-1L))) {
  one <- function(cv) {
    check_curves(cv, arg, call)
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
  if (inherits(x, "lumevita_curve_set")) combine(lapply(x, one), x) else one(x)
}

# A method for curves of a function on matrices. `template` gives the
# method's arguments and, as its body, what the function computes from each
# curves object `cv` (the function's default method on the curves' values and
# grid, mostly). The method made of it refuses unused arguments, checks
# `method` and missing arguments before it looks at the curves, as the
# functions on matrices do, then runs the body on the curves, or on each
# member of a curve set and combines the members' results. The methods read as
# if written out: print one to see.
curves_method <- function(template, kind, combine = quote(stack_rows)) {
  args <- formals(template)
  x <- names(args)[1]
  checks <- list(quote(call <- sys.call()), quote(check_dots(..., call = call)))
  if ("method" %in% names(args)) {
    checks <- c(checks, quote(method <- check_choice(method, interp_methods, "method", call)))
  }
  required <- names(args)[as.character(args) == ""]
  checks <- c(checks, missing_argument[intersect(names(missing_argument), required)])
  # function(cv) body, as the parser makes it: with a (NULL) source reference
  run <- call("on_curves", as.name(x), kind, x, call("function", as.pairlist(alist(cv = )), body(template), NULL),
              combine = combine)
  body(template) <- as.call(c(as.name("{"), unname(checks), run))
  template
}

# What a method says of a missing argument that has no default, before the
# curves are looked at.
missing_argument <- list(
  new_times = quote(if (missing(new_times)) check_new_times(call = call)),
  tau = quote(if (missing(tau)) stop_argument("`tau` is missing: give the horizons, Inf for the mean.", call))
)

# How the members' results combine where they are not rows: curves into a
# curve set like the one they came from, validity into one answer.
as_set_of <- function(members, set) {
  structure(members, names = names(set), class = class(set), by = attr(set, "by"))
}
all_valid <- function(members, set) all(unlist(members))

#' @param ... For curves, `new_times` and `method`. Other arguments are refused.
#' @section Curves:
#' On curves made by [as_curves()], the grid is the curves' own: call
#' `survival_at(curves, new_times, method)`. The curves must be survival
#' curves. A curve set gives the rows of its members one under the other, named
#' `"set: subject"`.
#' @rdname survival_at
#' @export
survival_at.lumevita_curves <- curves_method(function(surv, new_times, method = "const_surv", ...)
  survival_at.default(cv$values, cv$times, new_times, method), "survival")

#' @rdname survival_at
#' @export
survival_at.lumevita_curve_set <- survival_at.lumevita_curves

#' @rdname survival_at
#' @export
hazard_at.lumevita_curves <- curves_method(function(surv, new_times, method, ...)
  hazard_at.default(cv$values, cv$times, new_times, method), "survival")

#' @rdname survival_at
#' @export
hazard_at.lumevita_curve_set <- hazard_at.lumevita_curves

#' @rdname survival_at
#' @export
density_at.lumevita_curves <- curves_method(function(surv, new_times, method, ...)
  density_at.default(cv$values, cv$times, new_times, method), "survival")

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
cif_at.lumevita_curves <- curves_method(function(cif, new_times, ...)
  cif_at.default(cv$values, cv$times, new_times), "cif")

#' @rdname cif_at
#' @export
cif_at.lumevita_curve_set <- cif_at.lumevita_curves

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curves <- curves_method(function(surv, probs = 0.5, method, ...)
  survival_quantile.default(cv$values, cv$times, probs, method), "survival")

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curve_set <- survival_quantile.lumevita_curves

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curves <- curves_method(function(surv, tau, method, ...)
  restricted_mean.default(cv$values, cv$times, tau, method), "survival")

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curve_set <- restricted_mean.lumevita_curves

#' @rdname survival_quantile
#' @export
sample_event_times.lumevita_curves <- curves_method(function(surv, method, size = 1, ...)
  sample_event_times.default(cv$values, cv$times, method, size), "survival")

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
is_prob_matrix.lumevita_curves <- curves_method(function(x, ...)
  is_prob_matrix.default(cv$values, if (cv$kind == "cif") "cif" else "surv"), NULL, quote(all_valid))

#' @rdname is_prob_matrix
#' @export
is_prob_matrix.lumevita_curve_set <- is_prob_matrix.lumevita_curves

#' @param ... Nothing: other arguments are refused.
#' @section Curves:
#' Survival curves made by [as_curves()] come back as curves on the same grid
#' with their values clamped, and a curve set as a curve set.
#' @rdname clamp_survival
#' @export
clamp_survival.lumevita_curves <- curves_method(function(surv, eps = 1e-12, tol = 1e-6, ...)
  new_curves(clamp_survival.default(cv$values, eps, tol), cv$times, cv$kind, call),
  "survival", quote(as_set_of))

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
  for (member in x) check_curves(member, "x", sys.call())
  cat(sprintf("%d set%s of %s curves by %s:\n", length(x), if (length(x) == 1) "" else "s",
              x[[1]]$kind, attr(x, "by")))
  for (name in names(x)) cat(sprintf("  %s: %s\n", name, describe_curves(x[[name]])))
  invisible(x)
}

describe_curves <- function(x) {
  n <- nrow(x$values)
  m <- length(x$times)
  sprintf("%s curves of %d subject%s on %d time%s%s", x$kind, n, if (n == 1) "" else "s",
          m, if (m == 1) "" else "s",
          if (m > 0) sprintf(" from %s to %s", format(x$times[1]), format(x$times[m])) else "")
}
