# Curves: predicted curves with their time grid, made from fitted models, and
# the methods that let every function on curves take them directly.

curve_kinds <- c("survival", "cif")
grids <- c("own", "common")

#' Curves from a fitted model
#'
#' Turns a model's predictions into a `lumevita_curves` object: the predicted
#' curves as a matrix with one row per subject and one column per time point,
#' with their time grid and their kind. The functions of the package that take
#' curves ([survival_at()], [hazard_at()], [density_at()], [cif_at()],
#' [is_prob_matrix()], [clamp_survival()]) take such an object directly, and
#' [as_long()], `print()` and [plot()][plot.lumevita_curves] show it.
#'
#' Methods exist for
#' * `survfit` objects of the survival package: Kaplan-Meier curves and the
#'   predictions of a Cox model (`survfit(coxfit, newdata = ...)`, whose `surv`
#'   holds one column per subject). Multi-state fits (`Surv(time, event)` with
#'   a factor `event`) give the cumulative incidence (`pstate`) of each state
#'   other than the initial one, as curves of kind `"cif"`;
#' * `coxph` fits with `newdata`, through the survival package's `survfit()`;
#' * `ranger` survival forests (with `data`, their predictions for it;
#'   without, the forest's own `survival`) and their predictions;
#' * `rfsrc` survival forests of randomForestSRC (with `newdata`, their
#'   predictions for it; without, the forest's own `survival`) and their
#'   predictions; competing-risk forests give their `cif`, one curves object
#'   per event;
#' * `flexsurvreg` parametric fits of flexsurv, evaluated at `times`;
#' * a numeric matrix or a data frame of numbers, with `times` and `kind`.
#'
#' Model packages are used only through their own `predict()`, `survfit()` or
#' `summary()`, and only when a method needs them.
#'
#' @section Strata and states:
#' A stratified `survfit` gives a curve set (class `lumevita_curve_set`, a
#' named list of curves objects). With `grid = "own"` each stratum keeps its own
#' time points. With `grid = "common"` every stratum is put on the union of the
#' strata's time points as the step function it is, so that one curves object
#' holds all of them. The step function is exact under `"const_surv"`; under
#' `"const_dens"` and `"const_haz"` the time points a stratum gains from the
#' others are flat stretches of its curve, and these methods then interpolate
#' between the union's points, not between the stratum's own. Multi-state fits
#' give a curve set by state, or one curves object with `state = "name"`;
#' stratified ones with `grid = "own"`, a curve set by stratum and state
#' (`"sex=F, pcm"`).
#'
#' @section Events only:
#' A `survfit` holds a time point for every distinct time in the data,
#' censoring times included, where the curve does not move. Under
#' `"const_dens"` and `"const_haz"` such a point ends a flat stretch, on which
#' these methods see zero density and zero hazard, and starts a steeper one up
#' to the next event. `events_only = TRUE` keeps only the time points where an
#' event happened (for a state of a multi-state fit, an event into that state),
#' so that the curve is interpolated from event to event. Under `"const_surv"`
#' nothing changes. Forests' grids are made of event times already.
#'
#' @param x A fitted model, its predictions, or a numeric matrix or data frame
#'   of numbers with one row per subject and one column per time point.
#' @param ... Arguments of the methods. Unused arguments are refused.
#' @param times The time of each column of `x`, strictly increasing and not
#'   negative; for `flexsurvreg` fits, the times at which to evaluate the fit.
#' @param kind `"survival"` or `"cif"` (cumulative incidence).
#' @param grid `"own"` (each stratum on its own time points, a curve set) or
#'   `"common"` (all strata on the union of their time points).
#' @param events_only `TRUE` to keep only the time points where an event
#'   happened.
#' @param state For multi-state fits, the name of the state whose cumulative
#'   incidence is wanted, or `NULL` for all states but the initial one.
#' @param newdata,data Subjects to predict for, as the model's own
#'   `predict()` or `survfit()` takes them.
#'
#' @return A `lumevita_curves` object, a list of `values` (a double matrix,
#'   subjects by times, with row names and columns named by the times), `times`
#'   (strictly increasing, not negative) and `kind`; or a `lumevita_curve_set`.
#'   Rows are named by the rows of `newdata` or `data` (or the column names
#'   of a `survfit`'s `surv`), by the stratum where a stratum has a single
#'   curve, as Kaplan-Meier strata do, and otherwise by number.
#'
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
#' cv
#' survival_at(cv, c(0.5, 3, 6), "const_haz")
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   lung <- survival::lung
#'   km <- survival::survfit(survival::Surv(time, status) ~ sex, data = lung)
#'   print(as_curves(km))                            # one curves object per stratum
#'   print(survival_at(as_curves(km, events_only = TRUE), c(180, 365), "const_dens"))
#'   fit <- survival::coxph(survival::Surv(time, status) ~ age + sex, data = lung)
#'   print(as_curves(fit, newdata = data.frame(age = c(50, 70), sex = 1:2)))
#' }
#' @export
as_curves <- function(x, ...) UseMethod("as_curves")

#' @rdname as_curves
#' @export
as_curves.default <- function(x, times, kind = "survival", ...) {
  call <- sys.call()
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  if (missing(times)) stop_argument("`times` must be given: one time per column of `x`.", call)
  new_curves(values, times, check_choice(kind, curve_kinds, "kind", call), call)
}

#' @rdname as_curves
#' @export
as_curves.lumevita_curves <- function(x, ...) x

#' @rdname as_curves
#' @export
as_curves.lumevita_curve_set <- function(x, ...) x

#' @rdname as_curves
#' @export
as_curves.survfit <- function(x, grid = "own", events_only = FALSE, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  survfit_curves(x, x$surv, x$n.event, "survival", grid, events_only, call)
}

#' @rdname as_curves
#' @export
as_curves.survfitms <- function(x, state = NULL, grid = "own", events_only = FALSE, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  nstates <- length(x$states)
  p0 <- if (is.null(x$p0)) c(1, rep(0, nstates - 1)) else matrix(x$p0, ncol = nstates)
  wanted <- x$states[colSums(rbind(p0) > 0) == 0]
  if (!is.null(state)) wanted <- check_choice(state, wanted, "state", call)
  # pstate and n.event hold the states in their last dimension.
  pstate <- matrix(x$pstate, ncol = nstates)
  events <- matrix(x$n.event, ncol = nstates)
  by_state <- lapply(wanted, function(s) {
    k <- match(s, x$states)
    survfit_curves(x, pstate[, k], events[, k], "cif", grid, events_only, call)
  })
  names(by_state) <- wanted
  if (!is.null(state)) return(by_state[[1]])
  flat <- list()
  for (s in wanted) {
    member <- by_state[[s]]
    if (inherits(member, "lumevita_curve_set")) {
      for (stratum in names(member)) {
        label <- paste0(stratum, ", ", s)
        rn <- rownames(member[[stratum]]$values)
        rownames(member[[stratum]]$values)[rn == stratum] <- label
        flat[[label]] <- member[[stratum]]
      }
    } else {
      flat[[s]] <- member
    }
  }
  new_curve_set(flat, if (length(flat) == length(wanted)) "state" else "set", call)
}

#' @rdname as_curves
#' @export
as_curves.coxph <- function(x, newdata, grid = "own", events_only = FALSE, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  need_package("survival", call)
  fit <- if (missing(newdata)) survival::survfit(x, se.fit = FALSE)
         else survival::survfit(x, newdata = newdata, se.fit = FALSE)
  as_curves(fit, grid = grid, events_only = events_only)
}

#' @rdname as_curves
#' @export
as_curves.ranger <- function(x, data = NULL, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (!identical(x$treetype, "Survival")) {
    stop_argument(sprintf("`x` must be a survival forest, not a forest of type %s.",
                          toString(x$treetype)), call)
  }
  if (is.null(data)) return(forest_curves(x$survival, x$unique.death.times, NULL, call))
  need_package("ranger", call)
  pred <- stats::predict(x, data = data)
  forest_curves(pred$survival, pred$unique.death.times, rownames(data), call)
}

#' @rdname as_curves
#' @export
as_curves.ranger.prediction <- function(x, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (is.null(x$survival)) stop_argument("`x` must be the prediction of a survival forest.", call)
  forest_curves(x$survival, x$unique.death.times, NULL, call)
}

#' @rdname as_curves
#' @export
as_curves.rfsrc <- function(x, newdata = NULL, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (!is.null(newdata)) {
    need_package("randomForestSRC", call)
    x <- stats::predict(x, newdata = newdata)
  }
  subjects <- if (is.null(newdata)) NULL else rownames(newdata)
  if (identical(x$family, "surv-CR")) {
    # cif: subjects x times x events
    d <- dim(x$cif)
    events <- dimnames(x$cif)[[3]]
    if (is.null(events)) events <- paste0("event.", seq_len(d[3]))
    set <- lapply(seq_len(d[3]), function(j) {
      forest_curves(matrix(x$cif[, , j], d[1], d[2]), x$time.interest, subjects, call, "cif")
    })
    return(new_curve_set(stats::setNames(set, events), "event", call))
  }
  if (!identical(x$family, "surv")) {
    stop_argument(sprintf("`x` must be a survival forest, not a forest of family %s.",
                          toString(x$family)), call)
  }
  forest_curves(x$survival, x$time.interest, subjects, call)
}

#' @rdname as_curves
#' @export
as_curves.flexsurvreg <- function(x, times, newdata = NULL, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (missing(times)) stop_argument("`times` must be given: the times at which to evaluate the fit.", call)
  times <- check_grid_times(times, length(times), call = call)
  need_package("flexsurv", call)
  # One data frame per subject; without newdata, per covariate combination
  # (named by it) or at the covariates' means.
  est <- summary(x, newdata = newdata, t = times, type = "survival", ci = FALSE)
  values <- do.call(rbind, lapply(est, `[[`, "est"))
  rownames(values) <- if (is.null(newdata)) names(est) else rownames(newdata)
  new_curves(values, times, "survival", call)
}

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

need_package <- function(pkg, call) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    stop_argument(sprintf("the package %s is needed to predict from this model.", pkg), call)
  }
}

forest_curves <- function(values, times, subjects, call, kind = "survival") {
  # ranger gives the curve of a single subject as a vector
  if (is.numeric(values) && is.null(dim(values))) values <- matrix(values, nrow = 1)
  values <- as_value_matrix(values, "survival", call = call)
  if (!is.null(subjects) && length(subjects) == nrow(values)) rownames(values) <- subjects
  new_curves(values, times, kind, call)
}

# A survfit's values run down its time points, strata one after the other, with
# a column per subject. The shape is never trusted: a survfit of as many
# subjects as time points has a square `surv`.
survfit_curves <- function(x, values, events, kind, grid, events_only, call) {
  nt <- length(x$time)
  if (nt == 0 || length(values) %% nt != 0) {
    stop_argument("`x` must hold a value for every time point of every curve.", call)
  }
  values <- matrix(as.double(values), nrow = nt)
  subjects <- if (ncol(values) > 1 && !is.null(colnames(x$surv))) colnames(x$surv)
              else as.character(seq_len(ncol(values)))
  if (events_only) {
    if (is.null(events)) stop_argument("`events_only` needs event counts, which `x` does not hold.", call)
    events <- rowSums(matrix(events, nrow = nt)) > 0
  }
  strata <- if (is.null(x$strata)) c(all = nt) else x$strata
  first <- cumsum(strata) - strata
  set <- lapply(seq_along(strata), function(k) {
    rows <- first[k] + seq_len(strata[k])
    if (events_only) rows <- rows[events[rows]]
    # One curve per stratum, as Kaplan-Meier gives: the stratum is the subject.
    rn <- if (ncol(values) == 1 && !is.null(x$strata)) names(strata)[k] else subjects
    v <- t(values[rows, , drop = FALSE])
    rownames(v) <- rn
    new_curves(v, x$time[rows], kind, call)
  })
  if (is.null(x$strata)) return(set[[1]])
  set <- new_curve_set(stats::setNames(set, names(strata)), "stratum", call)
  if (grid == "common") common_grid(set, call) else set
}

# Every member as the step function it is on the union of the members' times,
# rows stacked.
common_grid <- function(set, call) {
  times <- sort(unique(unlist(lapply(set, `[[`, "times"))))
  step <- function(cv) {
    if (cv$kind == "cif") cif_at.default(cv$values, cv$times, times)
    else survival_at.default(cv$values, cv$times, times, "const_surv")
  }
  new_curves(stack_rows(lapply(set, step), set), times, set[[1]]$kind, call)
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

#' @param ... For curves, `new_times` and `method`. Other arguments are refused.
#' @section Curves:
#' On curves made by [as_curves()], the grid is the curves' own: call
#' `survival_at(curves, new_times, method)`. The curves must be survival
#' curves. A curve set gives the rows of its members one under the other, named
#' `"set: subject"`.
#' @rdname survival_at
#' @export
survival_at.lumevita_curves <- function(surv, new_times, method = "const_surv", ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  if (missing(new_times)) check_new_times(call = sys.call())
  on_curves(surv, "survival", "surv", function(cv) survival_at.default(cv$values, cv$times, new_times, method))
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
  on_curves(surv, "survival", "surv", function(cv) hazard_at.default(cv$values, cv$times, new_times, method))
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
  on_curves(surv, "survival", "surv", function(cv) density_at.default(cv$values, cv$times, new_times, method))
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
  on_curves(cif, "cif", "cif", function(cv) cif_at.default(cv$values, cv$times, new_times))
}

#' @rdname cif_at
#' @export
cif_at.lumevita_curve_set <- cif_at.lumevita_curves

#' @rdname survival_quantile
#' @export
survival_quantile.lumevita_curves <- function(surv, probs = 0.5, method, ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  on_curves(surv, "survival", "surv", function(cv) survival_quantile.default(cv$values, cv$times, probs, method))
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
  on_curves(surv, "survival", "surv", function(cv) restricted_mean.default(cv$values, cv$times, tau, method))
}

#' @rdname survival_quantile
#' @export
restricted_mean.lumevita_curve_set <- restricted_mean.lumevita_curves

#' @rdname survival_quantile
#' @export
sample_event_times.lumevita_curves <- function(surv, method, size = 1, ...) {
  check_dots(..., call = sys.call())
  method <- check_choice(method, interp_methods, "method", sys.call())
  on_curves(surv, "survival", "surv", function(cv) sample_event_times.default(cv$values, cv$times, method, size))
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
    new_curves(clamp_survival.default(cv$values, eps, tol), cv$times, cv$kind, call)
  }, combine = function(res, set) structure(res, names = names(set), class = class(set), by = attr(set, "by")))
}

#' @rdname clamp_survival
#' @export
clamp_survival.lumevita_curve_set <- clamp_survival.lumevita_curves

#' Curves and results as a long data frame
#'
#' One row per subject and time point, for plotting with ggplot2 or working
#' with dplyr.
#'
#' @param x A result matrix of the package (columns named by their times, as
#'   [survival_at()] and the other functions name them), a numeric matrix or
#'   data frame of numbers whose column names are times, a `lumevita_curves`
#'   object or a `lumevita_curve_set`.
#' @param ... Unused.
#' @return A data frame with the columns `subject` (the row names, or row
#'   numbers), `time` (numeric) and `value`, subject by subject in row order and
#'   times in column order. For a curve set, a first column names the member:
#'   `stratum`, `state`, `event` or `set`, as the set was made. For a matrix the
#'   times are read back from the column names: the results of this package
#'   name their columns so that they read back exactly.
#' @examples
#' s <- survival_at(rbind(a = c(0.9, 0.7), b = c(0.8, 0.6)), c(1, 2), c(0.5, 1.5))
#' as_long(s)
#' as.data.frame(as_curves(s, times = c(0.5, 1.5)))
#' @export
as_long <- function(x, ...) UseMethod("as_long")

#' @rdname as_long
#' @export
as_long.default <- function(x, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  times <- suppressWarnings(as.numeric(colnames(values)))
  if (ncol(values) > 0 && (length(times) != ncol(values) || anyNA(times))) {
    stop_argument("`x` must have its columns named by their times.", call)
  }
  long_frame(values, times)
}

#' @rdname as_long
#' @export
as_long.lumevita_curves <- function(x, ...) {
  check_dots(..., call = sys.call())
  check_curves(x, "x", sys.call())
  long_frame(x$values, x$times)
}

#' @rdname as_long
#' @export
as_long.lumevita_curve_set <- function(x, ...) {
  check_dots(..., call = sys.call())
  for (member in x) check_curves(member, "x", sys.call())
  parts <- lapply(names(x), function(name) {
    part <- long_frame(x[[name]]$values, x[[name]]$times)
    cbind(stats::setNames(data.frame(rep(name, nrow(part))), attr(x, "by")), part)
  })
  res <- do.call(rbind, parts)
  rownames(res) <- NULL
  res
}

#' @rdname as_long
#' @param row.names,optional Unused, for the generic's sake.
#' @export
as.data.frame.lumevita_curves <- function(x, row.names = NULL, optional = FALSE, ...) as_long(x)

#' @rdname as_long
#' @export
as.data.frame.lumevita_curve_set <- function(x, row.names = NULL, optional = FALSE, ...) as_long(x)

long_frame <- function(values, times) {
  n <- nrow(values)
  m <- length(times)
  subjects <- if (is.null(rownames(values))) as.character(seq_len(n)) else rownames(values)
  data.frame(subject = rep(subjects, each = m), time = rep(as.double(times), times = n),
             value = as.vector(t(values)), stringsAsFactors = FALSE)
}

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

#' Plot curves
#'
#' Draws the survival (or cumulative incidence), hazard or density of each
#' subject, evaluated with [survival_at()], [hazard_at()], [density_at()] or
#' [cif_at()] on a fine grid and at the curves' own time points. A dotted
#' vertical line marks the last time point: beyond it the curves are
#' extrapolated.
#'
#' A curve set (strata, states, causes) is drawn in one panel, every subject of
#' every member in a colour of its own, labelled `"set: subject"` as the
#' results of a curve set are (only `"set"` where the member's single subject
#' is the set itself, as for Kaplan-Meier strata); each member's last time
#' point is marked.
#'
#' @param x A `lumevita_curves` object, or a `lumevita_curve_set`.
#' @param what `"survival"` (the curve itself; cumulative incidence for curves
#'   of kind `"cif"`), `"hazard"` or `"density"` (survival curves only).
#' @param method The interpolation between time points: `"const_surv"`,
#'   `"const_dens"` or `"const_haz"`. Under `"const_surv"` hazards and densities
#'   are the discrete ones at the time points, drawn as spikes.
#' @param subjects Rows to draw: names or numbers. All by default. (All rows of
#'   every member for a curve set.)
#' @param to The last time drawn; by default a fifth beyond the last time point.
#' @param n The number of points of the fine grid.
#' @param legend Where to put the legend (a keyword of [graphics::legend()]),
#'   or `NULL` for none.
#' @param ... Passed to [graphics::matplot()]: `col`, `lty`, `lwd`, `main`,
#'   `ylim`, and so on.
#' @return `x`, invisibly.
#' @importFrom graphics plot
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
#' plot(cv, method = "const_haz")
#' plot(cv, what = "hazard", method = "const_dens", subjects = "a", col = "red")
#'
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   fit <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
#'   plot(as_curves(fit), method = "const_dens")
#' }
#' @export
plot.lumevita_curves <- function(x, what = "survival", method = "const_surv",
                                 subjects = NULL, to = NULL, n = 500, legend = "topright", ...) {
  call <- sys.call()
  check_curves(x, "x", call)
  rows <- pick_subjects(x, subjects, call)
  shown <- x
  shown$values <- x$values[rows, , drop = FALSE]
  draw_curves(list(shown), what, method, to, n, legend, rows, call, ...)
  invisible(x)
}

#' @rdname plot.lumevita_curves
#' @export
plot.lumevita_curve_set <- function(x, what = "survival", method = "const_surv",
                                    to = NULL, n = 500, legend = "topright", ...) {
  call <- sys.call()
  for (member in x) check_curves(member, "x", call)
  draw_curves(x, what, method, to, n, legend, NULL, call, ...)
  invisible(x)
}

# Every curve of a list of curves (or of a curve set) on one grid, in one
# panel; `colours` NULL gives each row its own.
draw_curves <- function(set, what, method, to, n, legend, colours, call, ...) {
  what <- check_choice(what, c("survival", "hazard", "density"), "what", call)
  method <- check_choice(method, interp_methods, "method", call)
  cif <- set[[1]]$kind == "cif"
  if (cif && what != "survival") {
    stop_argument(sprintf("`what` must be \"survival\" for curves of kind \"cif\", not \"%s\".", what), call)
  }
  if (!is.null(legend)) legend <- check_choice(legend, legend_places, "legend", call)
  if (!any(vapply(set, function(cv) nrow(cv$values) > 0, logical(1)))) {
    stop_argument("`x` must have a subject to draw: it has none.", call)
  }
  lasts <- unique(vapply(set, function(cv) if (length(cv$times)) cv$times[length(cv$times)] else 0, 0))
  to <- if (is.null(to)) 1.2 * max(lasts) else check_number(to, "to", call = call)
  n <- check_number(n, "n", call = call)
  if (!(to > 0 && n >= 2 && is.finite(to) && is.finite(n))) {
    stop_argument("`to` must be above 0 and `n` at least 2, both finite.", call)
  }
  times <- sort(unique(unlist(lapply(set, `[[`, "times"))))
  spikes <- method == "const_surv" && what != "survival"
  grid <- if (spikes) times[times <= to]
          else sort(unique(c(seq(0, to, length.out = n), times[times <= to])))
  evaluate <- function(cv) {
    if (cif) cif_at.default(cv$values, cv$times, grid)
    else switch(what,
                survival = survival_at.default(cv$values, cv$times, grid, method),
                hazard = hazard_at.default(cv$values, cv$times, grid, method),
                density = density_at.default(cv$values, cv$times, grid, method))
  }
  y <- if (inherits(set, "lumevita_curve_set")) stack_rows(lapply(set, evaluate), set) else evaluate(set[[1]])
  type <- if (spikes) "h" else if (cif || method == "const_surv") "s" else "l"
  args <- utils::modifyList(list(
    x = grid, y = t(y), type = type, lty = 1, lwd = 2,
    col = if (is.null(colours)) seq_len(nrow(y)) else colours, xlim = c(0, to),
    ylim = if (what == "survival") c(0, 1) else range(0, y[is.finite(y)]),
    xlab = "time", ylab = if (cif) "cumulative incidence" else what,
    main = sprintf("%s, %s", if (cif) "cumulative incidence" else what, method)
  ), list(...))
  do.call(graphics::matplot, args)
  graphics::abline(v = lasts, lty = 3, col = "grey50")
  if (!is.null(legend)) {
    graphics::legend(legend, legend = rownames(y), col = args$col, lty = args$lty, lwd = args$lwd,
                     bty = "n", cex = 0.8)
  }
}

legend_places <- c("bottomright", "bottom", "bottomleft", "left", "topleft", "top", "topright",
                   "right", "center")

pick_subjects <- function(x, subjects, call) {
  all <- seq_len(nrow(x$values))
  if (is.null(subjects)) return(all)
  rows <- if (is.character(subjects)) match(subjects, rownames(x$values))
          else if (is.numeric(subjects)) all[match(subjects, all)] else NA
  if (length(rows) == 0 || anyNA(rows)) {
    stop_argument("`subjects` must name rows of the curves, by row name or number.", call)
  }
  rows
}
